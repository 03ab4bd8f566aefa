// FileInf::FileTypeAMR.
#include "fileinf/src/FileTypeAMR.h"

#include "fileinf/src/AMRParser.h"
#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Copies the results of an AMRParser run into FInfo; psFailed is the one state that declines the
// file. A zero bit rate or a duration of 0.1 seconds or less stays absent.
bool FileTypeAMR::identify()
{
    AMRParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    FInfo.setFileType(ftAMR);
    FInfo.setEstimatedFileSize(parser.fileSize());
    return true;
}
