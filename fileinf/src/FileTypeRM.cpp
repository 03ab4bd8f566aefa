// FileInf::FileTypeRM.
#include "fileinf/src/FileTypeRM.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/RMParser.h"

using namespace FileInf;

// Runs RMParser over the file and copies what it found into the FInfo record; a failed parse
// returns before any setter here is called. Only the type is written unconditionally: a zero
// number or an empty text counts as not stated and leaves its field alone.
bool FileTypeRM::identify()
{
    RMParser parser(*this);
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
    // A duration of 0.1 or less is treated like a missing one.
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    if (parser.bitRate() != 0)
        FInfo.setBitRate(parser.bitRate());
    // Width and height go in as a pair, so 320 by 0 sets neither.
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    if (parser.bitsPerPixel() != 0)
        FInfo.setBitsPerPixel(parser.bitsPerPixel());
    return true;
}
