// ContentRecognition::Jpeg::JpegMcuDecoder.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMcuDecoder.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/HuffmanTable.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegBitStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace ContentRecognition::Jpeg;

namespace {

/// Data bits from a window, most significant first, with the stuffing undone. It stops at a
/// marker or at the window's end; bits taken beyond that make the count negative.
class WindowBits {
public:
    WindowBits(const uint8_t* bytes, uint64_t available)
        : FNext(bytes)
        , FEnd(bytes + available)
        , FClear(bytes)
    {
    }

    /// At least count bits unless stopped (31: any code and its value bits).
    [[gnu::always_inline]] void ensure(int32_t count)
    {
        if (FBits < count)
            refill();
    }
    /// At least 56 bits unless stopped. Inlined, so that the reader's state stays in registers
    /// through the walk: a call taking its address kept it in memory, on the path of every code.
    [[gnu::always_inline]] void refill()
    {
        if (FStopped)
            return;
        if (FClear - FNext < 8) {
            // the next stretch without 0xFF, found once instead of tested at every refill
            const size_t span = size_t(std::min<ptrdiff_t>(FEnd - FNext, ClearSpan));
            const void* marker = std::memchr(FNext, 0xFF, span);
            FClear = marker ? static_cast<const uint8_t*>(marker) : FNext + span;
        }
        if (FClear - FNext >= 8) {
            // No 0xFF among the next eight: as many whole bytes as fit. The bits that land
            // past the count are those of the next of the eight, which is taken in at that
            // place later.
            uint64_t word;
            std::memcpy(&word, FNext, 8);
            word = __builtin_bswap64(word);
            FAcc |= word >> FBits;
            const int32_t bytes = (63 - FBits) >> 3;
            FNext += bytes;
            FBits += bytes * 8;
            FStuffs <<= bytes;
            if (FBits >= 56)
                return;
        }
        while (FBits <= 56) {
            if (FNext >= FEnd) {
                FStopped = true;
                return;
            }
            const uint8_t byte = *FNext;
            if (byte == 0xFF) {
                if (FEnd - FNext < 2 || FNext[1] != 0) {
                    FStopped = true;
                    return;
                }
                FNext += 2;
                FStuffs = FStuffs << 1 | 1;
            } else {
                ++FNext;
                FStuffs <<= 1;
            }
            FAcc |= uint64_t(byte) << (56 - FBits);
            FBits += 8;
        }
    }
    [[gnu::always_inline]] void consume(uint32_t count)
    {
        FAcc <<= count;
        FBits -= int32_t(count);
    }
    uint64_t acc() const { return FAcc; }
    int32_t bits() const { return FBits; }

    /// The byte holding the first bit not taken, and that bit's offset in it.
    const uint8_t* cursor(uint32_t& bitOffset) const
    {
        bitOffset = (8 - uint32_t(FBits & 7)) & 7;
        // the bytes not yet wholly taken (eight at most), each 0xFF among them stored as FF 00;
        // counted by hand, as the build targets processors without a population count
        const int32_t values = std::max((FBits + 7) >> 3, 0);
        uint32_t stuffs = values == 0 ? 0 : uint32_t(FStuffs & (0xFFu >> (8 - values)));
        stuffs -= (stuffs >> 1) & 0x55;
        stuffs = (stuffs & 0x33) + ((stuffs >> 2) & 0x33);
        stuffs = (stuffs + (stuffs >> 4)) & 0x0F;
        return FNext - values - stuffs;
    }

private:
    /// Bytes searched for the next 0xFF at once.
    static constexpr ptrdiff_t ClearSpan = 256;

    const uint8_t* FNext;
    const uint8_t* FEnd;
    const uint8_t* FClear; // no 0xFF from FNext up to here (where FNext has not passed it)
    uint64_t FAcc = 0;
    int32_t FBits = 0;
    bool FStopped = false;
    // per byte taken in, the latest lowest: 1 where it was an FF 00
    uint64_t FStuffs = 0;
};

/// The skip entry of the code at the front of the bits: symbol << 8 | bits to take; 0 when no
/// code matches.
[[gnu::always_inline]] inline uint32_t skipEntry(const uint16_t* skip, const HuffmanTable& table, uint64_t acc)
{
    const uint32_t entry = skip[acc >> (64 - HuffmanTable::LookupBits)];
    if (entry != 0)
        return entry;
    uint32_t length = 0;
    uint16_t symbol = 0;
    if (!table.lookup(uint32_t(acc >> 48), length, symbol))
        return 0;
    return uint32_t(symbol) << 8 | (length + (symbol & 15));
}

} // namespace

