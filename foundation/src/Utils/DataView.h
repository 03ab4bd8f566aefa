// Utils::DataView: byte-addressed read access to a device, a range of one, a file, a
// buffer or a window on another view. A view hands out pointers into bytes it buffers:
// a pointer stays valid until the next data, requireData or find call on this view, on a
// view it is built on, or on another view built on the same parent.
#pragma once

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class DataViewSearchDb;

class DataView {
public:
    /// The answer of find when there is no match, and the "none" of positions.
    static constexpr uint64_t NotFound = ~uint64_t(0);

    DataView() = default;
    /// A copy serves no search database: a database serves one view.
    DataView(const DataView&) { }
    DataView& operator=(const DataView&) { return *this; }
    /// Detaches the search database, which then answers none.
    virtual ~DataView();

    /// Where the offset lies in the outermost source.
    virtual uint64_t absolutePosition(uint64_t offset) const { return offset; }
    /// Advisory notice that reads follow near the offset.
    virtual void hint(uint64_t) { }
    virtual uint32_t blockSize() const = 0;
    virtual uint64_t blockCount() const = 0;
    /// The largest number of bytes that data supplies in one piece from a span start.
    virtual uint32_t maxSpan() const = 0;
    /// The start of the span that holds the offset; spans tile the view. The first span
    /// may begin before offset 0: the answer is then negative as a signed number.
    virtual uint64_t spanStart(uint64_t offset) const;
    /// The offset of the first match lying wholly inside [from, to) (to cut at the view's
    /// size), or NotFound. With a search database attached the database answers.
    virtual uint64_t find(const void* pattern, uint32_t length, uint64_t from, uint64_t to);
    /// True once the view supplies no more data for good (a cancelled scan).
    virtual bool isCancelled() const { return false; }
    /// "BlockSize", "BlockCount" and "SegmentLength" (the maxSpan).
    virtual void dumpMembers(Log::ObjectDumper& dumper) const;
    /// Exactly the requested bytes, or null when they cannot be supplied in one piece
    /// (past the end, unreadable, longer than the view serves). Never throws.
    virtual const uint8_t* data(uint64_t offset, uint32_t length) = 0;

    /// blockSize × blockCount, held at the largest 64-bit value when it would exceed it.
    uint64_t size() const;

    /// data, throwing DataAccessError {offset, length} instead of answering null.
    const uint8_t* requireData(uint64_t offset, uint32_t length)
    {
        const uint8_t* bytes = data(offset, length);
        if (!bytes)
            throw DataAccessError(offset, length);
        return bytes;
    }
    /// The throwing read of a fixed-size record of N bytes (1 to 1064).
    template <uint32_t N> const uint8_t* requireBytes(uint64_t offset)
    {
        static_assert(N >= 1 && N <= 1064, "fixed-width reads cover 1 to 1064 bytes");
        return requireData(offset, N);
    }
    uint8_t requireUInt8(uint64_t offset) { return *requireData(offset, 1); }
    uint16_t requireUInt16LE(uint64_t offset) { return readLittleEndian16(requireData(offset, 2)); }
    uint16_t requireUInt16BE(uint64_t offset) { return readBigEndian16(requireData(offset, 2)); }
    uint32_t requireUInt32LE(uint64_t offset) { return readLittleEndian32(requireData(offset, 4)); }
    uint32_t requireUInt32BE(uint64_t offset) { return readBigEndian32(requireData(offset, 4)); }
    uint64_t requireUInt64LE(uint64_t offset) { return readLittleEndian64(requireData(offset, 8)); }
    uint64_t requireUInt64BE(uint64_t offset) { return readBigEndian64(requireData(offset, 8)); }

    /// data under the name the block-oriented callers use; never throws.
    const uint8_t* getBytes(uint64_t offset, uint32_t count) { return data(offset, count); }
    /// count 32-bit words as stored (host order), suitably aligned, or null; never throws.
    /// Unaligned bytes are copied into a buffer of the view, valid as long as data's.
    const uint32_t* getUInt32Array(uint64_t offset, uint32_t count);

    /// The search of the view's spans one after the other, without any database; finds
    /// matches across span borders. A span that cannot be read whole is searched block by
    /// block, passing over the unreadable blocks; one with no readable block ends it with
    /// NotFound, as does a cancelled view.
    uint64_t findLinear(const void* pattern, uint32_t length, uint64_t from, uint64_t to);

    /// Attaches the database (detaching the previous one from this view); none detaches.
    void setSearchDb(std::shared_ptr<DataViewSearchDb> searchDb);
    const std::shared_ptr<DataViewSearchDb>& searchDb() const { return FSearchDb; }

private:
    std::shared_ptr<DataViewSearchDb> FSearchDb;
    std::vector<uint32_t> FWordBuffer; // getUInt32Array's copies of unaligned words
};

} // namespace Utils
