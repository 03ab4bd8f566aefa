// FileInf::FileTypeJPEG: JPEG identification.
#include "fileinf/src/FileTypeJPEG.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Utils/DataViewRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstring>

using namespace FileInf;

namespace {
constexpr uint16_t MPNumberOfImages = 0xB001;
}

bool FileTypeJPEG::identify()
{
    JPEGParser jpeg(*this, 0, size());
    if (jpeg.parse(7) == psFailed)
        return false;
    describe(jpeg);
    return true;
}

void FileTypeJPEG::describe(const JPEGParser& jpeg)
{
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
}

std::unique_ptr<FileInfo> FileTypeJPEG::identifyAsWalked(
    Utils::DataView& view, uint64_t size, const JPEGParser& walk)
{
    // Up to the walk's end the copy holds the same bytes; after it, whatever it holds, its walk
    // finds no picture following where this one found none.
    if (walk.fileSize() == 0 || walk.fileSize() > size || size < HeadLength || size > view.size())
        return nullptr;
    try {
        const uint8_t* head = view.data(0, HeadLength);
        const FileTypeDescriptor* first = head ? firstCandidate(head) : nullptr;
        if (!first || std::strcmp(first->FName, "FileTypeJPEG") != 0)
            return nullptr;
        auto info = std::make_unique<FileInfo>();
        if (walk.exifOffset() == 0 && walk.mpfOffset() == 0) {
            // Nothing is read after the walk.
            FileTypeJPEG(view, size, *info).describe(walk);
            return info;
        }
        // The segments' data are read through the view a copy is identified through: its size,
        // its zeros after the last byte and the reads it refuses decide where a directory that
        // points outside the picture leads, as they do for the copy.
        Utils::DataViewRandomAccessStream stream(view, 0, size);
        Utils::RandomAccessStreamDataView copy(&stream);
        FileTypeJPEG(copy, size, *info).describe(walk);
        if (stream.readFailed())
            return nullptr;
        return info;
    } catch (...) {
        // As identification, which declines the handler then.
        return nullptr;
    }
}
