// FileInf::FileTypeBitmap: Windows bitmaps.
#include "fileinf/src/FileTypeBitmap.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <cstdint>

using namespace FileInf;

namespace {
// Reads the 14-byte file header and the header behind it, whose own size field selects the layout
// to decode. Both rejections come before the first setter, so a file declined there leaves FInfo
// as it was.
constexpr uint64_t InfoHeaderOffset = 14;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
} // namespace

bool FileTypeBitmap::identify()
{
    const uint8_t second = requireUInt8(1);
    const uint8_t* fileHeader = requireBytes<14>(0);
    // The two reserved words of the file header must be zero, which weeds out files that merely
    // begin with the same letters.
    if (Utils::readLittleEndian16(fileHeader + 6) != 0 || Utils::readLittleEndian16(fileHeader + 8) != 0)
        return false;

    const uint32_t headerSize = requireUInt32LE(InfoHeaderOffset);
    // The core header stores width and height as 16-bit numbers and has no resolution fields, so
    // those elements stay absent.
    if (headerSize == CoreHeaderSize) {
        const uint8_t* core = requireBytes<CoreHeaderSize>(InfoHeaderOffset);
        FInfo.setWidth(Utils::readLittleEndian16(core + 4));
        FInfo.setHeight(Utils::readLittleEndian16(core + 6));
        FInfo.setBitsPerPixel(Utils::readLittleEndian16(core + 10));
    } else if (headerSize == InfoHeaderSize || headerSize == 52 || headerSize == 56 || headerSize == 108
        || headerSize == 124) {
        // The colour-mask and version 4 and 5 headers begin like the 40-byte one.
        const uint8_t* info = requireData(InfoHeaderOffset, headerSize);
        FInfo.setWidth(Utils::readLittleEndian32(info + 4));
        // A negative height marks rows stored top-down; 64 bits keep the magnitude of the
        // most negative value.
        const int64_t height = int32_t(Utils::readLittleEndian32(info + 8));
        // A height of -480 is recorded as 480; the row order itself is not kept.
        FInfo.setHeight(uint32_t(height < 0 ? -height : height));
        FInfo.setBitsPerPixel(Utils::readLittleEndian16(info + 14));
        FInfo.setHorizontalPixelsPerMeter(Utils::readLittleEndian32(info + 24));
        FInfo.setVerticalPixelsPerMeter(Utils::readLittleEndian32(info + 28));
    } else {
        return false;
    }
    // The second byte alone separates the two types; the first is not examined here.
    FInfo.setFileType(second == 'R' ? ftBMPRaw : ftBMP);
    FInfo.setByteOrder(boLSB);
    return true;
}
