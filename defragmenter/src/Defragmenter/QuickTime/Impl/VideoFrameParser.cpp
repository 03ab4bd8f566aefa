// ContentRecognition::QuickTime::VideoFrameParser.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParser.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition::QuickTime;

// Binds the parser through its base class, then keeps its own copy of the chosen video sample
// description, which the dump adds after the base members.
void VideoFrameParser::bind(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex, uint32_t descriptionIndex)
{
    FrameParser::bind(file, trackIndex, descriptionIndex);
    // An index missing from the map throws std::out_of_range, after the base is already bound.
    FDescription = file->track(trackIndex)->videoSampleDescriptions().at(descriptionIndex);
}

void VideoFrameParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    FrameParser::dumpMembers(dumper);
    dumper.member("FDescription", FDescription);
}
