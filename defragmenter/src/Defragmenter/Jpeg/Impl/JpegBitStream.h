// ContentRecognition::Jpeg::JpegBitStream: a bit cursor over the byte stream's data bytes, most
// significant bit first, that stops at markers and tells restart markers from the markers that
// end the entropy-coded data.
//
// Besides the bit-by-value reads it keeps a look-ahead of up to 64 data bits taken straight from
// the byte stream's window. Codes and value bits that lie wholly inside it (with data after
// them) are served from it; everything near a marker, a window that cannot be read or a failing
// code goes through the plain reads, so both give the same answers at the same positions.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/HuffmanTable.h"

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::Jpeg {

class JpegBitStream {
public:
    /// extract's answers.
    enum EResult : int32_t { brDone = 0, brInvalid = 1, brMarker = 2 };

    JpegBitStream() = default;
    /// Leaves the byte stream at the cursor's byte.
    ~JpegBitStream()
    {
        if (FPrimed)
            FStream->advanceTo(FPos);
    }
    JpegBitStream(const JpegBitStream&) = delete;
    JpegBitStream& operator=(const JpegBitStream&) = delete;

    void init(JpegByteStream* byteStream);
    /// Off: every read goes through the plain algorithm (the reference the tests compare with).
    void setLookahead(bool on)
    {
        FLookahead = on;
        dropLookahead();
    }
    bool lookahead() const { return FLookahead; }

    /// Up to count (at most 16 in use) bits; without advance a peek.
    int32_t extract(uint32_t count, uint32_t& bits, uint32_t& bitsRead, bool advance);
    int32_t peekBits16(uint32_t& bits, uint32_t& bitsRead) { return extract(16, bits, bitsRead, false); }
    int32_t extractBits(uint32_t count, uint32_t& bits, uint32_t& bitsRead)
    {
        if (FLookahead && fastBits(count, bits)) {
            bitsRead = count;
            return brDone;
        }
        return extract(count, bits, bitsRead, true);
    }
    void skipBits(uint32_t count);
    void consumeMarker(uint8_t& marker);
    void alignToByte();

    uint64_t bitPosition() const { return bytePosition() * 8 + FBitOffset; }
    uint64_t bytePosition() const { return FPrimed ? FPos : FStream->position(); }
    uint32_t bitOffset() const { return FBitOffset; }
    uint16_t lastMarker() const { return FLastMarker; }
    uint16_t value() const { return FPrimed ? FStream->peekMarkerOrData(FPos) : FValue; }
    JpegByteStream* byteStream() const { return FStream; }

    /// Puts the cursor on a data byte already read by a decoder of its own (value: its JPEG
    /// value), the look-ahead given up.
    void moveTo(uint64_t bytePosition, uint32_t bitOffset, uint16_t value)
    {
        FPrimed = false;
        FStream->advanceTo(bytePosition);
        FBitOffset = bitOffset;
        FValue = value;
    }

    void seekWithExclusion(uint64_t excludedBegin, uint64_t excludedLength, uint64_t bitPosition);
    uint16_t seekBitPosition(uint64_t bitPosition);

    /// "1A2B.5": the byte position in hexadecimal, the bit offset.
    std::string positionText() const;
    /// "Position", "ValueInByteStream".
    void dumpMembers(Log::ObjectDumper& dumper) const;

    /// The look-ahead's part of HuffmanTable::extractCode: the decoded code, or false when the
    /// plain walk has to answer.
    bool fastCode(const HuffmanTable& table, uint16_t& symbol)
    {
        if (!FLookahead)
            return false;
        if (!FPrimed)
            prime();
        // The plain peek reads the cursor's byte and the next two: all must be data.
        if (FAccBits < 24 - FBitOffset) {
            refill();
            if (FAccBits < 24 - FBitOffset)
                return false;
        }
        uint32_t length;
        if (!table.lookup(uint32_t(FAcc >> 48), length, symbol))
            return false;
        consume(length);
        return true;
    }

    /// A code and its value bits from the look-ahead: 0 both done (the value EXTENDed, 0 for a
    /// symbol without value bits), 1 only the code (the value bits are the caller's), 2 nothing
    /// (the plain walk has to answer).
    int32_t fastDecode(const HuffmanTable& table, uint16_t& symbol, int32_t& value)
    {
        if (!FLookahead)
            return 2;
        if (!FPrimed)
            prime();
        if (FAccBits < 24 - FBitOffset) {
            refill();
            if (FAccBits < 24 - FBitOffset)
                return 2;
        }
        const uint32_t bits16 = uint32_t(FAcc >> 48);
        uint32_t length;
        if (table.lookupWithValue(bits16, symbol, length, value)) {
            consume(length);
            return 0;
        }
        if (!table.lookup(bits16, length, symbol))
            return 2;
        consume(length);
        if ((symbol & 15) == 0) {
            value = 0;
            return 0;
        }
        return 1;
    }

private:
    bool fastBits(uint32_t count, uint32_t& bits)
    {
        if (!FPrimed)
            prime();
        // data must follow the last bit, or the plain read reports the marker there
        if (FAccBits <= count) {
            refill();
            if (FAccBits <= count)
                return false;
        }
        bits = count == 0 ? 0 : uint32_t(FAcc >> (64 - count));
        consume(count);
        return true;
    }
    void consume(uint32_t count)
    {
        FAcc = count >= 64 ? 0 : FAcc << count;
        FAccBits -= count;
        const uint32_t total = FBitOffset + count;
        const uint32_t bytes = total >> 3;
        FBitOffset = total & 7;
        if (bytes != 0) {
            // at most two bytes are crossed (seven bits of offset and a 16-bit code)
            const uint32_t stuffed = (FStuffMask & 1) + (bytes > 1 ? (FStuffMask >> 1) & 1 : 0);
            FStuffMask >>= bytes;
            FPos += bytes + stuffed;
        }
    }
    void prime();
    void refill();
    /// Before a plain read: the byte stream at the cursor, the value there, and the look-ahead
    /// given up.
    void toPlain()
    {
        if (FPrimed) {
            FStream->advanceTo(FPos);
            FValue = FStream->peekMarkerOrData();
            FPrimed = false;
        }
    }
    void dropLookahead() { toPlain(); }

    JpegByteStream* FStream = nullptr; // not owned
    uint16_t FValue = 0;
    uint32_t FBitOffset = 0;
    uint16_t FLastMarker = 0;
    bool FVerbose = false;

    bool FLookahead = true;
    bool FPrimed = false;
    bool FFeedEnd = false;
    uint64_t FAcc = 0; // data bits from the cursor on, left-aligned
    uint32_t FAccBits = 0;
    uint32_t FStuffMask = 0; // bit i: the i-th byte from the cursor's was stored as FF 00
    uint64_t FFeedPos = 0; // the stream position of the next byte to take in
    uint64_t FPos = 0; // the cursor's byte while the look-ahead is primed
};

} // namespace ContentRecognition::Jpeg
