// ContentRecognition::ContentRecognizerBitmap.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerBitmap.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;

bool isKnownBitCount(uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24;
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
    const uint32_t infoSize = FView->requireUInt32LE(FileHeaderSize);
    if (infoSize == CoreHeaderSize) {
        const uint8_t* core = FView->requireBytes<CoreHeaderSize>(FileHeaderSize);
        if (Utils::readLittleEndian16(core + 8) != 1)
            return ErrorCodes::resOK;
        bitCount = Utils::readLittleEndian16(core + 10);
        width = int16_t(Utils::readLittleEndian16(core + 4));
        height = int16_t(Utils::readLittleEndian16(core + 6));
    } else if (infoSize == InfoHeaderSize) {
        const uint8_t* info = FView->requireBytes<InfoHeaderSize>(FileHeaderSize);
        if (Utils::readLittleEndian16(info + 12) != 1 || Utils::readLittleEndian32(info + 16) != 0)
            return ErrorCodes::resOK;
        bitCount = Utils::readLittleEndian16(info + 14);
        width = int32_t(Utils::readLittleEndian32(info + 4));
        height = int32_t(Utils::readLittleEndian32(info + 8));
    } else {
        return ErrorCodes::resOK;
    }
    if (!isKnownBitCount(bitCount) || width < 0)
        return ErrorCodes::resOK;

    // A negative height marks rows stored top-down: the same rows, so the same size. Every
    // term fits 64 bits (width and height below 2^31, a row below 2^34 bytes).
    const uint64_t rowBytes = ((uint64_t(bitCount) * uint64_t(width) + 31) >> 3) & ~uint64_t(3);
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    addResult(type, uint64_t(dataOffset) + rows * rowBytes);
    return ErrorCodes::resOK;
}