void JpegMcuDecoder::addComponent(uint32_t blocks, const HuffmanTable& dc, const HuffmanTable& ac)
{
    FComponents.push_back({ blocks, &dc, &ac, dc.skipTable(), ac.skipTable(), ac.runTable() });
}

template <class Reader>
[[gnu::always_inline]] inline bool JpegMcuDecoder::walk(Reader& reader) const
{
    for (const Component& component : FComponents) {
        for (uint32_t block = 0; block < component.FBlocks; ++block) {
            reader.ensure(31);
            const uint32_t dc = skipEntry(component.FDcSkip, *component.FDc, reader.acc());
            if (dc == 0)
                return false;
            reader.consume(dc & 63); // a code and its value bits: 31 at most
            // coefficients 1 to 63: a run ends exactly at 63, or at an end-of-block symbol
            uint32_t k = 0;
            for (;;) {
                // Several codes at once, unless they would reach the block's end. Where fewer
                // bits than the prefix are left, the bits past them make the count negative
                // when taken, and the walk declines. An end of block lifts the count past 63,
                // so the common case costs one test.
                reader.ensure(HuffmanTable::RunReach);
                const uint32_t run = component.FAcRuns[reader.acc() >> (64 - HuffmanTable::RunBits)];
                const uint32_t reach = k + (run >> 8);
                if (reach < 63) {
                    reader.consume(run & 63);
                    k = reach;
                    continue;
                }
                if (reach - HuffmanTable::RunEndsBlock < 63) {
                    reader.consume(run & 63);
                    break;
                }
                reader.ensure(31);
                const uint32_t ac = skipEntry(component.FAcSkip, *component.FAc, reader.acc());
                if (ac == 0)
                    return false;
                reader.consume(ac & 63);
                const uint32_t symbol = ac >> 8;
                if (symbol == 0)
                    break;
                k += (symbol >> 4) + 1;
                if (k >= 63) {
                    if (k == 63)
                        break;
                    return false;
                }
            }
            if (reader.bits() < 0)
                return false;
        }
    }
    reader.refill();
    return reader.bits() >= 0;
}

bool JpegMcuDecoder::decode(JpegBitStream& bitStream) const
{
    if (FComponents.empty())
        return false;
    const uint64_t start = bitStream.bytePosition();
    uint64_t available = 0;
    const uint8_t* bytes = bitStream.byteStream()->cachedBytes(start, available);
    if (!bytes)
        return false;
    WindowBits reader(bytes, available);
    reader.refill();
    if (reader.bits() < 24)
        return false;
    reader.consume(bitStream.bitOffset());
    if (!walk(reader))
        return false;
    // The plain walk looks at the cursor's byte and the two after it: all must be data here.
    uint32_t bitOffset = 0;
    const uint8_t* cursor = reader.cursor(bitOffset);
    if (reader.bits() < int32_t(24 - bitOffset))
        return false;
    bitStream.moveTo(start + uint64_t(cursor - bytes), bitOffset, *cursor == 0xFF ? uint16_t(0x00FF) : uint16_t(*cursor));
    return true;
}

uint32_t JpegMcuDecoder::decodeRun(
    JpegBitStream& bitStream, uint32_t count, uint64_t limit, std::vector<uint64_t>& starts, size_t first) const
{
    if (FComponents.empty() || count == 0)
        return 0;
    const uint64_t start = bitStream.bytePosition();
    if (start >= limit)
        return 0;
    uint64_t available = 0;
    const uint8_t* bytes = bitStream.byteStream()->cachedBytes(start, available);
    if (!bytes)
        return 0;
    WindowBits reader(bytes, available);
    reader.refill();
    if (reader.bits() < 24)
        return 0;
    uint32_t bitOffset = bitStream.bitOffset();
    reader.consume(bitOffset);
    // Each MCU is taken where decode, called at its start, would take it: that reader would
    // stop at the same byte, and the previous MCU's end left the bits decode asks for at first.
    const uint8_t* cursor = bytes;
    uint32_t done = 0;
    while (done < count) {
        const uint64_t position = start + uint64_t(cursor - bytes);
        if (position >= limit || !walk(reader))
            break;
        uint32_t nextOffset = 0;
        const uint8_t* next = reader.cursor(nextOffset);
        if (reader.bits() < int32_t(24 - nextOffset))
            break;
        const size_t index = first + done;
        if (index == starts.size())
            starts.push_back(position * 8 + bitOffset);
        else
            starts[index] = position * 8 + bitOffset;
        cursor = next;
        bitOffset = nextOffset;
        ++done;
    }
    if (done != 0)
        bitStream.moveTo(start + uint64_t(cursor - bytes), bitOffset, *cursor == 0xFF ? uint16_t(0x00FF) : uint16_t(*cursor));
    return done;
}
