// Utils::PointerRandomAccessStream: a read-only stream over a buffer the caller owns and
// keeps alive. Seeks clamp into the buffer and never fail.
#pragma once

#include "foundation/src/Utils/RandomAccessStream.h"

#include <cstdint>

namespace Utils {

class PointerRandomAccessStream : public RandomAccessStream {
public:
    PointerRandomAccessStream(const void* data, uint64_t size);

    uint32_t read(void* buffer, uint32_t size) override;
    /// Always 0: the stream is read-only.
    uint32_t write(const void* buffer, uint32_t size) override;
    bool isWritable() const override { return FWritable; }
    uint64_t position() override { return FPosition; }
    uint64_t size() override { return FSize; }
    /// Origin soBegin: target offset; soCurrent: position + offset; soEnd: size - offset (a
    /// positive offset moves back from the end); other origins keep the position. The target
    /// is clamped into [0, size].
    uint64_t seek(int64_t offset, uint32_t origin) override;
    bool setSize(uint64_t) override { return false; }
    uint32_t lastError() const override { return 0; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    const uint8_t* FData = nullptr; // not owned
    uint64_t FSize = 0;
    uint64_t FPosition = 0;
    bool FWritable = false;
};

} // namespace Utils
