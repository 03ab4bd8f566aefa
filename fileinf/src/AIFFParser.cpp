// FileInf::AIFFParser: IFF "FORM" files (AIFF, AIFF-C, 8SVX, 16SV, ILBM, ANIM and others).
#include "fileinf/src/AIFFParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

using namespace FileInf;

namespace {

// Reads the 12-byte FORM header for type and size, then, if details are wanted, walks the chunks
// behind it. FormTypes maps the known form names to file types; other plausible names become
// ftIFF. doParse settles type and size before it calls parseChunks, which hands the sound
// parameters to readCommon and the texts to readText. A read failure during the walk therefore
// costs details but not the recognition.
struct FormType {
    const char* FForm;
    EFileType FType;
};

// clang-format off
constexpr FormType FormTypes[] = {
    { "AIFF", ftAIFF },
    { "AIFC", ftAIFC },
    { "8SVX", ft8SVX },
    { "16SV", ft16SV },
    { "ILBM", ftILBM },
    { "ANIM", ftANIM },
};
// clang-format on

// Texts longer than this are no author or copyright line.
constexpr uint32_t MaxTextChunk = 256;

bool isFormCharacter(uint8_t c) { return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string hexText(uint64_t value) { return Utils::sprintf("%" PRIx64, value); }

} // namespace

AIFFParser::AIFFParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void AIFFParser::reset()
{
    FAudioChannels = 0;
    FAudioBitRate = 0;
    FDuration = 0;
    FAudioFrequency = 0;
    FAuthor.clear();
    FCopyright.clear();
}

// The layout is a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa whose top bit
// is the integer part. For 44100 Hz the exponent is 0x400E, giving 2 to the power 15, and the
// mantissa starts with 0xAC44, giving about 1.3458; 1.3458 times 32768 is 44100.
double AIFFParser::extendedToDouble(const uint8_t* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint64_t mantissa = Utils::readBigEndian64(bytes + 2);
    if (exponent == 0x7FFF) {
        // The shift drops the integer bit, so only the fraction tells infinity from not-a-number.
        const bool infinite = (mantissa << 1) == 0;
        const double special = infinite ? HUGE_VAL : NAN;
        return negative ? -special : special;
    }
    const double integerBit = (mantissa >> 63) != 0 ? 1.0 : 0.0;
    const double fraction = std::ldexp(double(mantissa & 0x7FFFFFFFFFFFFFFFull), -63);
    const double value = std::ldexp(integerBit + fraction, exponent - 16383);
    return negative ? -value : value;
}

EParseStatus AIFFParser::doParse()
{
    const uint8_t* header = requireData(0, 12);
    FFileType = ftNone;
    for (const FormType& form : FormTypes) {
        if (std::memcmp(header + 8, form.FForm, 4) == 0) {
            FFileType = form.FType;
            break;
        }
    }
    if (FFileType == ftNone) {
        if (!std::all_of(header + 8, header + 12, isFormCharacter))
            return psFailed;
        FFileType = ftIFF;
    }
    // The stored size leaves out the form's ID and the size field itself. Widening comes before
    // the addition, as a size near 4 GiB would wrap in 32 bits.
    FFileSize = uint64_t(Utils::readBigEndian32(header + 4)) + 8;
    if (!wantDetails())
        return psComplete;
    try {
        return parseChunks();
    } catch (const Utils::DataAccessError&) {
        return psPartial;
    }
}

EParseStatus AIFFParser::parseChunks()
{
    // The first chunk follows the FORM ID, the size and the form type, 4 bytes each.
    uint64_t position = 12;
    while (position < FFileSize) {
        const uint8_t* header = requireData(position, 8);
        const uint32_t id = Utils::readBigEndian32(header);
        const uint32_t size = Utils::readBigEndian32(header + 4);
        if (size == 0) {
            LOG_DEBUG(this) << "Empty chunk at 0x" << hexText(position) << " ends the walk";
            return psPartial;
        }
        // The sound data is matched merely to keep it out of the log of unhandled chunks; like the
        // others it is stepped over by its size.
        if (id == 0x434F4D4D) { // "COMM"
            readCommon(position);
        } else if (id == 0x53534E44) { // "SSND"
        } else if (id == 0x41555448) { // "AUTH"
            if (size < MaxTextChunk)
                FAuthor = readText(position + 8, size);
        } else if (id == 0x28632920) { // "(c) "
            if (size < MaxTextChunk)
                FCopyright = readText(position + 8, size);
        } else {
            const char idBytes[4] = { char(id >> 24), char(id >> 16), char(id >> 8), char(id) };
            LOG_DEBUG(this) << "Unhandled chunk '" << std::string_view(idBytes, 4) << "' at 0x"
                            << hexText(position);
        }
        // Odd-sized chunks are followed by a pad byte, as in every IFF file.
        position += 8 + uint64_t(size) + (size & 1);
    }
    // Complete only if the last chunk ends exactly at the file size. One 5-byte chunk at 12 ends
    // at 12 + 8 + 5 + 1 = 26, so the FORM size has to be 18, pad byte included.
    return position == FFileSize ? psComplete : psPartial;
}

void AIFFParser::readCommon(uint64_t position)
{
    // Offsets count from the chunk's ID: 8 bytes of chunk header, then 2 for channels, 4 for
    // sample frames, 2 for sample size and 10 for the rate.
    const uint8_t* common = requireData(position, 26);
    const uint16_t channels = Utils::readBigEndian16(common + 8);
    const uint32_t sampleFrames = Utils::readBigEndian32(common + 10);
    const uint16_t sampleSize = Utils::readBigEndian16(common + 14);
    const double rate = extendedToDouble(common + 16);
    FAudioChannels = channels;
    // A rate that is no number or does not fit the 32-bit result stands for no rate at all.
    FAudioFrequency = std::isfinite(rate) && rate >= 0 && rate < 4294967296.0 ? uint32_t(rate) : 0;
    // Cleared before the early return, so a second such chunk without a usable rate leaves no
    // values from the first.
    FDuration = 0;
    FAudioBitRate = 0;
    if (FAudioFrequency == 0 || sampleFrames == 0)
        return;
    FDuration = float(sampleFrames) / float(FAudioFrequency);
    // Ten seconds of 16-bit stereo at 44100 Hz are 441000 sample frames, hence 1764000 bytes and
    // 1411200 bit/s. The 64-bit product keeps long recordings from wrapping.
    const uint64_t soundBytes = uint64_t(channels) * sampleSize * sampleFrames / 8;
    const double bitRate = double(soundBytes) / double(FDuration) * 8;
    FAudioBitRate = bitRate < 4294967296.0 ? uint32_t(bitRate) : 0;
}

std::string AIFFParser::readText(uint64_t position, uint32_t size)
{
    if (size == 0)
        return std::string();
    const auto* text = reinterpret_cast<const char*>(requireData(position, size));
    // Ends at the first zero byte, or at size when the text has no terminator.
    return std::string(text, strnlen(text, size));
}
