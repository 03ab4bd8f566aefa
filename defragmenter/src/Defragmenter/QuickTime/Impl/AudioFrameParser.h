// ContentRecognition::QuickTime::AudioFrameParser: a frame parser that keeps its track's audio
// sample description.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameParser.h"

namespace ContentRecognition::QuickTime {

class AudioFrameParser : public FrameParser {
public:
    using FrameParser::FrameParser;

    void bind(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex, uint32_t descriptionIndex) override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    AudioSampleDescription FDescription;
};

} // namespace ContentRecognition::QuickTime
