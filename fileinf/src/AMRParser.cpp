// FileInf::AMRParser.
#include "fileinf/src/AMRParser.h"

using namespace FileInf;

namespace {

constexpr uint64_t MagicLength = 6;
// Payload bytes and speech bits by frame type 0 to 8 (8 is comfort noise).
constexpr uint32_t PayloadBytes[] = { 12, 13, 15, 17, 19, 20, 26, 31, 5 };
constexpr uint32_t SpeechBits[] = { 95, 103, 118, 134, 148, 159, 204, 244, 35 };
constexpr uint8_t QualityBit = 0x04;
// The storage format keeps bit 7 and bits 1-0 of a frame header zero; a byte with any of them
// set is data behind the recording, not another frame.
constexpr uint8_t ZeroBits = 0x83;

} // namespace

AMRParser::AMRParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
}

void AMRParser::reset()
{
    FAudioBitRate = 0;
    FDuration = 0;
}

EParseStatus AMRParser::doParse()
{
    uint64_t position = MagicLength;
    uint64_t frames = 0;
    uint64_t bits = 0;
    // A recording that fills the window exactly ends after its last frame.
    while (position < size()) {
        if (position > FMaxFileSize) {
            FFileSize = position;
            return psPartial;
        }
        const uint8_t header = requireUInt8(position);
        const uint32_t type = (header >> 3) & 0x0F;
        if (!(header & QualityBit) || (header & ZeroBits) || type > 8)
            break;
        position += 1 + PayloadBytes[type];
        bits += SpeechBits[type];
        ++frames;
    }
    if (frames >= MinimumFrameCount) {
        FAudioBitRate = uint32_t(bits * 50 / frames);
        FDuration = float(frames) / 50;
    }
    FFileSize = position;
    // The last frame runs past the data: the recording is cut short.
    return position > size() ? psPartial : psComplete;
}
