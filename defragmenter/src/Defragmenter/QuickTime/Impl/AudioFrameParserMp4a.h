// ContentRecognition::QuickTime::AudioFrameParserMp4a: frames of AAC audio: the first audio element of a raw data block, after any fill and data stream elements.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParser.h"

namespace ContentRecognition::QuickTime {

class AudioFrameParserMp4a : public AudioFrameParser {
public:
    using AudioFrameParser::AudioFrameParser;

    bool examineFrame(const FrameInfo& frame, uint32_t* score) override;
};

} // namespace ContentRecognition::QuickTime
