// FileInf::FileTypeMP3.
#include "fileinf/src/FileTypeMP3.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/MP3Parser.h"

using namespace FileInf;

// Runs the MP3 parser over the file and copies its findings into the record. The file size is
// handed over before the walk starts, and a failed walk returns before the record is touched.
// Apart from the type, each value passes a check first, so a zero or an empty text leaves its
// field unset instead of overwriting it.
bool FileTypeMP3::identify()
{
    MP3Parser parser(*this);
    parser.setWholeFileSize(fileSize());
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;

    FInfo.setFileType(parser.fileType());
    // A size of 0 means that the walk gave none, so no estimate is recorded.
    if (parser.fileSize() != 0)
        FInfo.setEstimatedFileSize(parser.fileSize());
    // A tag's length where it gives one, else what the frames play.
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    else if (parser.streamDuration() > 0)
        FInfo.setDuration(parser.streamDuration());
    // Times before one second past 1970 stand for a tag without a date.
    if (parser.recordingTime().value() >= 1000000)
        FInfo.setTimeStamp(parser.recordingTime().toLocalString(true, false));
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.audioFrequency() != 0)
        FInfo.setAudioFrequency(parser.audioFrequency());
    if (!parser.title().empty())
        FInfo.setTitle(parser.title());
    if (!parser.artist().empty())
        FInfo.setArtist(parser.artist());
    if (!parser.album().empty())
        FInfo.setAlbum(parser.album());
    if (!parser.genre().empty())
        FInfo.setGenre(parser.genre());
    if (!parser.copyright().empty())
        FInfo.setCopyright(parser.copyright());
    if (!parser.originalFileName().empty())
        FInfo.setOriginalFileName(parser.originalFileName());
    // The number counts only together with a tag; 0 stands for a tag without a track number.
    if (parser.tag() && parser.trackNumber() > 0)
        FInfo.setTrackNumber(parser.trackNumber());
    return true;
}
