// FileInf::DSSParser.
#include "fileinf/src/DSSParser.h"

#include <cstdlib>
#include <string>

using namespace FileInf;

namespace {

constexpr uint64_t BlockSize = 512;
constexpr uint64_t TimeOffset = 38;
constexpr uint8_t AudioBlockMark = 0x0F;

/// Two characters read as atoi reads them.
int32_t pairValue(const uint8_t* p)
{
    // The copy gives atoi the terminator that the header bytes lack. "07" and " 7" both give 7,
    // and two blanks give 0.
    return std::atoi(std::string(reinterpret_cast<const char*>(p), 2).c_str());
}

} // namespace

DSSParser::DSSParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
}

void DSSParser::reset()
{
    FAudioBitRate = 0;
    FDuration = 0;
    FRecordingTime = Utils::Time();
}

// Takes twelve characters, two each for year, month, day, hour, minute and second: "230415093000"
// becomes 2023-04-15 09:30:00 UTC, with the month passed on as 3 because the components count from
// 0.
Utils::Time DSSParser::parseRecordingTime(const uint8_t* digits)
{
    Utils::TimeComponents components;
    components.year = 2000 + pairValue(digits);
    const int32_t month = pairValue(digits + 2);
    components.day = pairValue(digits + 4);
    components.hour = pairValue(digits + 6);
    components.minute = pairValue(digits + 8);
    components.second = pairValue(digits + 10);
    // A header without a date holds zeros or blanks; normalising those would make up a date.
    if (month < 1 || month > 12 || components.day < 1 || components.day > 31 || components.hour < 0
        || components.hour > 23 || components.minute < 0 || components.minute > 59 || components.second < 0
        || components.second > 59)
        return Utils::Time();
    components.month = month - 1;
    Utils::Time time;
    if (!time.fromUTCComponents(components))
        return Utils::Time();
    return time;
}

EParseStatus DSSParser::doParse()
{
    const uint8_t* header = requireData(0, BlockSize);
    FRecordingTime = parseRecordingTime(header + TimeOffset);
    switch (Utils::readLittleEndian16(header + 4)) {
    case 1:
        FFileType = ftDSS;
        break;
    case 2:
        FFileType = ftDS2;
        break;
    default:
        return psFailed;
    }
    // The second block starts with the duration in milliseconds: 83500 gives 83.5 seconds.
    FDuration = float(Utils::readLittleEndian32(requireData(BlockSize, BlockSize))) / 1000;

    // Audio starts at byte 1024 or, failing that, at 1536; without the mark at either place the
    // parse fails.
    uint64_t audioStart = 2 * BlockSize;
    if (requireUInt8(audioStart) != AudioBlockMark) {
        audioStart = 3 * BlockSize;
        if (requireUInt8(audioStart) != AudioBlockMark)
            return psFailed;
    }
    const uint8_t* first = requireBytes<6>(audioStart);
    // Bytes 3 to 5 of the first audio block serve as the pattern that each following block must
    // repeat. The first block that differs, or the end of the data, ends the file.
    const uint8_t mark[3] = { first[3], first[4], first[5] };

    uint64_t end = audioStart + BlockSize;
    for (;;) {
        const uint8_t* block = data(end, 6);
        if (!block || block[3] != mark[0] || block[4] != mark[1] || block[5] != mark[2])
            break;
        end += BlockSize;
    }
    FFileSize = end;
    // The limit keeps a zero or tiny duration out of the division. As an example, 100 blocks over
    // 32 seconds are 409600 bits, or 12800 bits per second.
    if (FDuration > 0.1f)
        FAudioBitRate = uint32_t(double(end - audioStart) * 8 / double(FDuration));
    return psComplete;
}
