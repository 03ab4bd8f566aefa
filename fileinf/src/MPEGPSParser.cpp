// FileInf::MPEGPSParser: MPEG-1 and MPEG-2 program streams (ISO/IEC 11172-1, 13818-1).
#include "fileinf/src/MPEGPSParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace FileInf;

namespace {

constexpr uint32_t PackStartCode = 0x1BA;
constexpr uint32_t ProgramEndCode = 0x1B9;
constexpr uint32_t SystemHeaderCode = 0x1BB;
constexpr uint32_t SequenceHeaderCode = 0x1B3;
constexpr uint32_t DefaultPackLimit = 500;
constexpr uint32_t UnlimitedPacks = 2147483647;
// Bit positions are 64-bit; byte offsets stay below this so that they never wrap as bits.
constexpr uint64_t MaxByteOffset = uint64_t(1) << 60;
// Zero bytes (before a start code) and 0xFF bytes (between two program streams) that a
// stream may hold in one run. A longer run is the end of the stream, not stuffing: on a
// device the walk would otherwise cross whole zeroed or erased areas byte by byte.
constexpr uint64_t MaxStuffingRun = 65536;

// ISO/IEC 11172-3 bit rates in kbit/s by layer bits (1 Layer III, 2 Layer II, 3 Layer I).
// clang-format off
constexpr uint16_t AudioBitRates[4][16] = {
    {},
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
};
constexpr float FrameRates[16] = { 0, 23.976f, 24, 25, 29.97f, 30, 50, 59.94f, 60, 0, 0, 0, 0, 0, 0, 0 };
// clang-format on

std::string hexText(uint64_t value, int width = 0)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

bool isAudioStream(uint32_t code) { return code >= 0x1C0 && code <= 0x1DF; }
bool isVideoStream(uint32_t code) { return code >= 0x1E0 && code <= 0x1EF; }

} // namespace

MPEGPSParser::MPEGPSParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void MPEGPSParser::reset()
{
    FBitPosition = 0;
    FWidth = 0;
    FHeight = 0;
    FVideoBitRate = 0;
    FAudioBitRate = 0;
    FBitRate = 0;
    FVideoStreams = 0;
    FAudioStreams = 0;
    FAudioFrequency = 0;
    FFramesPerSecond = 0;
    FFirstPresentationTime = NoTime;
    FLastPresentationTime = 0;
    // Cleared too, so that a second parse counts first packets as the first one did.
    FStreamPackets.clear();
    FReadEnd = std::min({ size(), FMaxFileSize, MaxByteOffset });
    FLimitHit = false;
}

uint32_t MPEGPSParser::peekBits(uint64_t bitOffset, uint32_t n)
{
    const uint64_t bit = FBitPosition + bitOffset;
    const uint64_t byte = bit / 8;
    const auto shift = uint32_t(bit % 8);
    // Only the bytes that hold the bits: a stream that ends with its end code must be
    // readable up to its last byte.
    const uint32_t count = (shift + n + 7) / 8;
    if (byte > FReadEnd || count > FReadEnd - byte) {
        if (FReadEnd < size())
            FLimitHit = true;
        throw Utils::DataAccessError(byte, count);
    }
    const uint8_t* bytes = requireData(byte, count);
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= uint64_t(bytes[i]) << (56 - 8 * i);
    value >>= 64 - shift - n;
    return n >= 32 ? uint32_t(value) : uint32_t(value & ((uint64_t(1) << n) - 1));
}

uint32_t MPEGPSParser::readBits(uint32_t n)
{
    const uint32_t value = peekBits(0, n);
    FBitPosition += n;
    return value;
}

uint32_t MPEGPSParser::nextStartCode()
{
    uint32_t value = readBits(32);
    const uint64_t runStart = bytePosition() - 4;
    while (value < 0x100) {
        FBitPosition -= 24;
        if (bytePosition() - runStart > MaxStuffingRun)
            return 0;
        try {
            value = readBits(32);
        } catch (const Utils::DataAccessError&) {
            return 0;
        }
    }
    return value;
}

bool MPEGPSParser::atReadEnd()
{
    if (bytePosition() < FReadEnd)
        return false;
    if (FReadEnd < size())
        FLimitHit = true;
    return true;
}

