// ContentRecognition::Jpeg::JpegBitStream.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegBitStream.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstdio>

using namespace ContentRecognition::Jpeg;

namespace {

// Keeps a cursor of byte and bit offset over the byte stream and reads it in two ways. extract and
// skipBits go value by value at the stream's own position, while prime and refill load up to 64
// bits ahead for the inline reads to consume. While the look-ahead is primed, FPos and not the
// stream's position is the cursor's byte, so the plain reads call toPlain before they touch the
// stream. init and the seeks drop the look-ahead without that, as they set the cursor anew.
std::string valueText(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

/// A marker that may end or interrupt entropy-coded data.
bool isKnownMarker(uint8_t code) { return isSoiOrEoiMarker(code) || isSosMarker(code) || isRstMarker(code) || markerHasLength(code); }

} // namespace

void JpegBitStream::init(JpegByteStream* byteStream)
{
    FStream = byteStream;
    FPrimed = false;
    FValue = byteStream->peekMarkerOrData();
    FBitOffset = 0;
    FLastMarker = 0;
    FVerbose = byteStream->verbose();
}

// brMarker can come with all the bits read: once a byte is used up the next is looked at, even
// when no more bits are wanted. A peek leaves the cursor where it was but may still set
// FLastMarker.
int32_t JpegBitStream::extract(uint32_t count, uint32_t& bits, uint32_t& bitsRead, bool advance)
{
    toPlain();
    bits = 0;
    bitsRead = 0;
    const uint64_t start = FStream->position();
    uint16_t v = FValue;
    uint32_t d = FBitOffset;
    if (v >= 0x100) {
        if (isKnownMarker(uint8_t(v)))
            return brMarker;
        if (FVerbose)
            LOG_TRACE(this) << "Invalid value in bytestream";
        return brInvalid;
    }
    while (bitsRead < count) {
        // At offset 3 of B5 with 7 bits wanted, the first round takes 5 bits (10101) and the next
        // takes 2 from the top of the following byte; if that is C0, the result is 1010111.
        const uint32_t k = std::min(8 - d, count - bitsRead);
        const uint32_t taken = (uint32_t(v) >> (8 - d - k)) & ((1u << k) - 1);
        bits = (bits << k) | taken;
        d += k;
        bitsRead += k;
        if (d == 8) {
            d = 0;
            (void)FStream->readMarkerOrData();
            v = FStream->peekMarkerOrData();
            if (v >= 0x100) {
                if (advance) {
                    FBitOffset = 0;
                    FValue = v;
                } else {
                    FStream->setPosition(start);
                }
                if (isRstMarker(uint8_t(v))) {
                    FLastMarker = v;
                    return brMarker;
                }
                if (!isKnownMarker(uint8_t(v))) {
                    if (FVerbose)
                        LOG_TRACE(this) << "Invalid value in bytestream. " << Log::fieldName("ValueInByteStream")
                                        << valueText(v);
                    return brInvalid;
                }
                FLastMarker = v;
                if (FVerbose)
                    LOG_TRACE(this) << "Found non-reset marker in bytestream. " << Log::fieldName("ValueInByteStream")
                                    << valueText(v);
                return brMarker;
            }
        }
    }
    if (advance) {
        FBitOffset = d;
        FValue = v;
    } else {
        FStream->setPosition(start);
    }
    return brDone;
}

// Does not check for markers, so the caller must skip only bits it knows to be data. At offset 5 a
// count of 12 finishes the byte with 3 bits, takes a second with 8 and ends at offset 1 of the
// third.
void JpegBitStream::skipBits(uint32_t count)
{
    toPlain();
    bool took = false;
    while (count >= 8 - FBitOffset) {
        (void)FStream->readMarkerOrData();
        count -= 8 - FBitOffset;
        FBitOffset = 0;
        took = true;
    }
    FBitOffset += count;
    if (took)
        FValue = FStream->peekMarkerOrData();
}

// Leaves the bit offset as it is, so it has to be 0 already, as extract leaves it when an
// advancing read runs into a marker.
void JpegBitStream::consumeMarker(uint8_t& marker)
{
    toPlain();
    const uint16_t v = FStream->readMarkerOrData();
    if (v < 0x100)
        LOG_ERROR(this) << "Attempt to consume markert, but current value isn't a marker. " << Log::fieldName("Token") << v;
    FValue = FStream->peekMarkerOrData();
    marker = uint8_t(v);
}

// Offset 0 needs its own case, as skipping 8 - 0 bits would lose a whole byte.
void JpegBitStream::alignToByte()
{
    if (FBitOffset != 0)
        skipBits(8 - FBitOffset);
}

// The range is excluded before the position is set and the value peeked, so both already work
// without it. Bit position 83 is bit 3 of byte 10.
void JpegBitStream::seekWithExclusion(uint64_t excludedBegin, uint64_t excludedLength, uint64_t bitPosition)
{
    FPrimed = false;
    FStream->reset();
    FStream->excludeRange(excludedBegin, excludedLength);
    FStream->setPosition(bitPosition / 8);
    FBitOffset = uint32_t(bitPosition % 8);
    FValue = FStream->peekMarkerOrData();
}

uint16_t JpegBitStream::seekBitPosition(uint64_t bitPosition)
{
    FPrimed = false;
    FStream->reset();
    FStream->setPosition(bitPosition / 8);
    FBitOffset = uint32_t(bitPosition % 8);
    FValue = FStream->peekMarkerOrData();
    return FValue;
}

std::string JpegBitStream::positionText() const
{
    char text[40];
    std::snprintf(text, sizeof text, "%04llX.%u", static_cast<unsigned long long>(bytePosition()), FBitOffset);
    return text;
}

void JpegBitStream::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Position", positionText());
    dumper.member("ValueInByteStream", valueText(value()));
}

