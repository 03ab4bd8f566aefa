// FileInf::FileTypeASF.
#include "fileinf/src/FileTypeASF.h"

#include "fileinf/src/ASFParser.h"
#include "fileinf/src/FileInfo.h"

#include <cstdint>

using namespace FileInf;

// Parses the file with ASFParser and carries each property over to FInfo, leaving zero or empty
// ones absent. The order matters in one place: the overall bit rate is set first from the parser
// and may later be replaced by the sum of the stream rates.
bool FileTypeASF::identify()
{
    ASFParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setFileType(parser.fileType());
    if (parser.fileSize() != 0)
        FInfo.setEstimatedFileSize(parser.fileSize());
    // Both or neither: a lone dimension is not recorded, and setting the second one also marks
    // Resolution.
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    if (parser.bitRate() != 0)
        FInfo.setBitRate(parser.bitRate());
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    // Times before one second past 1970 stand for a file without a creation date.
    if (parser.creationTime().value() >= 1000000)
        FInfo.setTimeStamp(parser.creationTime().toLocalString(true, false));
    if (parser.bitsPerPixel() != 0)
        FInfo.setBitsPerPixel(parser.bitsPerPixel());
    if (parser.videoStreams() != 0)
        FInfo.setVideoChannels(parser.videoStreams());
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.videoBitRate() != 0)
        FInfo.setVideoBitRate(parser.videoBitRate());
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.horizontalPixelsPerMeter() != 0)
        FInfo.setHorizontalPixelsPerMeter(parser.horizontalPixelsPerMeter());
    if (parser.verticalPixelsPerMeter() != 0)
        FInfo.setVerticalPixelsPerMeter(parser.verticalPixelsPerMeter());
    // Comes after the bitRate() copy so that the sum wins: 300000 video and 64000 audio give
    // 364000. If either rate is zero, the earlier value stands.
    if (parser.videoBitRate() != 0 && parser.audioBitRate() != 0) {
        // A sum that does not fit the element is no rate; the maximum bit rate stays.
        const uint64_t sum = uint64_t(parser.videoBitRate()) + parser.audioBitRate();
        // The test relies on the 64-bit addition; in 32 bits 4000000000 + 500000000 would wrap to
        // 205032704 and pass.
        if (sum <= UINT32_MAX)
            FInfo.setBitRate(uint32_t(sum));
    }
    if (!parser.author().empty())
        FInfo.setAuthor(parser.author());
    if (!parser.title().empty())
        FInfo.setTitle(parser.title());
    if (!parser.description().empty())
        FInfo.setDescription(parser.description());
    if (!parser.copyright().empty())
        FInfo.setCopyright(parser.copyright());
    return true;
}
