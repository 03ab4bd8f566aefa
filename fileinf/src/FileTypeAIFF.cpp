// FileInf::FileTypeAIFF.
#include "fileinf/src/FileTypeAIFF.h"

#include "fileinf/src/AIFFParser.h"
#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Runs an AIFFParser over the file and copies its results into FInfo; a failed parse returns
// before the first setter. Because a setter marks its element present, zero numbers, empty texts
// and durations of 0.1 seconds or less are skipped and stay absent.
bool FileTypeAIFF::identify()
{
    AIFFParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.audioFrequency() != 0)
        FInfo.setAudioFrequency(parser.audioFrequency());
    if (!parser.author().empty())
        FInfo.setAuthor(parser.author());
    if (!parser.copyright().empty())
        FInfo.setCopyright(parser.copyright());
    FInfo.setFileType(parser.fileType());
    FInfo.setEstimatedFileSize(parser.fileSize());
    return true;
}
