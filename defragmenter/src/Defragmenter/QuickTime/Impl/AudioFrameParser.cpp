// ContentRecognition::QuickTime::AudioFrameParser.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParser.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition::QuickTime;

// Binds a frame parser to a track and keeps a copy of the chosen audio sample description. The
// base class is bound first; derived parsers then read FDescription while they examine frames, so
// bind has to come before that.
void AudioFrameParser::bind(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex, uint32_t descriptionIndex)
{
    FrameParser::bind(file, trackIndex, descriptionIndex);
    FDescription = file->track(trackIndex)->audioSampleDescriptions().at(descriptionIndex);
}

void AudioFrameParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    FrameParser::dumpMembers(dumper);
    dumper.member("FDescription", FDescription);
}