void JpegBitStream::prime()
{
    FAcc = 0;
    FAccBits = 0;
    FStuffMask = 0;
    FFeedEnd = false;
    FFeedPos = FStream->position();
    FPos = FFeedPos;
    // The first byte is loaded whole, so the offset is 0 during the load and consume counts it
    // back in: offset 3 leaves 61 of 64 bits and an offset of 3 again.
    const uint32_t offset = FBitOffset;
    FBitOffset = 0;
    refill();
    FPrimed = true;
    if (FAccBits == 0) {
        // the cursor stands on a marker: only the plain reads go on from here
        FBitOffset = offset;
        return;
    }
    consume(offset);
}

void JpegBitStream::refill()
{
    // Another byte fits only while at most 56 bits are held. FFeedEnd stays set until the next
    // prime, so a marker or an unreadable window is not tried again.
    while (FAccBits <= 56 && !FFeedEnd) {
        uint64_t available = 0;
        const uint8_t* bytes = FStream->cachedBytes(FFeedPos, available);
        if (!bytes) {
            FFeedEnd = true;
            return;
        }
        while (FAccBits <= 56 && available != 0) {
            const uint8_t byte = *bytes;
            bool stuffed = false;
            if (byte == 0xFF) {
                if (available >= 2) {
                    if (bytes[1] != 0) {
                        FFeedEnd = true;
                        return;
                    }
                } else {
                    uint64_t more = 0;
                    const uint8_t* next = FStream->cachedBytes(FFeedPos + 1, more);
                    if (!next || *next != 0) {
                        FFeedEnd = true;
                        return;
                    }
                    available = 0; // the window moved: take it again
                }
                stuffed = true;
            }
            // Counted from the cursor's byte, not from the first bit held: offset 3 with 21 bits
            // held gives index 3. consume reads the mask to move FPos by 2 instead of 1 over a
            // stored FF 00.
            const uint32_t index = (FBitOffset + FAccBits) >> 3;
            FAcc |= uint64_t(byte) << (56 - FAccBits);
            FAccBits += 8;
            if (stuffed) {
                FStuffMask |= 1u << index;
                FFeedPos += 2;
                if (available >= 2) {
                    bytes += 2;
                    available -= 2;
                }
            } else {
                FFeedPos += 1;
                ++bytes;
                --available;
            }
        }
    }
}