EParseStatus MPEGPSParser::doParse()
{
    try {
        for (;;) {
            const uint32_t packLimit = wantFileSize() ? UnlimitedPacks : DefaultPackLimit;
            if (peekBits(0, 32) != PackStartCode)
                return psFailed;
            FFileType = peekBits(32, 4) == 0x2 ? ftMPEG1 : ftMPEG2;

            uint32_t packs = 0;
            for (;;) {
                if (atReadEnd())
                    break;
                const uint32_t code = nextStartCode();
                if (code == PackStartCode) {
                    const EPackResult result = parsePack();
                    if (result == prInvalid) {
                        if (FVideoBitRate == -1)
                            FVideoBitRate = FBitRate > FAudioBitRate && FAudioBitRate != 0
                                ? int32_t(FBitRate - FAudioBitRate)
                                : 0;
                        return psPartial;
                    }
                    if (result == prDataEnd)
                        break;
                    if (++packs >= packLimit)
                        break;
                    FFileSize = bytePosition();
                } else if (code == ProgramEndCode) {
                    FFileSize = bytePosition();
                    break;
                }
            }

            // Counted afresh after each program stream, so that a following one adds no
            // stream twice.
            FAudioStreams = 0;
            FVideoStreams = 0;
            for (const auto& [id, count] : FStreamPackets) {
                FAudioStreams += isAudioStream(0x100u | id);
                FVideoStreams += isVideoStream(0x100u | id);
            }
            // A mux rate below the audio rate leaves nothing for the video: 0, not a
            // negative rate.
            if (FVideoBitRate == -1)
                FVideoBitRate
                    = FBitRate > FAudioBitRate && FAudioBitRate != 0 ? int32_t(FBitRate - FAudioBitRate) : 0;

            if (FLimitHit)
                return psPartial;
            if (!wantFileSize())
                return psComplete;

            // Another program stream may follow, behind 0xFF padding.
            uint64_t offset = FFileSize;
            const uint64_t paddingEnd = std::min(FReadEnd, offset + MaxStuffingRun);
            while (offset < paddingEnd) {
                const uint8_t* byte = data(offset, 1);
                if (!byte || *byte != 0xFF)
                    break;
                ++offset;
            }
            const uint8_t* next = offset < FReadEnd && FReadEnd - offset >= 4 ? data(offset, 4) : nullptr;
            if (!next || Utils::readBigEndian32(next) != PackStartCode)
                return psComplete;
            FBitPosition = offset * 8;
        }
    } catch (const Utils::DataAccessError&) {
        // The caller's limit cut the walk inside a structure: valid up to the last boundary.
        if (FLimitHit)
            return psPartial;
        throw;
    }
}

MPEGPSParser::EPackResult MPEGPSParser::parsePack()
{
    if (FFileType == ftMPEG1)
        readPackHeaderMPEG1();
    else
        readPackHeaderMPEG2();

    if (nextStartCode() == SystemHeaderCode) {
        const uint32_t length = readBits(16);
        FBitPosition += uint64_t(length) * 8;
    } else {
        FBitPosition -= 32;
    }

    for (;;) {
        if (bytePosition() > FReadEnd) {
            // The last packet runs past the caller's limit: valid up to the packet before.
            if (FReadEnd < size()) {
                FLimitHit = true;
                return prDataEnd;
            }
            throw Utils::DataAccessError(FReadEnd, 1);
        }
        FFileSize = bytePosition();
        // Data that ends right after a packet ends the stream there.
        if (atReadEnd())
            return prDataEnd;

        const uint32_t code = nextStartCode();
        if (code == PackStartCode || code == ProgramEndCode) {
            FBitPosition -= 32;
            return prOK;
        }
        if (code == 0x1BE || code == 0x1BD) {
            ++FStreamPackets[uint8_t(code)];
        } else if (code == 0x1BF) {
            ++FStreamPackets[0xBF];
            if (wantFileType()) {
                const uint64_t saved = FBitPosition;
                searchCanonText();
                FBitPosition = saved;
            }
        } else if (isAudioStream(code) || isVideoStream(code)) {
            const int32_t count = ++FStreamPackets[uint8_t(code)];
            if (wantDetails()) {
                const uint64_t saved = FBitPosition;
                skipPESHeader();
                if (count == 1) {
                    const uint32_t result
                        = isAudioStream(code) ? readAudioFrameHeader() : readVideoSequenceHeader(true);
                    if (result != 0)
                        return prInvalid;
                }
                FBitPosition = saved;
            }
        } else {
            LOG_DEBUG(this) << "Unhandled start code 0x" << hexText(code, 8) << " at 0x"
                            << hexText(bytePosition() - 4);
            return prInvalid;
        }
        const uint32_t length = readBits(16);
        FBitPosition += uint64_t(length) * 8;
    }
}

