// ContentRecognition::QuickTime::AudioFrameParserMp4a: frames of AAC audio: the first syntactic element of a raw data block.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParser.h"

namespace ContentRecognition::QuickTime {

class AudioFrameParserMp4a : public AudioFrameParser {
public:
    using AudioFrameParser::AudioFrameParser;

    bool examineFrame(const FrameInfo& frame, uint32_t* score) override;
};

} // namespace ContentRecognition::QuickTime
