// FileInf::FileTypeQuickTime.
#include "fileinf/src/FileTypeQuickTime.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/QTParserNew.h"

#include "foundation/src/Utils/Time.h"

using namespace FileInf;

bool FileTypeQuickTime::identify()
{
    QTParserNew parser(*this);
    parser.enableMode(QTParserNew::qmContiguous);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;

    FInfo.setFileType(parser.fileType());
    // Times before one second past 1970 stand for a movie header without a time.
    if (parser.creationTime() >= 1000000)
        FInfo.setTimeStamp(Utils::Time(parser.creationTime()).toLocalString(true, false));
    if (parser.duration() > 0.1f)
        FInfo.setDuration(parser.duration());
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    if (parser.videoFramesPerSecond() > 0)
        FInfo.setVideoFramesPerSecond(parser.videoFramesPerSecond());
    // The file's bits over its playing time, as players give a movie's rate.
    if (parser.duration() > 0.1f && fileSize() != 0) {
        const double rate = double(fileSize()) * 8.0 / double(parser.duration());
        if (rate < double(UINT32_MAX))
            FInfo.setBitRate(uint32_t(rate));
    }
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.audioSampleRate() != 0)
        FInfo.setAudioFrequency(parser.audioSampleRate());
    return true;
}
