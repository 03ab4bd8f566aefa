// ContentRecognition::QuickTime::VideoFrameParserAvc1: frames of H.264 video stored as length-prefixed NAL units (4-byte lengths).
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParser.h"

namespace ContentRecognition::QuickTime {

class VideoFrameParserAvc1 : public VideoFrameParser {
public:
    using VideoFrameParser::VideoFrameParser;

    bool examineFrame(const FrameInfo& frame, uint32_t* score) override;
};

} // namespace ContentRecognition::QuickTime
