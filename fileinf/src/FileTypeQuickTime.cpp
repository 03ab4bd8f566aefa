// FileInf::FileTypeQuickTime.
#include "fileinf/src/FileTypeQuickTime.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/QTParserNew.h"

#include "foundation/src/Utils/Time.h"

using namespace FileInf;

// Walks the atoms with the parser in contiguous mode, which is switched on before the parse, and
// leaves the record to describe, so that a walk made elsewhere fills it in the same way.
bool FileTypeQuickTime::identify()
{
    QTParserNew parser(*this);
    parser.enableMode(QTParserNew::qmContiguous);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;

    describe(parser, fileSize(), FInfo);
    return true;
}

void FileTypeQuickTime::describe(const QTParserNew& parser, uint64_t fileSize, FileInfo& info)
{
    info.setFileType(parser.fileType());
    // Times before one second past 1970 stand for a movie header without a time.
    if (parser.creationTime() >= 1000000)
        info.setTimeStamp(Utils::Time(parser.creationTime()).toLocalString(true, false));
    if (parser.duration() > 0.1f)
        info.setDuration(parser.duration());
    // A size with one side missing is dropped as a whole.
    if (parser.width() != 0 && parser.height() != 0) {
        info.setWidth(parser.width());
        info.setHeight(parser.height());
    }
    if (parser.videoFramesPerSecond() > 0)
        info.setVideoFramesPerSecond(parser.videoFramesPerSecond());
    // The file's bits over its playing time, as players give a movie's rate.
    if (parser.duration() > 0.1f && fileSize != 0) {
        // A file of 10000000 bytes that plays 20 seconds gives 4000000 bits per second; the sum
        // includes headers as well as media data.
        const double rate = double(fileSize) * 8.0 / double(parser.duration());
        // Converting a double beyond the 32-bit range would be undefined, so such a rate is left
        // out.
        if (rate < double(UINT32_MAX))
            info.setBitRate(uint32_t(rate));
    }
    if (parser.audioChannels() != 0)
        info.setAudioChannels(parser.audioChannels());
    if (parser.audioSampleRate() != 0)
        info.setAudioFrequency(parser.audioSampleRate());
}
