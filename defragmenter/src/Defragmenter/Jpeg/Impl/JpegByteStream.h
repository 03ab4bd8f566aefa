// ContentRecognition::Jpeg::JpegByteStream: the bytes of one candidate JPEG file as JPEG values
// (data bytes with the stuffing undone, markers with their fill bytes skipped), read from the
// analyzer's view through a 16 KiB window. One view range can be left out, so that the bytes
// before and after it read as one stream; the gap search tries gap sizes that way.
#pragma once

#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::Jpeg {

class JpegByteStream {
public:
    /// "No value": past the end, or the stream ends inside a run of 0xFF bytes.
    static constexpr uint16_t NoValue = 0xFFFF;

    explicit JpegByteStream(Utils::DataView* view);

    void setVerbose(bool verbose) { FVerbose = verbose; }
    bool verbose() const { return FVerbose; }

    uint64_t position() const { return FPosition; }
    /// The view's byte count.
    uint64_t size() const { return FSize; }
    /// The stream's byte count: the view's less what is excluded.
    uint64_t streamSize() const { return FStreamSize; }
    /// A position beyond the end is logged and set all the same; reads there find nothing.
    void setPosition(uint64_t position);
    /// Moves within bytes already read (the bit reader's look-ahead); no check.
    void advanceTo(uint64_t position) { FPosition = position; }

    /// The JPEG value at position; advances position past it unless the answer is NoValue.
    uint16_t extractMarkerOrData(uint64_t& position) const;
    uint16_t readMarkerOrData() { return extractMarkerOrData(FPosition); }
    uint16_t peekMarkerOrData() const;
    uint16_t peekMarkerOrData(uint64_t position) const;

    /// The byte at the position is 0xFF, or cannot be read.
    bool isMarkerByte() const { return isMarkerByte(FPosition); }
    bool isMarkerByte(uint64_t position) const { return byteAt(position) == 0xFF; }
    /// The raw byte, 0xFF when it cannot be read.
    uint8_t byteAt(uint64_t position) const;
    bool readByte(uint8_t& byte);
    /// Raw bytes (no destuffing) from the position; false when they run past the end.
    bool consumeRawBytes(uint8_t* destination, uint32_t length);

    /// Leaves the view range [begin, begin + length) out of the stream; reset first to drop
    /// an earlier one.
    void excludeRange(uint64_t begin, uint64_t length);
    void reset();
    const Utils::ExtentSet& excludedRanges() const { return FExcludedRanges; }

    /// Loads the window holding the position.
    bool setupCache(uint64_t position) const;

    /// The cached bytes from position to the window's end, loading the window when needed;
    /// never throws. Null when the bytes cannot be had. For the bit reader's look-ahead.
    const uint8_t* cachedBytes(uint64_t position, uint64_t& available) const
    {
        if (position < FCacheBegin || position >= FCacheEnd) {
            if (!setupCacheQuietly(position))
                return nullptr;
        }
        available = FCacheEnd - position;
        return FCache.data() + (position - FCacheBegin);
    }

    /// The view range [begin, begin + length) holds one repeated byte value (read directly from
    /// the view, whatever is excluded); false when it cannot be read.
    bool isUniform(uint64_t begin, uint64_t length) const;

    /// "Position" in hexadecimal.
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    /// The byte at a stream position, or -1 when it cannot be read.
    int32_t rawByte(uint64_t position) const
    {
        if (position >= FCacheBegin && position < FCacheEnd)
            return FCache[position - FCacheBegin];
        if (!setupCache(position))
            return -1;
        return FCache[position - FCacheBegin];
    }
    bool setupCacheQuietly(uint64_t position) const;
    bool loadWindow(uint64_t position, bool mayThrow) const;
    void forget();

    Utils::DataView* FView; // not owned
    // A window starts at a multiple of half its size; one that cannot be read whole leaves its
    // bytes unreadable.
    uint32_t FWindowSize = 0x4000;
    // Where this much can be read from a window's start, it is held at once: the window then
    // moves (and copies) less often. A reader moving forward meets the same bytes as through
    // the windows it spans, each of which can be read.
    static constexpr uint32_t WideWindowSize = 0x10000;
    uint64_t FSize;
    // Beyond the readable bytes nothing can be read: positions there count as past the end
    // rather than as a run of unreadable bytes up to the view's end.
    uint64_t FStreamSize;
    uint64_t FPosition = 0;
    bool FVerbose = false;
    Utils::ExtentSet FExcludedRanges;
    Utils::ExtentSet FReadableRanges;
    // the last extraction: the value found at a position and how far it reached
    mutable uint64_t FMemoPosition = 0;
    mutable uint16_t FMemoValue = 0;
    mutable uint32_t FMemoStep = 0;
    mutable uint64_t FCacheBegin = 0;
    mutable uint64_t FCacheEnd = 0;
    mutable std::vector<uint8_t> FCache;
};

} // namespace ContentRecognition::Jpeg
