// ContentRecognition::QuickTime::AudioFrameParserMp4a.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParserMp4a.h"

#include "foundation/src/Utils/DataView.h"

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
    uint32_t peek(uint64_t position) const { return FBytes[position / 8] >> (7 - position % 8) & 1; }
    uint64_t position() const { return FPosition; }
    uint64_t bitCount() const { return FBitCount; }

private:
    const uint8_t* FBytes;
    uint64_t FBitCount;
    uint64_t FPosition = 0;
};

} // namespace

bool AudioFrameParserMp4a::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 4)
        return false;
    const uint8_t* bytes = FSource->data(frame.OffsetInSource, 16);
    if (!bytes)
        return false;
    BitReader reader(bytes, 16);
    const uint32_t elementId = reader.read(3);
    const uint32_t instanceTag = reader.read(4);
    // A single channel element (0) or a channel pair (1, not in a mono track), instance 0.
    if (instanceTag != 0 || elementId > 1 || (elementId == 1 && FDescription.ChannelCount == 1))
        return false;
    if (score)
        *score = 1;
    return true;
}
