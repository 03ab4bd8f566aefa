// ContentRecognition::QuickTime::VideoFrameParser: a frame parser that keeps its track's video
// sample description.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameParser.h"

namespace ContentRecognition::QuickTime {

class VideoFrameParser : public FrameParser {
public:
    using FrameParser::FrameParser;

    void bind(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex, uint32_t descriptionIndex) override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    VideoSampleDescription FDescription;
};

} // namespace ContentRecognition::QuickTime