void MPEGPSParser::searchCanonText()
{
    static constexpr char Canon[] = "CANON";
    const uint32_t length = peekBits(0, 16);
    const uint64_t from = bytePosition() + 2;
    const uint64_t to = std::min(from + std::min<uint32_t>(length, 128), FReadEnd);
    if (from < to && find(Canon, 5, from, to) != NotFound)
        FFileType = ftMOD;
}

void MPEGPSParser::skipPESHeader()
{
    if (FFileType == ftMPEG1)
        skipPESHeaderMPEG1();
    else
        skipPESHeaderMPEG2();
}

void MPEGPSParser::skipPESHeaderMPEG1()
{
    const uint64_t packetEnd = FBitPosition + 16 + uint64_t(peekBits(0, 16)) * 8;
    FBitPosition += 16;
    // Stuffing stays inside its packet; a run of 0xFF past it is not a header.
    while (FBitPosition < packetEnd && peekBits(0, 8) == 0xFF)
        FBitPosition += 8;
    if (peekBits(0, 2) == 0x1)
        FBitPosition += 16; // STD buffer scale and size
    const uint32_t timeStamps = peekBits(0, 4);
    if (timeStamps == 0x2 || timeStamps == 0x3)
        notePresentationTime();
    if (timeStamps == 0x2)
        FBitPosition += 40; // PTS
    else if (timeStamps == 0x3)
        FBitPosition += 80; // PTS and DTS
    else if (peekBits(0, 8) == 0x0F)
        FBitPosition += 8;
}

void MPEGPSParser::skipPESHeaderMPEG2()
{
    FBitPosition += 24;
    const uint32_t ptsDts = readBits(2);
    const bool escr = readBits(1) != 0;
    const bool esRate = readBits(1) != 0;
    const bool trickMode = readBits(1) != 0;
    const bool copyInfo = readBits(1) != 0;
    const bool crc = readBits(1) != 0;
    const bool extension = readBits(1) != 0;
    const uint32_t headerDataLength = readBits(8);
    // The header ends where its length says: ffmpeg's and DVD authoring tools' packets put
    // stuffing bytes behind the fields, and the payload starts only after them.
    const uint64_t headerEnd = FBitPosition + uint64_t(headerDataLength) * 8;
    skipPESHeaderFields(ptsDts, escr, esRate, trickMode, copyInfo, crc, extension);
    FBitPosition = std::max(FBitPosition, headerEnd);
}

void MPEGPSParser::skipPESHeaderFields(
    uint32_t ptsDts, bool escr, bool esRate, bool trickMode, bool copyInfo, bool crc, bool extension)
{
    if (ptsDts >= 2)
        notePresentationTime();
    if (ptsDts == 2)
        FBitPosition += 40;
    else if (ptsDts == 3)
        FBitPosition += 80;
    FBitPosition
        += (escr ? 48 : 0) + (esRate ? 24 : 0) + (trickMode ? 8 : 0) + (copyInfo ? 8 : 0) + (crc ? 16 : 0);
    if (!extension)
        return;
    const bool privateData = readBits(1) != 0;
    const bool packHeader = readBits(1) != 0;
    const bool sequenceCounter = readBits(1) != 0;
    const bool pstdBuffer = readBits(1) != 0;
    FBitPosition += 3;
    const bool extension2 = readBits(1) != 0;
    FBitPosition += (privateData ? 128 : 0) + (packHeader ? 8 : 0) + (sequenceCounter ? 16 : 0)
        + (pstdBuffer ? 16 : 0);
    if (extension2) {
        FBitPosition += 1;
        const uint32_t length = readBits(7);
        FBitPosition += uint64_t(length) * 8;
    }
}

void MPEGPSParser::notePresentationTime()
{
    // 4 bits of prefix, then the 33-bit time in pieces of 3, 15 and 15 bits between markers.
    const uint64_t time
        = uint64_t(peekBits(4, 3)) << 30 | uint64_t(peekBits(8, 15)) << 15 | uint64_t(peekBits(24, 15));
    FFirstPresentationTime = std::min(FFirstPresentationTime, time);
    FLastPresentationTime = std::max(FLastPresentationTime, time);
}

