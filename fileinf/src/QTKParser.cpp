// FileInf::QTKParser: Apple QuickTake pictures.
#include "fileinf/src/QTKParser.h"

#include <cstring>

using namespace FileInf;

namespace {

// Where the QuickTake 100 header holds its picture size, and where a file without a data
// length in its header hides the length after a marker.
constexpr uint64_t HeightOffset = 544;
constexpr uint64_t WidthOffset = 546;
constexpr uint64_t LengthMarkerFrom = 560;
constexpr uint64_t LengthMarkerTo = 576;
constexpr uint8_t LengthMarker[] = { 0x7F, 0xFF, 0x7F, 0xFF };
constexpr uint64_t LengthMarkerSizeBase = 700;

} // namespace

QTKParser::QTKParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void QTKParser::reset()
{
    FWidth = 0;
    FHeight = 0;
    FDeviceBrand.clear();
    FDeviceModel.clear();
}

EParseStatus QTKParser::doParse()
{
    const uint8_t* signature = requireData(0, 4);
    if (std::memcmp(signature, "qktk", 4) == 0) {
        FDeviceBrand = "Apple";
        FDeviceModel = "QuickTake 100";
        FHeight = requireUInt16BE(HeightOffset);
        FWidth = requireUInt16BE(WidthOffset);
    } else if (std::memcmp(signature, "qktn", 4) == 0) {
        FDeviceBrand = "Apple";
        FDeviceModel = requireUInt8(5) != 0 ? "QuickTake 200" : "QuickTake 150";
        FWidth = 640;
        FHeight = 480;
    } else {
        return psFailed;
    }

    if (!(FParseFlags & pfFileSize))
        return psComplete;

    // 64-bit sums: header fields near 4 GiB must not wrap into a small size.
    const uint64_t headerLength = requireUInt32BE(8);
    if (headerLength != 0) {
        FFileSize = headerLength + requireUInt32BE(headerLength + 8) + 12;
        return psComplete;
    }
    const uint64_t marker = find(LengthMarker, sizeof LengthMarker, LengthMarkerFrom, LengthMarkerTo);
    if (marker == Utils::DataView::NotFound)
        return psPartial;
    FFileSize = requireUInt32BE(marker + 6) + LengthMarkerSizeBase;
    return psComplete;
}
