// FileInf::FileTypeOLEStream.
#include "fileinf/src/FileTypeOLEStream.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/OLEStreamParser.h"

using namespace FileInf;

// Has the compound-file parser determine type and size, and writes both to the record only if the
// parse did not fail.
bool FileTypeOLEStream::identify()
{
    OLEStreamParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setFileType(parser.fileType());
    return true;
}
