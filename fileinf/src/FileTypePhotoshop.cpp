// FileInf::FileTypePhotoshop: Photoshop documents and Sinar CaptureShop raw pictures.
#include "fileinf/src/FileTypePhotoshop.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"

#include <algorithm>
#include <cstdint>

using namespace FileInf;

namespace {

constexpr uint64_t HeaderSize = 26;
constexpr uint16_t CompressionRaw = 0;
constexpr uint16_t CompressionRunLength = 1;

// Where the image data of the pictures that Sinar's CaptureShop writes ends; nothing else tells
// them from Photoshop documents.
constexpr uint64_t SinarImageEnds[] = { 12582980, 33292868, 44390468 };

// How many row byte counts are read in one piece.
constexpr uint64_t CountsPerRead = 2048;

} // namespace

bool FileTypePhotoshop::identify()
{
    const uint8_t* header = requireBytes<HeaderSize>(0);
    const uint64_t channels = Utils::readBigEndian16(header + 12);
    const uint32_t height = Utils::readBigEndian32(header + 14);
    const uint32_t width = Utils::readBigEndian32(header + 18);
    const uint32_t depth = Utils::readBigEndian16(header + 22);

    // Past the colour-mode data, the image resources and the layer and mask information to the
    // compression of the image data.
    uint64_t p = HeaderSize;
    p += 4 + uint64_t(requireUInt32BE(p));
    p += 4 + uint64_t(requireUInt32BE(p));
    p += 4 + uint64_t(requireUInt32BE(p));
    const uint16_t compression = requireUInt16BE(p);
    p += 2;

    uint64_t imageEnd = p;
    if (compression == CompressionRaw) {
        // 128 bits: the product of four header fields can pass 64 bits.
        const unsigned __int128 bytes = (unsigned __int128)(depth / 8) * channels * height * width;
        imageEnd = bytes > ~uint64_t(0) - p ? ~uint64_t(0) : p + uint64_t(bytes);
    } else if (compression == CompressionRunLength) {
        // One 16-bit byte count per row and channel; a table that the file cannot hold is a
        // read outside the data, whatever its length.
        const uint64_t count = channels * height;
        if (count * 2 > size() || p > size() - count * 2)
            throw Utils::DataAccessError(p, uint32_t(std::min<uint64_t>(count * 2, UINT32_MAX)));
        uint64_t sum = 0;
        for (uint64_t i = 0; i < count;) {
            const uint64_t n = std::min(CountsPerRead, count - i);
            if (const uint8_t* counts = data(p + 2 * i, uint32_t(2 * n))) {
                for (uint64_t k = 0; k < n; ++k)
                    sum += Utils::readBigEndian16(counts + 2 * k);
            } else {
                // Not in one piece here: count by count.
                for (uint64_t k = 0; k < n; ++k)
                    sum += requireUInt16BE(p + 2 * (i + k));
            }
            i += n;
        }
        imageEnd = p + 2 * count + sum;
    }

    if (std::find(std::begin(SinarImageEnds), std::end(SinarImageEnds), imageEnd)
        != std::end(SinarImageEnds)) {
        FInfo.setFileType(ftCS1);
        FInfo.setDeviceBrand("Sinar");
    } else {
        FInfo.setFileType(ftPSD);
    }
    FInfo.setByteOrder(boMSB);
    FInfo.setWidth(width);
    FInfo.setHeight(height);
    FInfo.setBitsPerPixel(uint32_t(depth * channels));
    return true;
}
