// FileInf::MP3Parser.
#include "fileinf/src/MP3Parser.h"

#include <algorithm>

using namespace FileInf;

namespace {

// kbit/s by bit-rate index 0 to 14 (ISO/IEC 11172-3 and 13818-3; MPEG-2.5 shares MPEG-2's).
// clang-format off
constexpr uint16_t Mpeg1Rates[3][15] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // Layer I
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },     // Layer II
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },      // Layer III
};
constexpr uint16_t Mpeg2Rates[3][15] = {
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },     // Layer I
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },          // Layer II
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },          // Layer III
};
constexpr uint32_t Frequencies[4][3] = {
    { 11025, 12000, 8000 },  // MPEG-2.5
    { 0, 0, 0 },             // reserved
    { 22050, 24000, 16000 }, // MPEG-2
    { 44100, 48000, 32000 }, // MPEG-1
};
// clang-format on

} // namespace

MP3Parser::MP3Parser(Utils::DataView& view)
    : AudioFrameParser(view)
{
}

void MP3Parser::reset()
{
    FAudioChannels = 0;
    FAudioBitRate = 0;
    FAudioFrequency = 0;
    AudioFrameParser::reset();
}

void MP3Parser::resetFrameChain() { FLastHeader = {}; }

uint32_t MP3Parser::samplingFrequency(const uint8_t* h)
{
    const uint32_t index = samplingIndex(h);
    return index < 3 ? Frequencies[version(h)][index] : 0;
}

uint32_t MP3Parser::bitRate(const uint8_t* h)
{
    const uint32_t index = bitRateIndex(h);
    if (index == 0 || index == 15 || version(h) == 1 || layer(h) == 0)
        return 0;
    const uint32_t row = 3 - layer(h); // Layer I first
    return uint32_t(version(h) == 3 ? Mpeg1Rates[row][index] : Mpeg2Rates[row][index]) * 1000;
}

uint32_t MP3Parser::frameLength(const uint8_t* h)
{
    const uint64_t frequency = samplingFrequency(h);
    const uint64_t rate = bitRate(h);
    if (frequency == 0 || rate == 0)
        return 0;
    if (layer(h) == 3)
        return uint32_t((12 * rate / frequency + padding(h)) * 4);
    if (layer(h) == 2 || version(h) == 3)
        return uint32_t(144 * rate / frequency + padding(h));
    return uint32_t(72 * rate / frequency + padding(h));
}

bool MP3Parser::isFrameHeader(const uint8_t* h) const
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    if (version(h) == 1 || layer(h) == 0 || emphasis(h) == 2)
        return false;
    // Bit rate (h2 bits 7-4) and padding (h2 bit 1) may change from frame to frame, and so may
    // the high bit of the mode extension (h3 bit 5); everything else stays.
    if (FFrameCount > 0
        && (h[1] != FLastHeader[1] || ((h[2] ^ FLastHeader[2]) & 0x0D) != 0
            || ((h[3] ^ FLastHeader[3]) & 0xDF) != 0))
        return false;
    return samplingFrequency(h) != 0 && bitRate(h) != 0;
}

bool MP3Parser::nextFrame()
{
    const uint64_t start = FPosition;
    const uint64_t at = locateFrame(4, [this](const uint8_t* h) { return isFrameHeader(h); });
    if (at == NotFound)
        return false;
    const uint8_t* header = requireBytes<4>(at);
    const uint32_t length = frameLength(header);
    if (at + length <= start)
        return false;
    if (FFrameCount == 0) {
        FAudioFrequency = samplingFrequency(header);
        FAudioChannels = channelMode(header) == 3 ? 1 : 2;
    }
    FAudioBitRate = std::max(FAudioBitRate, bitRate(header));
    ++FFrameCount;
    std::copy(header, header + 4, FLastHeader.begin());
    FPosition = at + length;
    return true;
}