float MPEGPSParser::duration() const
{
    if (FLastPresentationTime <= FFirstPresentationTime || FFirstPresentationTime == NoTime)
        return 0;
    // The last picture is shown for a frame's time after its own time.
    const double frame = FFramesPerSecond > 0 ? 1.0 / double(FFramesPerSecond) : 0;
    return float(double(FLastPresentationTime - FFirstPresentationTime) / 90000.0 + frame);
}

uint32_t MPEGPSParser::readAudioFrameHeader()
{
    if (readBits(12) != 0xFFF)
        return 2;
    const uint32_t id = readBits(1);
    const uint32_t layer = readBits(2);
    if (id != 1 || layer == 0)
        return 2;
    FBitPosition += 1; // protection bit
    const uint32_t bitRateIndex = readBits(4);
    const uint32_t frequencyIndex = readBits(2);
    FBitPosition += 10;
    static constexpr uint32_t Frequencies[] = { 44100, 48000, 32000 };
    if (frequencyIndex < 3)
        FAudioFrequency = Frequencies[frequencyIndex];
    FAudioBitRate = uint32_t(AudioBitRates[layer][bitRateIndex]) * 1000;
    return 0;
}

uint32_t MPEGPSParser::readVideoSequenceHeader(bool variableRate)
{
    const uint32_t code = nextStartCode();
    if (code != SequenceHeaderCode)
        return code >= 0x100 && code <= 0x1FF ? 2 : 0;
    FWidth = readBits(12);
    FHeight = readBits(12);
    FBitPosition += 4; // aspect ratio
    const uint32_t frameRateCode = readBits(4);
    if (FrameRates[frameRateCode] > 0)
        FFramesPerSecond = FrameRates[frameRateCode];
    const uint32_t bitRateValue = readBits(18);
    FVideoBitRate = variableRate && bitRateValue == 0x3FFFF ? -1 : int32_t(bitRateValue * 400);
    return 0;
}

void MPEGPSParser::readPackHeaderMPEG1()
{
    FBitPosition += 41;
    FBitRate = readBits(22) * 400;
    FBitPosition += 1;
}

void MPEGPSParser::readPackHeaderMPEG2()
{
    FBitPosition += 48;
    FBitRate = readBits(22) * 400;
    FBitPosition += 7;
    const uint32_t stuffing = readBits(3);
    FBitPosition += uint64_t(stuffing) * 8;
}

void MPEGPSParser::skipPacket()
{
    const uint32_t length = readBits(16);
    FBitPosition += uint64_t(length) * 8;
}

uint32_t MPEGPSParser::readVideoPacketMPEG1()
{
    const uint64_t packetEnd = FBitPosition + 16 + uint64_t(peekBits(0, 16)) * 8;
    skipPESHeaderMPEG1();
    const uint32_t result = readVideoSequenceHeader(true);
    FBitPosition = packetEnd;
    return result;
}

uint32_t MPEGPSParser::readAudioPacketMPEG1()
{
    const uint64_t packetEnd = FBitPosition + 16 + uint64_t(peekBits(0, 16)) * 8;
    skipPESHeaderMPEG1();
    const uint32_t result = readAudioFrameHeader();
    FBitPosition = packetEnd;
    return result;
}

uint32_t MPEGPSParser::parseMPEG2()
{
    for (;;) {
        if (atReadEnd())
            return 2;
        const uint32_t code = nextStartCode();
        if (code == PackStartCode) {
            readPackHeaderMPEG2();
        } else if (code == SystemHeaderCode || code == 0x1BE || isAudioStream(code)) {
            skipPacket();
        } else if (isVideoStream(code)) {
            return processVideoPacketMPEG2();
        } else {
            // The code is passed over and the search goes on behind it.
            LOG_ERROR(this) << "Unhandled start code 0x" << hexText(code, 8) << " at 0x"
                            << hexText(bytePosition() - 4);
        }
    }
}

uint32_t MPEGPSParser::processVideoPacketMPEG2()
{
    const uint64_t packetEnd = FBitPosition + 16 + uint64_t(peekBits(0, 16)) * 8;
    skipPESHeaderMPEG2();
    LOG_DEBUG(this) << "CP1 at 0x" << hexText(bytePosition());
    while (FBitPosition < packetEnd && peekBits(0, 8) == 0xFF)
        FBitPosition += 8;
    LOG_DEBUG(this) << "CP2 at 0x" << hexText(bytePosition());
    if (nextStartCode() != SequenceHeaderCode)
        return 2;
    FBitPosition -= 32;
    const uint32_t result = readVideoSequenceHeader(false);
    FBitPosition = packetEnd;
    return result;
}
