// FileInf::FileTypeJPEG: JPEG identification.
#include "fileinf/src/FileTypeJPEG.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/src/TiffTag.h"

using namespace FileInf;

namespace {
constexpr uint16_t MPNumberOfImages = 0xB001;
}

bool FileTypeJPEG::identify()
{
    JPEGParser jpeg(*this, 0, size());
    if (jpeg.parse(7) == psFailed)
        return false;
    FInfo.setEstimatedFileSize(jpeg.fileSize());
    FInfo.setByteOrder(boMSB);
    if (jpeg.width() != 0)
        FInfo.setWidth(jpeg.width());
    if (jpeg.height() != 0)
        FInfo.setHeight(jpeg.height());
    if (jpeg.bitsPerPixel() != 0)
        FInfo.setBitsPerPixel(jpeg.bitsPerPixel());

    bool typed = false;
    if (jpeg.exifOffset() != 0) {
        // Marker, length, "Exif" and two zero bytes come before the TIFF header.
        TiffParser reader(*this, jpeg.exifOffset() + 10);
        if (reader.parse() != psFailed) {
            FInfo.setFileType(ftExifJPEG);
            typed = true;
            transferExifMetadata(*reader.file(), reader, FInfo);
        }
    }
    if (jpeg.mpfOffset() != 0) {
        // Marker, length, "MPF" and a zero byte come before the MP header.
        TiffParser reader(*this, jpeg.mpfOffset() + 8);
        if (reader.parse() != psFailed) {
            const TiffTag* images = reader.file()->findTag(MPNumberOfImages, true);
            uint32_t count = 0;
            if (images && images->readInlineValue(count) && count > 1) {
                FInfo.setFileType(ftMPO);
                typed = true;
            }
        }
    }
    if (!typed)
        FInfo.setFileType(jpeg.jfifOffset() != 0 ? ftJFIFJPEG : ftGenericJPEG);
    return true;
}
