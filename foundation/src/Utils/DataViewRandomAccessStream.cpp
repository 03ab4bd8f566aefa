// Utils::DataViewRandomAccessStream.
#include "foundation/src/Utils/DataViewRandomAccessStream.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

DataViewRandomAccessStream::DataViewRandomAccessStream(DataView& view, uint64_t begin, uint64_t size)
    : FView(view)
    , FBegin(begin)
    , FSize(size)
{
}

uint32_t DataViewRandomAccessStream::read(void* buffer, uint32_t size)
{
    auto* into = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // FPosition never exceeds FSize, so this cannot wrap; at the end nothing is wanted.
    const uint32_t wanted = uint32_t(std::min<uint64_t>(size, FSize - FPosition));
    while (done < wanted) {
        // The view serves a request from within one span.
        const uint64_t offset = FBegin + FPosition;
        // With spans of 4096, offset 5000 has 8192 - 5000 = 3192 bytes left; unsigned wrap also
        // suits a first span starting before 0.
        uint64_t inSpan = FView.spanStart(offset) + FView.maxSpan() - offset;
        // A maxSpan of 0 ends up here and is read byte by byte, so the loop still advances.
        if (inSpan == 0 || inSpan > FView.maxSpan())
            inSpan = std::max(FView.maxSpan(), 1u);
        const uint32_t length = uint32_t(std::min<uint64_t>(wanted - done, inSpan));
        const uint8_t* bytes = FView.data(offset, length);
        // Pieces already copied still count, and FPosition stays at the start of the failed piece.
        if (!bytes) {
            FReadFailed = true;
            break;
        }
        std::memcpy(into + done, bytes, length);
        done += length;
        FPosition += length;
    }
    return done;
}

uint64_t DataViewRandomAccessStream::seek(int64_t offset, uint32_t origin)
{
    const auto clamped = [this](uint64_t base, int64_t delta) {
        if (delta < 0) {
            // Negated as unsigned, because INT64_MIN has no positive int64_t counterpart.
            const uint64_t back = uint64_t(0) - uint64_t(delta);
            return back >= base ? 0 : base - back;
        }
        return std::min(base + std::min<uint64_t>(uint64_t(delta), FSize), FSize);
    };
    switch (origin) {
    case soBegin:
        FPosition = clamped(0, offset);
        break;
    case soCurrent:
        FPosition = clamped(FPosition, offset);
        break;
    case soEnd:
        // Here a positive offset counts back from the end: 10 in a size of 100 gives 90. Negative
        // ones stay at the end, as does INT64_MIN, which cannot be negated.
        FPosition = offset == INT64_MIN ? FSize : clamped(FSize, -offset);
        break;
    default:
        break;
    }
    return FPosition;
}

void DataViewRandomAccessStream::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FBegin", FBegin)
        .member("FSize", FSize)
        .member("FPosition", FPosition)
        .member("FReadFailed", FReadFailed);
}
