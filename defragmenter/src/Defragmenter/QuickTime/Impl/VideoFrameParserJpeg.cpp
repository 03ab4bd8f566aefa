// ContentRecognition::QuickTime::VideoFrameParserJpeg.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserJpeg.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition::QuickTime;

// Accepts a frame of at least 16 readable bytes that starts with FF D8 FF, the JPEG start marker
// and the first byte of the next marker.
bool VideoFrameParserJpeg::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 16)
        return false;
    const uint8_t* bytes = FSource->data(frame.OffsetInSource, 16);
    if (!bytes || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
        return false;
    // A rejected frame leaves the caller's score unchanged.
    if (score)
        *score = 3;
    return true;
}
