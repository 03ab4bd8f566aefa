// ContentRecognition::Jpeg::HuffmanTable: one Huffman code table of a DHT segment as a binary
// tree, with a look-ahead table over its first bits that the bit reader's fast path uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ContentRecognition::Jpeg {

class JpegBitStream;

struct HuffmanNode {
    int16_t FValue = -1; // -1: no symbol at this node
    uint32_t FChild0 = 0; // 0: no child (the root is nobody's child)
    uint32_t FChild1 = 0;
};

class HuffmanTable {
public:
    /// extractCode's answers.
    enum EExtractResult : int32_t { erDecoded = 0, erNoSuchCode = 1, erReadFailure = 2, erMarker = 3 };
    /// Bits resolved by one look-up.
    static constexpr uint32_t LookupBits = 10;

    bool define(uint16_t bitCount, uint16_t code, uint8_t symbol);
    /// One code from the bit stream: its symbol, consuming only its own bits.
    int32_t extractCode(JpegBitStream& bitStream, uint16_t& symbol) const;
    /// The same by the tree walk over a 16-bit peek, without the look-ahead.
    int32_t extractCodeByTree(JpegBitStream& bitStream, uint16_t& symbol) const;
    bool isDefined() const { return !FNodes.empty(); }
    void setVerbose(bool verbose) { FVerbose = verbose; }

    /// Look-up of the code that begins the 16 bits (most significant first): its length and
    /// symbol, or length 0 when the tree walk has to decide.
    bool lookup(uint32_t bits16, uint32_t& length, uint16_t& symbol) const
    {
        if (!FLookupReady)
            buildLookup();
        const uint32_t index = bits16 >> (16 - LookupBits);
        const uint16_t entry = FLookup[index];
        if (entry != 0) {
            length = entry >> 8;
            symbol = entry & 0xFF;
            return true;
        }
        uint32_t node = FLookupNode[index];
        if (node == 0)
            return false;
        for (uint32_t bit = LookupBits + 1; bit <= 16; ++bit) {
            const HuffmanNode& from = FNodes[node];
            node = ((bits16 >> (16 - bit)) & 1) ? from.FChild1 : from.FChild0;
            if (node == 0)
                return false;
            if (FNodes[node].FValue >= 0) {
                length = bit;
                symbol = uint16_t(FNodes[node].FValue);
                return true;
            }
        }
        return false;
    }

    /// Look-up of a code and its value bits together, where both fit in the first LookupBits
    /// bits: the symbol, the bits taken and the value (EXTEND of the value bits; 0 without).
    bool lookupWithValue(uint32_t bits16, uint16_t& symbol, uint32_t& length, int32_t& value) const
    {
        if (!FLookupReady)
            buildLookup();
        const uint32_t index = bits16 >> (16 - LookupBits);
        if (FLookupTotal[index] == 0)
            return false;
        symbol = FLookup[index] & 0xFF;
        length = FLookupTotal[index];
        value = FLookupValue[index];
        return true;
    }

    /// Per LookupBits-bit prefix: symbol << 8 | the code's length plus its value bits (the low
    /// four bits of the symbol); 0 where the code is longer than the prefix or there is none.
    /// For the MCU decoder, which checks structure and never needs a coefficient's value.
    const uint16_t* skipTable() const
    {
        if (!FLookupReady)
            buildLookup();
        return FSkip.data();
    }

    /// Bits of the prefix that indexes runTable.
    static constexpr uint32_t RunBits = 12;
    /// The largest count of a runTable entry; it stands for "63 or more", which no block can
    /// take after any coefficient.
    static constexpr uint32_t RunAdvance = 63;
    /// Set in a runTable entry's count whose last code is the end of block: above every count
    /// a block can reach.
    static constexpr uint32_t RunEndsBlock = 1u << 7;
    /// Bits a reader holds before a runTable look-up: an entry's bits reach this far at most.
    static constexpr uint32_t RunReach = RunBits + 15;
    /// A runTable entry: the count (at most RunAdvance, with RunEndsBlock) << 8 | the bits.
    /// The bits are the low byte, so a shift takes them without unpacking.
    static constexpr uint16_t runEntry(uint32_t advance, bool endsBlock, uint32_t bits)
    {
        return uint16_t(((advance < RunAdvance ? advance : RunAdvance) | (endsBlock ? RunEndsBlock : 0)) << 8 | bits);
    }
    /// Per RunBits-bit prefix, for an AC table: the AC codes with their value bits that lie
    /// wholly in it, up to and including an end of block, as an entry of the sum of their
    /// (zero run + 1) and their bits; where only the first code lies in it, that code alone
    /// with its value bits beyond; a count of RunAdvance when not even one code does. Two
    /// bytes an entry keep both AC tables of a scan in the first-level cache.
    const uint16_t* runTable() const
    {
        if (FRuns.empty())
            buildRuns();
        return FRuns.data();
    }

private:
    void buildLookup() const;
    void buildRuns() const;

    std::vector<HuffmanNode> FNodes;
    bool FVerbose = false;
    // per LookupBits-bit prefix: length << 8 | symbol of a code that fits in it, else 0 with the node
    // reached after LookupBits bits (0 when the walk ends without a child sooner)
    mutable bool FLookupReady = false;
    mutable std::array<uint16_t, 1u << LookupBits> FLookup {};
    mutable std::array<uint32_t, 1u << LookupBits> FLookupNode {};
    // code and value bits in the prefix: their length (0: they do not fit) and the value
    mutable std::array<uint8_t, 1u << LookupBits> FLookupTotal {};
    mutable std::array<int16_t, 1u << LookupBits> FLookupValue {};
    mutable std::array<uint16_t, 1u << LookupBits> FSkip {};
    mutable std::vector<uint16_t> FRuns;
};

} // namespace ContentRecognition::Jpeg
