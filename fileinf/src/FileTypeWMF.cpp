// FileInf::FileTypeWMF: enhanced and placeable Windows metafiles.
#include "fileinf/src/FileTypeWMF.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/WMFParser.h"

using namespace FileInf;

// Runs WMFParser and copies type, size and dimensions from it once the parse has not failed.
bool FileTypeWMF::identify()
{
    WMFParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    // Both metafile formats are little-endian by definition, so the order is not asked of the
    // parser.
    FInfo.setByteOrder(boLSB);
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setWidth(parser.width());
    FInfo.setHeight(parser.height());
    FInfo.setFileType(parser.fileType());
    return true;
}
