// ContentRecognition::Jpeg::HuffmanTable.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/HuffmanTable.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegBitStream.h"
#include "foundation/src/Log/LogMacros.h"

using namespace ContentRecognition::Jpeg;

// Holds Huffman codes in a binary tree and decodes symbols from a bit stream. define grows the
// tree one code at a time, and extractCode tries the stream's fast path before walking the tree.
// Two derived tables speed this up: buildLookup resolves short prefixes, and buildRuns uses it to
// take several codes in one step. Both depend on the tree, so define marks the first as stale and
// empties the second.
bool HuffmanTable::define(uint16_t bitCount, uint16_t code, uint8_t symbol)
{
    if (FNodes.empty())
        FNodes.emplace_back();
    FLookupReady = false;
    uint32_t node = 0;
    for (int32_t k = int32_t(bitCount) - 1; k >= 0; --k) {
        // A value on the path means a shorter code is a prefix of this one: once the one-bit code
        // 0 exists, 01 is refused.
        if (FNodes[node].FValue >= 0) {
            LOG_INFO(this) << "Failing: Already have code matching bitstring prefix. " << Log::fieldName("BitCount")
                           << uint32_t(k + 1) << Log::fieldName("BitString") << code << Log::fieldName("Code")
                           << uint32_t(symbol);
            return false;
        }
        const bool one = (code >> k) & 1;
        uint32_t child = one ? FNodes[node].FChild1 : FNodes[node].FChild0;
        // Index 0 is the root, which is nobody's child, so 0 can stand for a missing child.
        if (child == 0) {
            child = uint32_t(FNodes.size());
            // Growing the vector may move the nodes, which is why they are addressed by index and
            // not by reference.
            FNodes.emplace_back();
            if (one)
                FNodes[node].FChild1 = child;
            else
                FNodes[node].FChild0 = child;
        }
        node = child;
    }
    FNodes[node].FValue = int16_t(symbol);
    FRuns.clear();
    return true;
}

int32_t HuffmanTable::extractCode(JpegBitStream& bitStream, uint16_t& symbol) const
{
    // A false result is not yet an error; the tree walk then decides between a symbol, a marker
    // and a failure.
    if (bitStream.fastCode(*this, symbol))
        return erDecoded;
    return extractCodeByTree(bitStream, symbol);
}

int32_t HuffmanTable::extractCodeByTree(JpegBitStream& bitStream, uint16_t& symbol) const
{
    uint32_t bits = 0;
    uint32_t n = 0;
    const int32_t r = bitStream.peekBits16(bits, n);
    if (r == JpegBitStream::brInvalid) {
        if (FVerbose)
            LOG_TRACE(this) << "Failing: Read failure. " << Log::fieldName("Stream") << bitStream;
        return erReadFailure;
    }
    // Drops the bits left before the marker and returns the marker in place of a symbol.
    const auto markerMet = [&] {
        bitStream.skipBits(n);
        symbol = bitStream.lastMarker();
        return erMarker;
    };
    if (r == JpegBitStream::brMarker && n == 0) {
        symbol = bitStream.lastMarker();
        return erMarker;
    }
    // Tested after the marker case, so a marker with no bits before it is reported even for an
    // empty table.
    if (FNodes.empty())
        return erNoSuchCode;
    uint32_t node = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        // The peeked bits are right-aligned with the first one on top: for n = 16, step 1 reads
        // bit 15.
        const bool one = (bits >> (n - i)) & 1;
        node = one ? FNodes[node].FChild1 : FNodes[node].FChild0;
        if (node == 0) {
            // Bits that match no code just before a marker are treated as leftovers and not as an
            // error.
            if (r == JpegBitStream::brMarker)
                return markerMet();
            if (FVerbose)
                LOG_TRACE(this) << "Failing: Cycle in table. " << Log::fieldName("Stream") << bitStream;
            return erNoSuchCode;
        }
        if (FNodes[node].FValue >= 0) {
            // Consumes only the code itself; the other peeked bits remain for the next read.
            bitStream.skipBits(i);
            symbol = uint16_t(FNodes[node].FValue);
            return erDecoded;
        }
    }
    if (r == JpegBitStream::brMarker)
        return markerMet();
    LOG_INFO(this) << "Failing: No match. " << Log::fieldName("Stream") << bitStream;
    return erNoSuchCode;
}

