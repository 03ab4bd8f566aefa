// FileInf::FileTypeARJ.
#include "fileinf/src/FileTypeARJ.h"

#include "fileinf/src/ARJParser.h"
#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Lets an ARJParser read the file and transfers its totals to FInfo, touching the record only
// after the parse has not failed. Sizes and counts of zero stay absent, while estimated size,
// encryption flag and type are set unconditionally.
bool FileTypeARJ::identify()
{
    ARJParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;

    if (parser.compressedSize() != 0)
        FInfo.setCompressedSize(parser.compressedSize());
    if (parser.uncompressedSize() != 0)
        FInfo.setUncompressedSize(parser.uncompressedSize());
    if (parser.fileCount() != 0)
        FInfo.setFileCount(parser.fileCount());
    if (parser.directoryCount() != 0)
        FInfo.setDirectoryCount(parser.directoryCount());
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setEncrypted(parser.encrypted());
    FInfo.setFileType(ftARJ);
    return true;
}
