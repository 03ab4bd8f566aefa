// FileInf::FileTypeMXF.
#include "fileinf/src/FileTypeMXF.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/MXFParser.h"

using namespace FileInf;

// Takes type and size from the MXF parser; a size of 0 leaves the estimate unset, and a failed
// parse leaves the record untouched.
bool FileTypeMXF::identify()
{
    MXFParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setFileType(parser.fileType());
    if (parser.fileSize() != 0)
        FInfo.setEstimatedFileSize(parser.fileSize());
    return true;
}