void HuffmanTable::buildLookup() const
{
    FLookup.fill(0);
    FLookupNode.fill(0);
    FLookupTotal.fill(0);
    FLookupValue.fill(0);
    FSkip.fill(0);
    if (!FNodes.empty()) {
        for (uint32_t prefix = 0; prefix < (1u << LookupBits); ++prefix) {
            uint32_t node = 0;
            for (uint32_t bit = 1; bit <= LookupBits; ++bit) {
                const bool one = (prefix >> (LookupBits - bit)) & 1;
                node = one ? FNodes[node].FChild1 : FNodes[node].FChild0;
                if (node == 0)
                    break;
                if (FNodes[node].FValue >= 0) {
                    const uint32_t symbol = uint32_t(FNodes[node].FValue);
                    // The code length is at least 1, so a filled entry is never 0 and 0 can mean
                    // that no code fits.
                    FLookup[prefix] = uint16_t(bit << 8 | symbol);
                    // The low four bits of a symbol give the number of value bits that follow the
                    // code.
                    const uint32_t size = symbol & 15;
                    FSkip[prefix] = uint16_t(symbol << 8 | (bit + size));
                    if (bit + size <= LookupBits) {
                        FLookupTotal[prefix] = uint8_t(bit + size);
                        if (size != 0) {
                            const uint32_t d = (prefix >> (LookupBits - bit - size)) & ((1u << size) - 1);
                            // A leading 0 bit marks a negative value: with size 3, the bits 101
                            // give 5 and 010 give 2 - 8 + 1 = -5.
                            FLookupValue[prefix] = int16_t(d >= (1u << (size - 1)) ? int32_t(d) : int32_t(d) - int32_t(1u << size) + 1);
                        }
                    }
                    // Clearing the node leaves a non-zero FLookupNode only where a longer code
                    // continues, which is where buildRuns resumes the walk.
                    node = 0;
                    break;
                }
            }
            FLookupNode[prefix] = node;
        }
    }
    FLookupReady = true;
}

void HuffmanTable::buildRuns() const
{
    static_assert(RunBits >= LookupBits && RunBits <= 16);
    // The default entry uses zero bits, which says that no code could be taken; with an empty tree
    // all entries stay that way.
    FRuns.assign(size_t(1) << RunBits, runEntry(RunAdvance, false, 0));
    if (FNodes.empty())
        return;
    // The prefixes below are resolved through FLookup and FLookupNode, so these must match the
    // current tree.
    if (!FLookupReady)
        buildLookup();
    // The code at the front of every RunBits-bit prefix (length << 8 | symbol; 0: none lies
    // wholly in it), from the shorter look-up: built once, then each entry takes its codes
    // from it instead of walking the tree bit by bit.
    constexpr uint32_t mask = (1u << RunBits) - 1;
    std::vector<uint16_t> first(size_t(1) << RunBits, 0);
    for (uint32_t prefix = 0; prefix <= mask; ++prefix) {
        const uint32_t index = prefix >> (RunBits - LookupBits);
        if (FLookup[index] != 0) {
            first[prefix] = FLookup[index];
            continue;
        }
        uint32_t node = FLookupNode[index];
        for (uint32_t bit = LookupBits + 1; node != 0 && bit <= RunBits; ++bit) {
            node = ((prefix >> (RunBits - bit)) & 1) ? FNodes[node].FChild1 : FNodes[node].FChild0;
            if (node != 0 && FNodes[node].FValue >= 0) {
                first[prefix] = uint16_t(bit << 8 | uint32_t(FNodes[node].FValue));
                break;
            }
        }
    }
    for (uint32_t prefix = 0; prefix <= mask; ++prefix) {
        uint32_t used = 0;
        uint32_t advance = 0;
        uint16_t entry = runEntry(RunAdvance, false, 0);
        for (;;) {
            // the next code, from the bits of the prefix only: the bits shifted in are not
            // the data's, so a code reaching into them is not taken
            const uint32_t code = first[(prefix << used) & mask];
            const uint32_t length = code >> 8;
            if (length == 0 || used + length > RunBits)
                break;
            const uint32_t symbol = code & 0xFF;
            // A code is added only if its value bits also lie within the prefix. A three-bit code
            // for symbol 0x12 needs 5 bits in all.
            if (used + length + (symbol & 15) > RunBits) {
                // A first code whose value bits run past the prefix is still taken alone.
                if (used == 0)
                    entry = runEntry((symbol >> 4) + 1, false, length + (symbol & 15));
                break;
            }
            used += length + (symbol & 15);
            // Symbol 0 ends the run: the flag is set, its code bits are counted, and the advance
            // stays as it was.
            if (symbol == 0) {
                entry = runEntry(advance, true, used);
                break;
            }
            // The high four bits count skipped zeros and the 1 is the coefficient itself, so 0x12
            // advances by 2 and 0xF0 by 16.
            advance += (symbol >> 4) + 1;
            // Saved after each complete code, so leaving the loop later keeps the last state that
            // fitted.
            entry = runEntry(advance, false, used);
        }
        FRuns[prefix] = entry;
    }
}
