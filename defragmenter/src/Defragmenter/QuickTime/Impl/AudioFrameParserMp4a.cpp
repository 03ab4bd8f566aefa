// ContentRecognition::QuickTime::AudioFrameParserMp4a.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParserMp4a.h"

#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition::QuickTime;

namespace {

// Most significant bit first; a read past the end answers 0 and does not move.
class BitReader {
public:
    BitReader(const uint8_t* bytes, uint32_t count)
        : FBytes(bytes)
        , FBitCount(uint64_t(count) * 8)
    {
    }

    uint32_t read(uint32_t bits)
    {
        if (bits > FBitCount - FPosition)
            return 0;
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits; ++i)
            value = value << 1 | peek(FPosition + i);
        FPosition += bits;
        return value;
    }
    /// False, not moving, when fewer bits remain.
    bool skip(uint64_t bits)
    {
        if (bits > FBitCount - FPosition)
            return false;
        FPosition += bits;
        return true;
    }
    bool alignToByte() { return skip((8 - FPosition % 8) % 8); }
    uint64_t remaining() const { return FBitCount - FPosition; }
    uint32_t peek(uint64_t position) const { return FBytes[position / 8] >> (7 - position % 8) & 1; }
    uint64_t position() const { return FPosition; }
    uint64_t bitCount() const { return FBitCount; }

private:
    const uint8_t* FBytes;
    uint64_t FBitCount;
    uint64_t FPosition = 0;
};

} // namespace

namespace {

// Syntactic elements of a raw data block (ISO/IEC 14496-3, id_syn_ele).
constexpr uint32_t IdSce = 0;
constexpr uint32_t IdCpe = 1;
constexpr uint32_t IdDse = 4;
constexpr uint32_t IdFil = 6;
// The frame bytes read: a fill element holds at most 269 bytes, a data stream element 510.
constexpr uint64_t MaxRead = 1024;
constexpr uint32_t MaxLeadingElements = 8;

/// Skips a data stream element or a fill element after its id; false when it runs past the
/// bytes read.
bool skipElement(BitReader& reader, uint32_t elementId)
{
    if (elementId == IdFil) {
        if (reader.remaining() < 4)
            return false;
        uint32_t count = reader.read(4);
        if (count == 15) {
            if (reader.remaining() < 8)
                return false;
            count += reader.read(8) - 1;
        }
        return reader.skip(uint64_t(count) * 8);
    }
    if (reader.remaining() < 13)
        return false;
    reader.read(4); // element_instance_tag
    const bool aligned = reader.read(1) != 0;
    uint32_t count = reader.read(8);
    if (count == 255) {
        if (reader.remaining() < 8)
            return false;
        count += reader.read(8);
    }
    if (aligned && !reader.alignToByte())
        return false;
    return reader.skip(uint64_t(count) * 8);
}

} // namespace

bool AudioFrameParserMp4a::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 4)
        return false;
    // The frame's own bytes: a frame that ends the source is checked like any other, one that
    // runs past it is none.
    const uint64_t sourceSize = FSource->size();
    if (frame.OffsetInSource > sourceSize || frame.Size > sourceSize - frame.OffsetInSource)
        return false;
    const uint32_t length = uint32_t(std::min(uint64_t(frame.Size), MaxRead));
    const uint8_t* bytes = FSource->data(frame.OffsetInSource, length);
    if (!bytes)
        return false;
    BitReader reader(bytes, length);
    // Fill and data stream elements may come first (ffmpeg's encoder writes its name into a
    // fill element every 256 frames); the first audio element follows them.
    uint32_t elementId = reader.read(3);
    for (uint32_t leading = 0; elementId == IdFil || elementId == IdDse; ++leading) {
        if (leading == MaxLeadingElements || !skipElement(reader, elementId) || reader.remaining() < 3)
            return false;
        elementId = reader.read(3);
    }
    // A single channel element or a channel pair (not in a mono track), instance 0, whose
    // ics_info begins with its reserved bit 0: after the global gain of the first channel,
    // or, for a channel pair, after common_window when that is set.
    if (reader.remaining() < 4)
        return false;
    const uint32_t instanceTag = reader.read(4);
    if (instanceTag != 0 || elementId > IdCpe || (elementId == IdCpe && FDescription.ChannelCount == 1))
        return false;
    if (elementId == IdSce || reader.read(1) == 0) {
        if (!reader.skip(8))
            return false;
    }
    if (reader.remaining() < 1 || reader.read(1) != 0)
        return false;
    if (score)
        *score = 1;
    return true;
}
