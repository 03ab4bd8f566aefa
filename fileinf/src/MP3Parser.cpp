// FileInf::MP3Parser.
#include "fileinf/src/MP3Parser.h"

#include <algorithm>
#include <cstring>

using namespace FileInf;

namespace {

// kbit/s by bit-rate index 0 to 14 (ISO/IEC 11172-3 and 13818-3; MPEG-2.5 shares MPEG-2's).
// clang-format off
constexpr uint16_t Mpeg1Rates[3][15] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // Layer I
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },     // Layer II
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },      // Layer III
};
// Column 0 holds 0 because index 0 names no rate, and bitRate turns it away before the lookup.
constexpr uint16_t Mpeg2Rates[3][15] = {
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },     // Layer I
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },          // Layer II
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },          // Layer III
};
// Rows follow the header's raw version bits and columns its sampling index, so neither needs
// translating.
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
    FStreamSeconds = 0;
    AudioFrameParser::reset();
}

// Drops the reference header, so the next frame may have any valid format and sets channels and
// frequency anew. FAudioBitRate is left alone here.
void MP3Parser::resetFrameChain()
{
    FLastHeader = {};
    FHasReference = false;
    FInformationFrame = false;
    FStreamSeconds = 0;
}

uint32_t MP3Parser::samplingFrequency(const uint8_t* h)
{
    const uint32_t index = samplingIndex(h);
    // Index 3 has no column; it gives 0, as the reserved version's row does, and callers take 0 as
    // invalid.
    return index < 3 ? Frequencies[version(h)][index] : 0;
}

uint32_t MP3Parser::bitRate(const uint8_t* h)
{
    const uint32_t index = bitRateIndex(h);
    // Keeps the lookup inside the tables: index 15 has no column, and layer bits of 0 would select
    // row 3.
    if (index == 0 || index == 15 || version(h) == 1 || layer(h) == 0)
        return 0;
    const uint32_t row = 3 - layer(h); // Layer I first
    return uint32_t(version(h) == 3 ? Mpeg1Rates[row][index] : Mpeg2Rates[row][index]) * 1000;
}

uint32_t MP3Parser::samplesPerFrame(const uint8_t* h)
{
    // The layer bits run backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III.
    if (layer(h) == 3)
        return 384;
    return layer(h) == 1 && version(h) != 3 ? 576 : 1152;
}

uint32_t MP3Parser::frameLength(const uint8_t* h)
{
    const uint64_t frequency = samplingFrequency(h);
    const uint64_t rate = bitRate(h);
    if (frequency == 0 || rate == 0)
        return 0;
    if (layer(h) == 3)
        return uint32_t((12 * rate / frequency + padding(h)) * 4);
    // 1152 samples are 144 bytes per unit of rate over frequency: 128000 bit/s at 44100 Hz gives
    // 417 bytes, or 418 with padding.
    if (layer(h) == 2 || version(h) == 3)
        return uint32_t(144 * rate / frequency + padding(h));
    // Layer III outside MPEG-1 has 576 samples a frame, which halves the factor to 72.
    return uint32_t(72 * rate / frequency + padding(h));
}

bool MP3Parser::isValidHeader(const uint8_t* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    if (version(h) == 1 || layer(h) == 0 || emphasis(h) == 2)
        return false;
    return samplingFrequency(h) != 0 && bitRate(h) != 0;
}

bool MP3Parser::isFrameHeader(const uint8_t* h) const
{
    // Bit rate and padding are left out of the comparison, so variable-rate streams still chain.
    // Without a reference, any valid header will do.
    if (!isValidHeader(h))
        return false;
    // Byte 1 is sync, version, layer and protection; of byte 2 the sampling index and the
    // private bit stay; of byte 3 the channel mode and the emphasis.
    return !FHasReference
        || (h[1] == FLastHeader[1] && ((h[2] ^ FLastHeader[2]) & 0x0D) == 0
            && ((h[3] ^ FLastHeader[3]) & 0xC3) == 0);
}

bool MP3Parser::mayStartAt(const uint8_t* bytes, size_t length)
{
    // Four header bytes at the largest shift, 3, need 7 bytes; a shorter head cannot rule the
    // format out.
    if (length < 7)
        return true;
    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
        return true;
    for (size_t shift = 0; shift <= 3; ++shift) {
        if (isValidHeader(bytes + shift))
            return true;
    }
    return false;
}

bool MP3Parser::holdsInformationTag(const uint8_t* frame, size_t length)
{
    if (layer(frame) != 1)
        return false;
    const bool mono = channelMode(frame) == 3;
    // The Xing or Info tag follows the side information, whose size depends on version and channel
    // mode. MPEG-1 stereo without a checksum puts it at 4 + 32 = 36, MPEG-2 mono at 4 + 9 = 13; a
    // checksum adds 2.
    const size_t sideInfo = version(frame) == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t at = 4 + (protection(frame) == 0 ? 2 : 0) + sideInfo;
    if (at + 4 <= length && (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0))
        return true;
    // VBRI sits at offset 36 whatever the version, channel mode or checksum.
    return length >= 40 && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

bool MP3Parser::nextFrame()
{
    const uint64_t start = FPosition;
    const uint64_t at = locateFrame(4, [this](const uint8_t* h) { return isFrameHeader(h); });
    if (at == NotFound)
        return false;
    const uint8_t* header = requireBytes<4>(at);
    const uint32_t length = frameLength(header);
    // The frame must end beyond the point where the search began, otherwise repeated calls would
    // not advance.
    if (at + length <= start)
        return false;
    // Copied before the view is read again; the steps below use this copy instead of the pointer.
    std::array<uint8_t, 4> accepted {};
    std::copy(header, header + 4, accepted.begin());
    // The encoder's information frame may be written in another channel mode or with other
    // flags than the audio: it counts, but the audio frames chain among themselves.
    bool information = false;
    if (FFrameCount == 0) {
        // 64 bytes cover the farthest tag, which ends at 4 + 2 + 32 + 4 = 42.
        const uint32_t probe = std::min<uint32_t>(length, 64);
        const uint8_t* frame = data(at, probe);
        information = frame && holdsInformationTag(frame, probe);
    }
    // An information frame sets no reference, so the first audio frame passes here again and
    // overwrites its values.
    if (!FHasReference) {
        FAudioFrequency = samplingFrequency(accepted.data());
        FAudioChannels = channelMode(accepted.data()) == 3 ? 1 : 2;
    }
    if (information) {
        FInformationFrame = true;
    } else {
        // The highest rate seen is kept, while time adds up frame by frame: 1152 samples at 44100
        // Hz add about 0.026 seconds.
        FAudioBitRate = std::max(FAudioBitRate, bitRate(accepted.data()));
        if (const uint32_t frequency = samplingFrequency(accepted.data()); frequency != 0)
            FStreamSeconds += double(samplesPerFrame(accepted.data())) / double(frequency);
        FLastHeader = accepted;
        FHasReference = true;
    }
    ++FFrameCount;
    FFrameStart = at;
    FPosition = at + length;
    return true;
}
