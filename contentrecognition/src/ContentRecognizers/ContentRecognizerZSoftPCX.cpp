// ContentRecognition::ContentRecognizerZSoftPCX.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerZSoftPCX.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition;

namespace {

constexpr uint32_t HeaderSize = 128;
constexpr uint32_t WindowSize = 128;
constexpr uint8_t RunFlags = 0xC0;
constexpr uint8_t PaletteMarker = 0x0C;
constexpr uint64_t PaletteSize = 769; // the marker and 256 colours of three bytes

bool isKnownVersion(uint8_t version) { return version == 0 || (version >= 2 && version <= 5); }
bool isKnownBitCount(uint8_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }
bool isKnownPlaneCount(uint8_t planes) { return planes == 1 || planes == 3 || planes == 4; }

/// Reads the data byte by byte through windows of up to 128 bytes; a window is cut at the end
/// of the view, so that a file that ends there is read to its last byte.
class WindowReader {
public:
    explicit WindowReader(Utils::DataView& view)
        : FView(view)
        , FViewSize(view.size())
    {
    }

    uint8_t at(uint64_t offset)
    {
        if (offset < FBegin || offset >= FEnd) {
            if (offset >= FViewSize)
                throw Utils::DataAccessError(offset, 1);
            const auto length = uint32_t(std::min<uint64_t>(WindowSize, FViewSize - offset));
            FWindow = FView.requireData(offset, length);
            FBegin = offset;
            FEnd = offset + length;
        }
        return FWindow[offset - FBegin];
    }

    bool has(uint64_t offset) const { return offset < FViewSize; }

private:
    Utils::DataView& FView;
    const uint64_t FViewSize;
    const uint8_t* FWindow = nullptr;
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
};

} // namespace

ErrorCodes::EResult ContentRecognizerZSoftPCX::doAnalyze()
{
    const uint8_t* header = FView->requireBytes<HeaderSize>(0);
    const uint8_t bitCount = header[3];
    const uint8_t planes = header[65];
    if (!isKnownVersion(header[1]) || header[2] != 1 || !isKnownBitCount(bitCount)
        || !isKnownPlaneCount(planes))
        return ErrorCodes::resOK;
    // Lines run from the first to the last inclusive; a last line before the first is no
    // picture.
    const int64_t lines
        = int64_t(Utils::readLittleEndian16(header + 10)) - Utils::readLittleEndian16(header + 6) + 1;
    if (lines < 1)
        return ErrorCodes::resOK;
    const uint64_t total = uint64_t(planes) * Utils::readLittleEndian16(header + 66) * uint64_t(lines);

    // A file that runs past the type's maximum is dropped anyway, so decoding stops there.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    WindowReader reader(*FView);
    uint64_t p = HeaderSize;
    uint64_t decoded = 0;
    while (decoded < total) {
        if (p > limit)
            return ErrorCodes::resOK;
        const uint8_t code = reader.at(p++);
        if ((code & RunFlags) == RunFlags) {
            reader.at(p++); // the value repeated
            decoded += code & 0x3F;
        } else {
            ++decoded;
        }
    }

    if (planes == 1 && bitCount == 8 && reader.has(p) && reader.at(p) == PaletteMarker)
        p += PaletteSize;
    addResult(FDefinition->primaryFileType(), p);
    return ErrorCodes::resOK;
}
