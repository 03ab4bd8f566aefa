// FileInf::FileTypeTIFF: TIFF and raw-on-TIFF identification.
#include "fileinf/src/FileTypeTIFF.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/TiffAnalyzer.h"
#include "fileinf/src/TiffParser.h"

using namespace FileInf;

// Parses with TiffParser, then has TiffAnalyzer judge the result; either one can decline the file.
// Type and size come from the analyzer, while byte order and Exif data come from the parsed file
// itself.
bool FileTypeTIFF::identify()
{
    TiffParser reader(*this, 0);
    if (reader.parse() == psFailed)
        return false;
    const TiffAnalyzer analyzer(reader);
    if (!analyzer.isValid())
        return false;
    FInfo.setFileType(analyzer.fileType());
    FInfo.setByteOrder(reader.file()->FByteOrder);
    FInfo.setEstimatedFileSize(analyzer.fileSize());
    transferExifMetadata(*reader.file(), reader, FInfo);
    return true;
}
