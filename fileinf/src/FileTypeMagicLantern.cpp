// FileInf::FileTypeMagicLantern.
#include "fileinf/src/FileTypeMagicLantern.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/MLVParser.h"

using namespace FileInf;

// Copies the results of the MLV parser into the record once the parse has succeeded.
bool FileTypeMagicLantern::identify()
{
    MLVParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setFileType(parser.fileType());
    FInfo.setFileSize(parser.fileSize());
    // The duration is recorded only along with a frame rate; without a rate above 0 both fields
    // stay unset.
    if (parser.framesPerSecond() > 0) {
        FInfo.setVideoFramesPerSecond(parser.framesPerSecond());
        if (parser.duration() > 0)
            FInfo.setDuration(parser.duration());
    }
    if (!parser.cameraName().empty())
        FInfo.setDeviceModel(parser.cameraName());
    return true;
}
