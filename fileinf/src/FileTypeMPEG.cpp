// FileInf::FileTypeMPEG.
#include "fileinf/src/FileTypeMPEG.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/MPEGPSParser.h"

using namespace FileInf;

// Lets the program-stream parser walk the data and moves the results into the record, which stays
// untouched when the walk fails. Values that the parser left at zero are skipped, and the total
// bit rate can be set twice, the later value winning.
bool FileTypeMPEG::identify()
{
    MPEGPSParser parser(*this);
    // The whole stream is walked: its length is known only from the last packet's time.
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;

    FInfo.setFileType(parser.fileType());
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    if (parser.bitRate() != 0)
        FInfo.setBitRate(parser.bitRate());
    if (parser.videoStreams() != 0)
        FInfo.setVideoChannels(parser.videoStreams());
    if (parser.audioStreams() != 0)
        FInfo.setAudioChannels(parser.audioStreams());
    if (parser.framesPerSecond() > 0)
        FInfo.setVideoFramesPerSecond(parser.framesPerSecond());
    if (parser.videoBitRate() != 0)
        FInfo.setVideoBitRate(uint32_t(parser.videoBitRate()));
    if (parser.audioFrequency() > 1)
        FInfo.setAudioFrequency(parser.audioFrequency());
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.duration() > 0)
        FInfo.setDuration(parser.duration());
    // When both rates are known their sum replaces the total set above: 1150000 for video and
    // 224000 for audio give 1374000. If either is 0, the parser's own total stays.
    if (parser.videoBitRate() != 0 && parser.audioBitRate() != 0)
        FInfo.setBitRate(uint32_t(parser.videoBitRate()) + parser.audioBitRate());
    return true;
}
