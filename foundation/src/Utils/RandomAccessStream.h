// Utils::RandomAccessStream: a byte stream with a position and a size. Failures answer the
// operation's failure value (0, false or all bits set) and leave a Windows-style error code
// in lastError.
#pragma once

#include "foundation/src/Utils/SequentialDuplexStream.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Utils {

/// Where a seek offset counts from.
enum ESeekOrigin : uint32_t {
    soBegin = 0,
    soCurrent = 1,
    soEnd = 2,
};

/// Failure value of position, size and seek.
constexpr uint64_t InvalidPosition = UINT64_MAX;

class RandomAccessStream : public SequentialDuplexStream {
public:
    /// position < size.
    bool hasMore() override;
    /// Moves the position on by count (a file position may pass the end) and answers the
    /// distance moved, 0 when the seek failed.
    uint32_t skip(uint32_t count) override;

    bool isWritable() const override = 0;
    virtual uint64_t position() = 0;
    virtual uint64_t size() = 0;
    /// The new position, or InvalidPosition.
    virtual uint64_t seek(int64_t offset, uint32_t origin) = 0;
    virtual bool setSize(uint64_t size) = 0;
    /// Windows-style code of the last operation, 0 after a success.
    virtual uint32_t lastError() const = 0;

    /// seek to 0 from the beginning succeeded.
    bool rewind();

    /// The implementation's members; virtual, so that a dump through a stream pointer shows them.
    virtual void dumpMembers(Log::ObjectDumper&) const { }
};

} // namespace Utils
