// FileInf::FileTypeFujiRAF: RAF identification.
#include "fileinf/src/FileTypeFujiRAF.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/TiffParser.h"

using namespace FileInf;

namespace {
// Reads the picture size from a big-endian record directory, then takes metadata from the Exif
// data of the embedded JPEG. Header words at offsets 84 and 92 locate the JPEG and the directory.
// The JPEG must parse for the file to be accepted.
constexpr uint32_t MaxRecords = 512;
constexpr uint16_t PictureSizeRecord = 0x121;
} // namespace

bool FileTypeFujiRAF::identify()
{
    const uint64_t jpegOffset = requireUInt32BE(84);
    const uint64_t directory = requireUInt32BE(92);
    const uint32_t count = requireUInt32BE(directory);
    if (count > MaxRecords)
        return false;
    uint64_t record = directory + 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t tag = requireUInt16BE(record);
        const uint16_t length = requireUInt16BE(record + 2);
        if (tag == PictureSizeRecord) {
            FInfo.setHeight(requireUInt16BE(record + 4));
            FInfo.setWidth(requireUInt16BE(record + 6));
        }
        // The length leaves out the record's own 4-byte head: a length of 4 moves on by 8, and a
        // length of 0 still moves by 4.
        record += uint64_t(length) + 4;
    }

    JPEGParser jpeg(*this, jpegOffset, size());
    if (jpeg.parse(7) == psFailed)
        return false;
    FInfo.setFileType(ftRAF);
    // Missing Exif data is accepted, while Exif data that fails to parse declines the file.
    if (jpeg.exifOffset() == 0)
        return true;
    // Behind the APP1 marker, its length, "Exif" and two zero bytes.
    TiffParser reader(*this, jpegOffset + jpeg.exifOffset() + 10);
    if (reader.parse() == psFailed)
        return false;
    FInfo.setByteOrder(reader.byteOrder());
    transferExifMetadata(*reader.file(), reader, FInfo);
    return true;
}
