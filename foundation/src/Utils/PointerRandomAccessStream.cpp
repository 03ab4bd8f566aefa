/*
 * Serves reads from a caller's memory block through a position that stays within [0, FSize]. The
 * constructor gives a null pointer the size 0, read advances by no more than the bytes left, and
 * seek passes its targets through clampedAdd. This invariant is what keeps the subtraction in read
 * from wrapping.
 */
#include "foundation/src/Utils/PointerRandomAccessStream.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

namespace {

// base + delta clamped into [0, limit], without overflow.
uint64_t clampedAdd(uint64_t base, int64_t delta, uint64_t limit)
{
    // Negating in unsigned arithmetic also works for INT64_MIN, whose positive value does not fit
    // int64_t. Base 10 with delta -3 gives 7, with delta -12 gives 0.
    if (delta < 0) {
        const uint64_t back = uint64_t(0) - uint64_t(delta);
        return back >= base ? 0 : std::min(base - back, limit);
    }
    const uint64_t forward = uint64_t(delta);
    // Compares with the room left instead of adding first, so the sum cannot wrap: base 90, delta
    // 20, limit 100 has room 10 and gives 100.
    return forward >= limit - std::min(base, limit) ? limit : base + forward;
}

} // namespace

PointerRandomAccessStream::PointerRandomAccessStream(const void* data, uint64_t size)
    : FData(static_cast<const uint8_t*>(data))
    , FSize(data ? size : 0)
{
}

uint32_t PointerRandomAccessStream::read(void* buffer, uint32_t size)
{
    const uint32_t count = uint32_t(std::min<uint64_t>(size, FSize - FPosition));
    // FData may be null when the size is 0, and memcpy must not get a null pointer even for zero
    // bytes.
    if (count > 0)
        std::memcpy(buffer, FData + FPosition, count);
    FPosition += count;
    return count;
}

uint32_t PointerRandomAccessStream::write(const void*, uint32_t)
{
    // Never writable: the buffer is the caller's and may be read-only memory.
    return 0;
}

uint64_t PointerRandomAccessStream::seek(int64_t offset, uint32_t origin)
{
    switch (origin) {
    case soBegin:
        FPosition = clampedAdd(0, offset, FSize);
        break;
    case soCurrent:
        FPosition = clampedAdd(FPosition, offset, FSize);
        break;
    // INT64_MIN cannot be negated, so it goes straight to the end, where such a long forward move
    // would be clamped anyway. With size 100, offset 10 gives 90 and offset -5 gives 100.
    case soEnd:
        // size - offset: the offset counts backwards from the end.
        FPosition = offset == INT64_MIN ? FSize : clampedAdd(FSize, -offset, FSize);
        break;
    default:
        break;
    }
    return FPosition;
}

void PointerRandomAccessStream::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.field("FData");
    dumper.writeAddress(FData);
    dumper.endField();
    dumper.member("FSize", FSize).member("FPosition", FPosition).member("FWritable", FWritable);
}
