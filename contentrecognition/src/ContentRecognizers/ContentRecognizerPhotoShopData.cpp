// ContentRecognition::ContentRecognizerPhotoShopData.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPhotoShopData.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition;

namespace {

constexpr uint32_t HeaderSize = 26;
constexpr int SectionCount = 3; // colour-mode data, image resources, layer and mask information
constexpr uint16_t RawData = 0;
constexpr uint16_t RunLengthData = 1;

// The fixed sizes of a Sinar CS1 image, written as a raw Photoshop file.
constexpr uint64_t SinarSizes[] = { 12582980, 33292868, 44390468 };

} // namespace

ErrorCodes::EResult ContentRecognizerPhotoShopData::doAnalyze()
{
    const uint8_t* header = FView->requireBytes<HeaderSize>(0);
    const uint64_t channels = Utils::readBigEndian16(header + 12);
    const uint64_t height = Utils::readBigEndian32(header + 14);
    const uint64_t width = Utils::readBigEndian32(header + 18);
    const uint64_t bytesPerSample = Utils::readBigEndian16(header + 22) / 8;

    uint64_t p = HeaderSize;
    for (int section = 0; section < SectionCount; ++section)
        p += 4 + uint64_t(FView->requireUInt32BE(p));
    const uint16_t compression = FView->requireUInt16BE(p);
    p += 2;

    // A size beyond the type's maximum is dropped anyway: the products and the sum of the
    // row lengths stop there instead of wrapping.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t size = 0;
    if (compression == RawData) {
        // Below 2^93: 128 bits hold the product of the four fields.
        const unsigned __int128 bytes = (unsigned __int128)bytesPerSample * width * height * channels;
        if (bytes > limit)
            return ErrorCodes::resOK;
        size = p + uint64_t(bytes);
    } else if (compression == RunLengthData) {
        const uint64_t rows = channels * height; // below 2^48
        if (p + 2 * rows > limit)
            return ErrorCodes::resOK;
        size = p + 2 * rows;
        for (uint64_t row = 0; row < rows; ++row) {
            size += FView->requireUInt16BE(p + 2 * row);
            if (size > limit)
                return ErrorCodes::resOK;
        }
    } else {
        return ErrorCodes::resOK;
    }

    const bool sinar = std::find(std::begin(SinarSizes), std::end(SinarSizes), size) != std::end(SinarSizes);
    addResult(sinar ? FileInf::ftCS1 : FileInf::ftPSD, size);
    return ErrorCodes::resOK;
}
