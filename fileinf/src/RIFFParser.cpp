// FileInf::RIFFParser: RIFF containers (AVI, WAVE, WEBP, animated cursors and other forms).
#include "fileinf/src/RIFFParser.h"

#include "fileinf/src/ICOParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>

using namespace FileInf;

namespace {

// LIST in LIST nests this deep at most; a deeper list is not walked.
constexpr uint32_t MaxListDepth = 32;

constexpr uint16_t FormatPCM = 0x0001;
constexpr uint16_t FormatMPEG = 0x0050;

struct FormType {
    const char* FForm;
    size_t FLength; // CorelDRAW numbers its versions in the fourth byte
    EFileType FType;
};

// clang-format off
constexpr FormType FormTypes[] = {
    { "AVI ", 4, ftAVI },
    { "WAVE", 4, ftWAV },
    { "RMID", 4, ftRMI },
    { "CDR",  3, ftCDR },
    { "ACON", 4, ftANI },
    { "WEBP", 4, ftWEBP },
    { "DLS ", 4, ftDLS },
    { "QLCM", 4, ftQCP },
};
// clang-format on

// Bytes per second as bits per second; 0 (no rate) when that does not fit the 32-bit result.
uint32_t bitsPerSecond(uint32_t bytesPerSecond)
{
    const uint64_t bits = uint64_t(bytesPerSecond) * 8;
    return bits > UINT32_MAX ? 0 : uint32_t(bits);
}

bool isId(const uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

constexpr uint32_t fourCC(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8
        | uint8_t(id[3]);
}

// The four bytes as they are: the log line escapes what is not printable.
std::string idText(const uint8_t* bytes) { return std::string(reinterpret_cast<const char*>(bytes), 4); }

std::string idText(uint32_t id)
{
    const uint8_t bytes[4] = { uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id) };
    return idText(bytes);
}

std::string hexText(uint64_t value) { return Utils::sprintf("%" PRIx64, value); }

} // namespace

RIFFParser::RIFFParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void RIFFParser::reset()
{
    FListDepth = 0;
    FStreamType.clear();
    FWidth = 0;
    FHeight = 0;
    FBitRate = 0;
    FAudioBitRate = 0;
    FAudioChannels = 0;
    FAudioFrequency = 0;
    FFramesPerSecond = 0;
    FDuration = 0;
    FWaveByteRate = 0;
}

EParseStatus RIFFParser::doParse()
{
    const uint8_t* header = requireData(0, 12);
    if (!isId(header, "RIFF"))
        return psFailed;
    FFileSize = uint64_t(Utils::readLittleEndian32(header + 4)) + 8;
    FFileType = ftRIFF;
    for (const FormType& form : FormTypes) {
        if (std::memcmp(header + 8, form.FForm, form.FLength) == 0) {
            FFileType = form.FType;
            break;
        }
    }
    if (FFileType == ftRIFF || !wantDetails())
        return psComplete;
    FListDepth = 0;
    return parseChunks(12, FFileSize, 0);
}

EParseStatus RIFFParser::parseChunks(uint64_t begin, uint64_t end, uint32_t depth)
{
    EParseStatus result = psComplete;
    while (begin + 8 <= end) {
        const uint8_t* header = data(begin, 8);
        if (!header)
            return psPartial;
        // The pointer lasts only until the next read; the identifier is kept as a number.
        const uint32_t id = Utils::readBigEndian32(header);
        const uint32_t size = Utils::readLittleEndian32(header + 4);
        if (size == 0)
            return psPartial;
        const uint64_t chunkEnd = begin + 8 + size;

        if (id == fourCC("LIST")) {
            if (parseLIST(begin, end, depth) != psComplete)
                result = psPartial;
        } else {
            LOG_DEBUG(this) << std::string(size_t(FListDepth), ' ') << "Parsing '" << idText(id) << "' at 0x"
                            << hexText(begin) << " ends 0x" << hexText(chunkEnd);
            if (id == fourCC("avih")) {
                if (FFileType == ftAVI)
                    readMainHeader(begin);
            } else if (id == fourCC("strh")) {
                readStreamHeader(begin);
            } else if (id == fourCC("strf")) {
                if (FStreamType == "auds")
                    readStreamFormat(begin);
            } else if (id == fourCC("fmt ")) {
                readWaveFormat(begin);
            } else if (id == fourCC("data")) {
                // The sound's own bytes: as long as they play at the format's byte rate.
                if (FFileType == ftWAV && FWaveByteRate != 0)
                    FDuration = float(double(size) / double(FWaveByteRate));
            } else if (id == fourCC("icon")) {
                readIcon(begin);
            }
        }
        begin = chunkEnd + (size & 1);
    }
    return result;
}

