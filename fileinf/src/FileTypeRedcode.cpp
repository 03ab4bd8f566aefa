// FileInf::FileTypeRedcode.
#include "fileinf/src/FileTypeRedcode.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/R3DParser.h"

using namespace FileInf;

// Runs R3DParser over the file and, unless it fails, records the parser's type and its size
// through setFileSize, not as an estimate.
bool FileTypeRedcode::identify()
{
    R3DParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setFileType(parser.fileType());
    FInfo.setFileSize(parser.fileSize());
    return true;
}
