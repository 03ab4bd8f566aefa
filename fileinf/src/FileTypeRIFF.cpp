// FileInf::FileTypeRIFF.
#include "fileinf/src/FileTypeRIFF.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/RIFFParser.h"

using namespace FileInf;

// Parses the RIFF chunks and turns the results into record fields. Type and estimated size are set
// after every successful parse, the remaining values only when the parser found something usable,
// so a sound file gets no picture size.
bool FileTypeRIFF::identify()
{
    RIFFParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setFileType(parser.fileType());
    FInfo.setEstimatedFileSize(parser.fileSize());
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    if (parser.bitRate() != 0)
        FInfo.setBitRate(parser.bitRate());
    if (parser.audioChannels() != 0)
        FInfo.setAudioChannels(parser.audioChannels());
    if (parser.framesPerSecond() > 0)
        FInfo.setVideoFramesPerSecond(parser.framesPerSecond());
    // A frequency of 1 is treated like 0, as no usable value.
    if (parser.audioFrequency() > 1)
        FInfo.setAudioFrequency(parser.audioFrequency());
    if (parser.audioBitRate() != 0)
        FInfo.setAudioBitRate(parser.audioBitRate());
    if (parser.duration() > 0)
        FInfo.setDuration(parser.duration());
    return true;
}
