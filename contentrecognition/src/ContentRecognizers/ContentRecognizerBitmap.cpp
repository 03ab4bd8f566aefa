// ContentRecognition::ContentRecognizerBitmap.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerBitmap.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition;

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t V5HeaderSize = 124;
constexpr uint32_t CompressionNone = 0;
constexpr uint32_t CompressionBitFields = 3;
constexpr uint32_t CompressionAlphaBitFields = 6;
// The colour-space type of a 124-byte header whose profile is stored in the file ("MBED").
constexpr uint32_t ProfileEmbedded = 0x4D424544;
constexpr uint32_t IccHeaderSize = 128;

bool isKnownBitCount(uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24;
}

/// The information headers whose first 40 bytes are laid out alike: the 40-byte one, the
/// 52- and 56-byte ones with colour masks, and the 108- and 124-byte ones (versions 4 and 5).
bool isInfoHeaderSize(uint32_t size)
{
    return size == InfoHeaderSize || size == 52 || size == 56 || size == 108 || size == V5HeaderSize;
}

/// Uncompressed pixels: plain, or laid out by colour masks (16 and 32 bits, some writers 24).
bool isUncompressed(uint32_t compression, uint16_t bitCount)
{
    if (compression == CompressionNone)
        return true;
    return (compression == CompressionBitFields || compression == CompressionAlphaBitFields)
        && bitCount >= 16;
}

} // namespace

ErrorCodes::EResult ContentRecognizerBitmap::doAnalyze()
{
    const uint8_t* fileHeader = FView->requireBytes<FileHeaderSize>(0);
    if (Utils::readLittleEndian16(fileHeader + 6) != 0 || Utils::readLittleEndian16(fileHeader + 8) != 0)
        return ErrorCodes::resOK;
    const uint32_t fileSize = Utils::readLittleEndian32(fileHeader + 2);
    const uint32_t dataOffset = Utils::readLittleEndian32(fileHeader + 10);
    const FileInf::EFileType type = fileHeader[1] == 'R' ? FileInf::ftBMPRaw : FileInf::ftBMP;
    if (fileSize != 0 && dataOffset >= fileSize)
        return ErrorCodes::resOK;

    int64_t width = 0;
    int64_t height = 0;
    uint16_t bitCount = 0;
    uint64_t profileStart = 0;
    uint64_t profileSize = 0;
    const uint32_t infoSize = FView->requireUInt32LE(FileHeaderSize);
    if (infoSize == CoreHeaderSize) {
        const uint8_t* core = FView->requireBytes<CoreHeaderSize>(FileHeaderSize);
        if (Utils::readLittleEndian16(core + 8) != 1)
            return ErrorCodes::resOK;
        bitCount = Utils::readLittleEndian16(core + 10);
        width = int16_t(Utils::readLittleEndian16(core + 4));
        height = int16_t(Utils::readLittleEndian16(core + 6));
    } else if (isInfoHeaderSize(infoSize)) {
        const uint8_t* info = FView->requireData(FileHeaderSize, infoSize);
        bitCount = Utils::readLittleEndian16(info + 14);
        if (Utils::readLittleEndian16(info + 12) != 1
            || !isUncompressed(Utils::readLittleEndian32(info + 16), bitCount))
            return ErrorCodes::resOK;
        width = int32_t(Utils::readLittleEndian32(info + 4));
        height = int32_t(Utils::readLittleEndian32(info + 8));
        if (infoSize == V5HeaderSize && Utils::readLittleEndian32(info + 56) == ProfileEmbedded) {
            profileStart = FileHeaderSize + uint64_t(Utils::readLittleEndian32(info + 112));
            profileSize = Utils::readLittleEndian32(info + 116);
        }
    } else {
        return ErrorCodes::resOK;
    }
    if (!(isKnownBitCount(bitCount) || (bitCount == 32 && infoSize != CoreHeaderSize)) || width < 0)
        return ErrorCodes::resOK;

    // A negative height marks rows stored top-down: the same rows, so the same size. Every
    // term fits 64 bits (width and height below 2^31, a row below 2^34 bytes).
    const uint64_t rowBytes = ((uint64_t(bitCount) * uint64_t(width) + 31) >> 3) & ~uint64_t(3);
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    uint64_t size = uint64_t(dataOffset) + rows * rowBytes;
    // A version 5 header may place its colour profile after the pixels; the file ends with it.
    if (profileSize >= IccHeaderSize && profileStart + profileSize > size && isColourProfile(profileStart))
        size = profileStart + profileSize;
    addResult(type, size);
    return ErrorCodes::resOK;
}

bool ContentRecognizerBitmap::isColourProfile(uint64_t offset)
{
    // An ICC profile has its signature "acsp" at 36.
    const uint8_t* header = FView->data(offset, 40);
    return header && std::memcmp(header + 36, "acsp", 4) == 0;
}
