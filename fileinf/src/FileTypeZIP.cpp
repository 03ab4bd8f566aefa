// FileInf::FileTypeZIP.
#include "fileinf/src/FileTypeZIP.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/ZIPParser.h"

using namespace FileInf;

// Walks the archive and leaves the record to describe, so both routes to a ZIP result fill the
// same fields.
bool FileTypeZIP::identify()
{
    ZIPParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    describe(parser, FInfo);
    return true;
}

// Sizes and file count are skipped when 0, but the directory count is always written: three files
// without directories give 3 and 0.
void FileTypeZIP::describe(const ZIPParser& parser, FileInfo& info)
{
    if (parser.compressedSize() != 0)
        info.setCompressedSize(parser.compressedSize());
    if (parser.uncompressedSize() != 0)
        info.setUncompressedSize(parser.uncompressedSize());
    if (parser.fileCount() != 0)
        info.setFileCount(parser.fileCount());
    info.setDirectoryCount(parser.directoryCount());
    info.setEstimatedFileSize(parser.fileSize());
    info.setEncrypted(parser.encrypted());
    info.setFileType(parser.fileType());
}
