// FileInf::AC3Parser.
#include "fileinf/src/AC3Parser.h"

#include <iterator>
#include <limits>

using namespace FileInf;

namespace {

// Nominal kbit/s by frmsizecod / 2.
constexpr uint32_t NominalRates[]
    = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640 };

} // namespace

AC3Parser::AC3Parser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
}

uint32_t AC3Parser::frameSize(uint32_t fscod, uint32_t frmsizecod)
{
    if (frmsizecod / 2 >= std::size(NominalRates))
        return 0;
    const uint32_t rate = NominalRates[frmsizecod / 2];
    switch (fscod) {
    case 0:
        return 4 * rate;
    case 1:
        return 2 * (rate * 320 / 147 + (frmsizecod & 1));
    case 2:
        return 6 * rate;
    default:
        return 0;
    }
}

EParseStatus AC3Parser::doParse()
{
    uint64_t position = 0;
    uint64_t frames = 0;
    for (;;) {
        // A stream that fills the window exactly ends at its last frame; data that ends
        // inside a frame start cannot be told from a damaged stream and fails below.
        if (position == size())
            break;
        const uint8_t* head = requireData(position, 5);
        if (head[0] != 0x0B || head[1] != 0x77)
            break;
        // Taken before the next read, which may reuse the buffer.
        const uint8_t sizeCode = head[4];
        const uint8_t info = requireUInt8(position + 5);
        const uint32_t fscod = sizeCode >> 6;
        const uint32_t frmsizecod = sizeCode & 0x3F;
        const uint32_t bsid = info >> 3;
        if (frmsizecod > 37 || bsid > 11 || fscod == 3)
            break;
        const uint32_t length = frameSize(fscod, frmsizecod);
        if (length == 0)
            break;
        ++frames;
        position += length;
    }
    if (frames < MinimumFrameCount)
        return psFailed;
    FFileSize = position;
    FFileType = ftAC3;
    return psComplete;
}
