// FileInf::FileTypeDSS.
#include "fileinf/src/FileTypeDSS.h"

#include "fileinf/src/DSSParser.h"
#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Lets DSSParser walk the recording and copies its results into the record, leaving out values too
// small to mean anything.
bool FileTypeDSS::identify()
{
    DSSParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    // A duration of 0.1 or less is left unset, so the record shows none rather than a near-zero
    // one.
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    // Times before one second past 1970 stand for a header without a time.
    if (parser.recordingTime().value() >= 1000000)
        FInfo.setTimeStamp(parser.recordingTime().toUTCString(false));
    FInfo.setFileType(parser.fileType());
    FInfo.setEstimatedFileSize(parser.fileSize());
    return true;
}
