// ContentRecognition::QuickTime::FrameParser and the parser factories.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameParser.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParserMp4a.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserAvc1.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserJpeg.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <cstdio>

using namespace ContentRecognition::QuickTime;

// Picks a parser for a sample format and gives all parsers their common binding and dump. A
// factory's result knows only its data source until bind() names the file, track and description
// it serves. The factories answer null for formats without a parser, so callers must test the
// pointer before binding.
void FrameInfo::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("OffsetInSource", OffsetInSource);
    dumper.member("Size", Size);
    dumper.member("FrameIndexInFile", FrameIndexInFile);
    dumper.member("FrameIndexInTrack", FrameIndexInTrack);
    dumper.member("FrameIndexInTrackAndDescription", FrameIndexInTrackAndDescription);
}

FrameParser::~FrameParser() = default;

void FrameParser::bind(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex, uint32_t descriptionIndex)
{
    // Takes shared ownership, so the file lives at least as long as this binding; a second call
    // replaces all three values.
    FFile = file;
    FTrackIndex = trackIndex;
    FDescriptionIndex = descriptionIndex;
}

void FrameParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    // Only the file's address is dumped, not its contents; snprintf would cut the text to the 32
    // bytes of the buffer.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(FFile.get()));
    dumper.member("FFile", std::string_view(address));
    dumper.member("FTrackIndex", FTrackIndex);
    dumper.member("FDescriptionIndex", FDescriptionIndex);
}

std::shared_ptr<FrameParser> ContentRecognition::QuickTime::createVideoFrameParser(
    Utils::DataView* source, EVideoFormat format)
{
    switch (format) {
    case vfAvc1:
        return std::make_shared<VideoFrameParserAvc1>(source);
    case vfJpeg:
        return std::make_shared<VideoFrameParserJpeg>(source);
    default:
        return nullptr;
    }
}

std::shared_ptr<FrameParser> ContentRecognition::QuickTime::createAudioFrameParser(
    Utils::DataView* source, EAudioFormat format)
{
    if (format == afMp4a)
        return std::make_shared<AudioFrameParserMp4a>(source);
    return nullptr;
}