EParseStatus RIFFParser::parseLIST(uint64_t begin, uint64_t end, uint32_t depth)
{
    const uint8_t* header = requireData(begin, 12);
    const uint64_t listEnd = begin + 8 + Utils::readLittleEndian32(header + 4);
    const std::string listType = idText(header + 8);
    if (isId(header + 8, "movi") || isId(header + 8, "cmpr")) {
        LOG_DEBUG(this) << std::string(size_t(FListDepth), ' ') << "Skipping LIST '" << listType << "' at 0x"
                        << hexText(begin) << " ends 0x" << hexText(listEnd);
        return psComplete;
    }
    LOG_DEBUG(this) << std::string(size_t(FListDepth), ' ') << "Parsing LIST '" << listType << "' at 0x"
                    << hexText(begin) << " ends 0x" << hexText(listEnd);
    if (depth >= MaxListDepth) {
        LOG_DEBUG(this) << "LIST nested deeper than " << MaxListDepth << " not walked";
        return psPartial;
    }
    FListDepth += 2;
    // A list never reaches past the chunk that holds it; one that claims to would walk data of
    // whatever follows the file.
    const EParseStatus result = parseChunks(begin + 12, std::min(listEnd, end), depth + 1);
    FListDepth -= 2;
    return result;
}

void RIFFParser::readMainHeader(uint64_t begin)
{
    const uint8_t* header = requireData(begin, 64);
    const uint32_t microSecondsPerFrame = Utils::readLittleEndian32(header + 8);
    if (microSecondsPerFrame != 0)
        FFramesPerSecond = 1000000.0f / float(microSecondsPerFrame);
    FDuration = float(double(Utils::readLittleEndian32(header + 24)) * double(microSecondsPerFrame) / 1e6);
    FBitRate = bitsPerSecond(Utils::readLittleEndian32(header + 12));
    FWidth = Utils::readLittleEndian32(header + 40);
    FHeight = Utils::readLittleEndian32(header + 44);
}

void RIFFParser::readStreamHeader(uint64_t begin)
{
    const uint8_t* header = requireData(begin, 64);
    FStreamType.assign(reinterpret_cast<const char*>(header + 8), 4);
    if (FStreamType == "auds") {
        const uint32_t scale = Utils::readLittleEndian32(header + 28);
        if (scale != 0)
            FAudioFrequency = Utils::readLittleEndian32(header + 32) / scale;
    }
}

void RIFFParser::readStreamFormat(uint64_t begin)
{
    // Chunk header, format tag, channels and samples per second of the WAVEFORMATEX.
    const uint8_t* format = requireData(begin, 16);
    const uint16_t formatTag = Utils::readLittleEndian16(format + 8);
    // The stream header's rate over scale is the sample rate only for PCM; for compressed
    // audio it counts frames or bytes per second. The format's own rate is the sample rate.
    if (const uint32_t samplesPerSecond = Utils::readLittleEndian32(format + 12); samplesPerSecond != 0)
        FAudioFrequency = samplesPerSecond;
    if (formatTag == FormatPCM) {
        readWaveFormat(begin);
    } else if (formatTag == FormatMPEG) {
        // MPEG1WAVEFORMAT: the WAVEFORMATEX, the layer, then the head bit rate in bit/s (0 for a
        // free or variable bit rate, where the average byte rate is all there is).
        const uint8_t* mpeg = requireData(begin, 32);
        const uint32_t headBitRate = Utils::readLittleEndian32(mpeg + 28);
        FAudioBitRate = headBitRate != 0 ? headBitRate : bitsPerSecond(Utils::readLittleEndian32(mpeg + 16));
    }
}

void RIFFParser::readWaveFormat(uint64_t begin)
{
    // The PCMWAVEFORMAT part that every wave format starts with; a sound whose file ends right
    // after a 16-byte format chunk is whole.
    const uint8_t* format = requireData(begin, 24);
    FAudioChannels = Utils::readLittleEndian16(format + 10);
    if (const uint32_t samplesPerSecond = Utils::readLittleEndian32(format + 12); samplesPerSecond != 0)
        FAudioFrequency = samplesPerSecond;
    FWaveByteRate = Utils::readLittleEndian32(format + 16);
    FAudioBitRate = bitsPerSecond(FWaveByteRate);
}

void RIFFParser::readIcon(uint64_t begin)
{
    const uint64_t size = requireUInt32LE(begin + 4);
    ICOParser icon(*this, begin + 8, begin + 8 + size);
    if (icon.parse(pfDetails | pfFileType | pfFileSize) != psComplete)
        return;
    FWidth = std::max(FWidth, icon.width());
    FHeight = std::max(FHeight, icon.height());
}
