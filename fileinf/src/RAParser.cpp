// FileInf::RAParser: RealAudio headers, version 3 and version 4 layouts (big-endian).
#include "fileinf/src/RAParser.h"

#include <cstring>

using namespace FileInf;

namespace {
// Reads the fixed fields of a RealAudio header and then the texts stored behind them. doParse
// picks the layout from the version at byte 4; both layouts need the full 56 bytes. The texts have
// no fixed places: readText moves a running offset past each one, so they must be read in file
// order.
constexpr uint64_t HeaderLength = 56;
constexpr uint64_t Version3TextsOffset = 22;
constexpr uint64_t Version4TextsOffset = 56;
// Bytes of a version 4 header that its data length does not count.
constexpr uint64_t Version4SizeBase = 40;
} // namespace

RAParser::RAParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void RAParser::reset()
{
    FAudioChannels = 0;
    FSampleRate = 0;
    FTitle.clear();
    FAuthor.clear();
    FCopyright.clear();
}

std::string RAParser::readText(uint64_t& offset)
{
    const uint8_t length = requireUInt8(offset);
    offset += 1;
    if (length == 0)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(requireData(offset, length));
    // Moves by the stored length, not the cut one: a length of 10 with a zero at index 4 yields
    // four characters, yet the next length byte is found 10 bytes on.
    offset += length;
    return std::string(bytes, strnlen(bytes, length));
}

EParseStatus RAParser::doParse()
{
    const uint8_t* header = requireData(0, HeaderLength);
    const uint16_t version = Utils::readBigEndian16(header + 4);

    if (version == 3) {
        // 64-bit sum: lengths near 4 GiB must not wrap into a small size.
        const uint64_t size
            = uint64_t(Utils::readBigEndian32(header + 18)) + Utils::readBigEndian16(header + 6) + 8;
        if (wantFileSize())
            FFileSize = size;
        // This layout sets no channel count or sample rate; both keep the 0 from reset.
        if (wantDetails()) {
            uint64_t offset = Version3TextsOffset;
            FTitle = readText(offset);
            FAuthor = readText(offset);
            FCopyright = readText(offset);
        }
        FFileType = ftRA;
        return psComplete;
    }

    // Every version other than 3 comes here, so the signature decides, not the number.
    if (std::memcmp(header + 8, ".ra4", 4) != 0)
        return psFailed;
    const uint64_t size = uint64_t(Utils::readBigEndian32(header + 12)) + Version4SizeBase;
    // Copied out before the text reads below, since the header pointer lasts only until the next
    // read.
    const uint16_t sampleRate = Utils::readBigEndian16(header + 48);
    const uint16_t channels = Utils::readBigEndian16(header + 54);
    if (wantFileSize())
        FFileSize = size;
    if (wantDetails()) {
        FSampleRate = sampleRate;
        FAudioChannels = channels;
        uint64_t offset = Version4TextsOffset;
        // With both id lengths 4, the offset goes from 56 to 61, then 66, and the 3 bytes skipped
        // after that put the title's length byte at 69.
        offset += 1 + requireUInt8(offset); // interleaver id
        offset += 1 + requireUInt8(offset); // codec id
        offset += 3;
        FTitle = readText(offset);
        FAuthor = readText(offset);
        FCopyright = readText(offset);
        (void)requireUInt8(offset); // the comment's length byte must be there
    }
    FFileType = ftRA;
    return psComplete;
}
