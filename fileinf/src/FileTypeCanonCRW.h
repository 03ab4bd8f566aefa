// FileInf::FileTypeCanonCRW: identification of Canon CRW raw photos by a walk of their heaps.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

#include <cstdint>
#include <set>
#include <utility>

namespace FileInf {

class FileTypeCanonCRW final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// Sub-heaps deeper than this are not walked.
    static constexpr uint32_t MaxHeapDepth = 32;

    bool identify() override;

private:
    /// Walks the heap [start, start + length) once: a heap met again is skipped.
    void walkHeap(
        uint64_t start, uint64_t length, uint32_t depth, std::set<std::pair<uint64_t, uint64_t>>& walked);
    void readShotInfo(uint64_t position);
    void readSensorInfo(uint64_t position);
};

} // namespace FileInf
