// FileInf::FileTypeICO: Windows icons and cursors.
#include "fileinf/src/FileTypeICO.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/ICOParser.h"

using namespace FileInf;

// Takes its results from ICOParser: a failed parse declines the file, and a zero width or height
// leaves both unset.
bool FileTypeICO::identify()
{
    ICOParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    FInfo.setFileType(parser.fileType());
    FInfo.setEstimatedFileSize(parser.fileSize());
    return true;
}
