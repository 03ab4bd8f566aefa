// Utils::DataViewRandomAccessStream: a read-only stream over a range of a data view, so that
// bytes still on the source can be read as a copy of them would be (through
// RandomAccessStreamDataView, as identification reads a saved file).
#pragma once

#include "foundation/src/Utils/RandomAccessStream.h"

#include <cstdint>

namespace Utils {

class DataView;

class DataViewRandomAccessStream : public RandomAccessStream {
public:
    /// The size bytes at begin of the view (not owned; it must outlive the stream).
    DataViewRandomAccessStream(DataView& view, uint64_t begin, uint64_t size);

    /// Stops at the first byte the view cannot supply, and notes it.
    uint32_t read(void* buffer, uint32_t size) override;
    /// Always 0: the stream is read-only.
    uint32_t write(const void*, uint32_t) override { return 0; }
    bool isWritable() const override { return false; }
    uint64_t position() override { return FPosition; }
    uint64_t size() override { return FSize; }
    /// As PointerRandomAccessStream's: the target is clamped into [0, size].
    uint64_t seek(int64_t offset, uint32_t origin) override;
    bool setSize(uint64_t) override { return false; }
    uint32_t lastError() const override { return 0; }

    /// Whether a read met bytes the view could not supply: what was read then differs from
    /// a copy, which holds zeros there.
    bool readFailed() const { return FReadFailed; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    DataView& FView; // not owned
    uint64_t FBegin;
    uint64_t FSize;
    uint64_t FPosition = 0;
    bool FReadFailed = false;
};

} // namespace Utils
