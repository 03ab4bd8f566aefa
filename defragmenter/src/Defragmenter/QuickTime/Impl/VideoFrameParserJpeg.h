// ContentRecognition::QuickTime::VideoFrameParserJpeg: frames of motion-JPEG video: every frame is a JPEG picture.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParser.h"

namespace ContentRecognition::QuickTime {

class VideoFrameParserJpeg : public VideoFrameParser {
public:
    using VideoFrameParser::VideoFrameParser;

    bool examineFrame(const FrameInfo& frame, uint32_t* score) override;
};

} // namespace ContentRecognition::QuickTime
