// FileInf::FileTypeNikonNDF: NDF identification.
#include "fileinf/src/FileTypeNikonNDF.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/TiffParser.h"

#include <cstring>

using namespace FileInf;

// Checks for the Exif mark, reads the TIFF structure behind it for the metadata, then parses the
// JPEG data that follow.
bool FileTypeNikonNDF::identify()
{
    if (std::memcmp(requireData(6, 4), "Exif", 4) != 0)
        return false;
    // The mark at 6 takes six bytes with its two padding bytes, so the TIFF header starts at 12.
    TiffParser reader(*this, 12);
    if (reader.parse() == psFailed)
        return false;
    FInfo.setFileType(ftNDF);
    transferExifMetadata(*reader.file(), reader, FInfo);

    // The JPEG data begin with the first marker after the SOI, right behind the Exif block.
    const uint64_t jpegStart = uint64_t(requireUInt16BE(4)) + 4;
    JPEGParser jpeg(*this, jpegStart, size());
    // The parser starts behind the SOI marker, so it must not demand one.
    jpeg.disableSOICheck();
    if (jpeg.parse(7) == psFailed)
        return false;
    // Set after the Exif transfer, so nonzero values from the picture itself have the last word.
    if (jpeg.bitsPerPixel() != 0)
        FInfo.setBitsPerPixel(jpeg.bitsPerPixel());
    if (jpeg.width() != 0)
        FInfo.setWidth(jpeg.width());
    if (jpeg.height() != 0)
        FInfo.setHeight(jpeg.height());
    return true;
}
