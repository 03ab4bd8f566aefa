// FileInf::FileTypeRA.
#include "fileinf/src/FileTypeRA.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/RAParser.h"

using namespace FileInf;

// Parses the RealAudio header and copies type, size, audio format and texts into the record. Only
// the type is set unconditionally; zero numbers and empty texts leave their fields as they were,
// and a failed parse returns before anything is written.
bool FileTypeRA::identify()
{
    RAParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setFileType(parser.fileType());
    if (parser.fileSize() != 0)
        FInfo.setEstimatedFileSize(parser.fileSize());
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.sampleRate() != 0)
        FInfo.setAudioFrequency(parser.sampleRate());
    if (!parser.title().empty())
        FInfo.setTitle(parser.title());
    if (!parser.author().empty())
        FInfo.setAuthor(parser.author());
    if (!parser.copyright().empty())
        FInfo.setCopyright(parser.copyright());
    return true;
}
