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
    describe(jpeg, FInfo);

    if (jpeg.exifOffset() != 0) {
        // Marker, length, "Exif" and two zero bytes come before the TIFF header.
        TiffParser reader(*this, jpeg.exifOffset() + 10);
        if (reader.parse() != psFailed) {
            FInfo.setFileType(ftExifJPEG);
            transferExifMetadata(*reader.file(), reader, FInfo);
        }
    }
    if (jpeg.mpfOffset() != 0) {
        // Marker, length, "MPF" and a zero byte come before the MP header.
        TiffParser reader(*this, jpeg.mpfOffset() + 8);
        if (reader.parse() != psFailed) {
            const TiffTag* images = reader.file()->findTag(MPNumberOfImages, true);
            uint32_t count = 0;
            if (images && images->readInlineValue(count) && count > 1)
                FInfo.setFileType(ftMPO);
        }
    }
    return true;
}

bool FileTypeJPEG::describe(const JPEGParser& jpeg, FileInfo& info)
{
    info.setEstimatedFileSize(jpeg.fileSize());
    info.setByteOrder(boMSB);
    if (jpeg.width() != 0)
        info.setWidth(jpeg.width());
    if (jpeg.height() != 0)
        info.setHeight(jpeg.height());
    if (jpeg.bitsPerPixel() != 0)
        info.setBitsPerPixel(jpeg.bitsPerPixel());
    // The type the Exif or MPF segment does not decide.
    info.setFileType(jpeg.jfifOffset() != 0 ? ftJFIFJPEG : ftGenericJPEG);
    return jpeg.exifOffset() == 0 && jpeg.mpfOffset() == 0;
}
