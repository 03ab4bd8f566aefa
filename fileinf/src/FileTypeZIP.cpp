// FileInf::FileTypeZIP.
#include "fileinf/src/FileTypeZIP.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/ZIPParser.h"

using namespace FileInf;

bool FileTypeZIP::identify()
{
    ZIPParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;

    if (parser.compressedSize() != 0)
        FInfo.setCompressedSize(parser.compressedSize());
    if (parser.uncompressedSize() != 0)
        FInfo.setUncompressedSize(parser.uncompressedSize());
    if (parser.fileCount() != 0)
        FInfo.setFileCount(parser.fileCount());
    FInfo.setDirectoryCount(parser.directoryCount());
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setEncrypted(parser.encrypted());
    FInfo.setFileType(parser.fileType());
    return true;
}
