// FileInf::FileTypeFLV.
#include "fileinf/src/FileTypeFLV.h"

#include "fileinf/src/FLVParser.h"
#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Runs FLVParser and copies what it gathered into the record. Numbers and dates that are zero or
// empty leave their fields unset, so an absent field means the parser had no value for it.
bool FileTypeFLV::identify()
{
    FLVParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    // Set only as a pair: 640 by 0 leaves both unset.
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    // Passed on without a test, since false is an answer here and not a missing value.
    FInfo.setEncrypted(parser.encrypted());
    if (parser.audioFrequency() != 0)
        FInfo.setAudioFrequency(parser.audioFrequency());
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.videoBitRate() != 0)
        FInfo.setVideoBitRate(parser.videoBitRate());
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    if (parser.framesPerSecond() != 0)
        FInfo.setVideoFramesPerSecond(parser.framesPerSecond());
    if (!parser.creationDate().empty())
        FInfo.setTimeStamp(parser.creationDate());
    FInfo.setFileType(parser.fileType());
    FInfo.setEstimatedFileSize(parser.fileSize());
    return true;
}
