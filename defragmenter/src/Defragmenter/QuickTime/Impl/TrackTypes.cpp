// The value types of a track's description.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackTypes.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/TextFormat.h"

using namespace ContentRecognition::QuickTime;

// Turns the track's value types into readable text for a log dump. The three text functions look
// an enum value up in a table and fall back to the type name and number, so handler 6 gives
// "(EMediaTrackHandler) 6". The dump methods pass fields to the caller's dumper, using these
// functions for formats.
std::string ContentRecognition::QuickTime::mediaTrackHandlerText(EMediaTrackHandler handler)
{
    // Indexed by enum value: the order must match the enumerators, and a new one needs its name
    // here.
    static const char* const Names[] = { "UNKNOWN", "Video", "Sound", "Hint", "Null", "Generic" };
    if (handler < std::size(Names))
        return Names[handler];
    return "(EMediaTrackHandler) " + std::to_string(unsigned(handler));
}

std::string ContentRecognition::QuickTime::videoFormatText(EVideoFormat format)
{
    static const char* const Names[] = { "UNKNOWN", "AVC1", "JPEG" };
    if (format < std::size(Names))
        return Names[format];
    return "(EVideoFormat) " + std::to_string(unsigned(format));
}

std::string ContentRecognition::QuickTime::audioFormatText(EAudioFormat format)
{
    static const char* const Names[] = { "UNKNOWN", "MP4A", "TWOS", "SOWT" };
    if (format < std::size(Names))
        return Names[format];
    return "(EAudioFormat) " + std::to_string(unsigned(format));
}

void VideoSampleDescription::dumpMembers(Log::ObjectDumper& dumper) const
{
    // The length goes along because the name may contain zero bytes.
    dumper.member("CompressorName", Utils::escapeNonPrintable(CompressorName.data(), CompressorName.size()));
    dumper.member("Format", videoFormatText(Format));
}

void AudioSampleDescription::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("ChannelCount", ChannelCount);
    dumper.member("SampleSize", SampleSize);
    // Passed on unconverted: 44100 Hz appears as 2890137600, which is 44100 * 65536.
    dumper.member("SampleRate", SampleRate);
    dumper.member("Format", audioFormatText(Format));
}

void SampleChunkMapEntry::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SamplesPerChunk", SamplesPerChunk);
    dumper.member("SampleDescriptionIndex", SampleDescriptionIndex);
}

void SampleSizes::dumpMembers(Log::ObjectDumper& dumper) const
{
    // An empty vector means one size for all samples, so a table set with no sizes shows
    // FFixedSize 0.
    if (FDynamicSize.empty())
        dumper.member("FFixedSize", FFixedSize);
    else
        dumper.member("FDynamicSize", FDynamicSize);
}
