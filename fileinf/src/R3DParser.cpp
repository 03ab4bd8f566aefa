// FileInf::R3DParser: Redcode R3D atoms (big-endian sizes).
#include "fileinf/src/R3DParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

using namespace FileInf;

namespace {

// Measures a clip by stepping from atom to atom. doParse checks the first header on its own, then
// repeats two steps: isValidAtom judges the header at FPosition, and processAtom moves FPosition
// to the next aligned position. The first header that is missing or rejected ends the walk, and
// the position reached by then is the clip's size.
constexpr uint32_t AtomHeaderSize = 16;
constexpr uint64_t AtomAlignment = 4096;
constexpr uint64_t FirstAtomLimit = 4096;

std::string hexText(uint64_t value)
{
    // A 64-bit value needs at most 16 hex digits and the terminating zero.
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

bool isUpper(uint8_t byte) { return byte >= 'A' && byte <= 'Z'; }

bool isListedType(const uint8_t* type)
{
    // clang-format off
    static constexpr uint8_t Listed[][4] = {
        { 'R', 'E', 'D', '2' }, { 'R', 'D', 'I', 1 }, { 'R', 'D', 'I', 2 },
        { 'R', 'I', 'I', 1 }, { 'R', 'I', 'I', 2 }, { 'R', 'E', 'O', 'B' },
    };
    // clang-format on
    for (const auto& listed : Listed) {
        if (std::memcmp(type, listed, 4) == 0)
            return true;
    }
    return false;
}

bool fitsUnlistedPattern(const uint8_t* type)
{
    // The fourth byte may be a letter, a digit character or a raw value from 1 to 3, so 'R', 'D',
    // 'X' followed by the byte 3 passes.
    return type[0] == 'R' && isUpper(type[1]) && isUpper(type[2])
        && (isUpper(type[3]) || (type[3] >= '0' && type[3] <= '9') || (type[3] >= 1 && type[3] <= 3));
}

std::string_view typeText(const uint8_t* header) { return { reinterpret_cast<const char*>(header + 4), 4 }; }

} // namespace

R3DParser::R3DParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

bool R3DParser::isValidAtom(const uint8_t* header, uint64_t limit)
{
    if (header[10] != 'R' || header[11] != '2') {
        LOG_DEBUG(this) << "Invalid atom at 0x" << hexText(FPosition) << ": Sig '"
                        << std::string_view(reinterpret_cast<const char*>(header + 10), 2) << "' invalid";
        return false;
    }
    const uint32_t size = Utils::readBigEndian32(header);
    if (size >= limit) {
        LOG_DEBUG(this) << "Invalid atom '" << typeText(header) << "' at 0x" << hexText(FPosition)
                        << ": Size " << size << " exceeds limit " << limit;
        return false;
    }
    if (isListedType(header + 4))
        return true;
    if (fitsUnlistedPattern(header + 4)) {
        LOG_DEBUG(this) << "Unknown atom '" << typeText(header) << "' at 0x" << hexText(FPosition);
        return true;
    }
    LOG_DEBUG(this) << "Invalid atom '" << typeText(header) << "' at 0x" << hexText(FPosition);
    return false;
}

bool R3DParser::processAtom(const uint8_t* header)
{
    // The rounding below turns 4097 into 8192, leaves 4096 as it is and keeps 0 at 0.
    const uint64_t size = Utils::readBigEndian32(header);
    LOG_DEBUG(this) << "Processing '" << typeText(header) << "' Size 0x" << hexText(size) << " at 0x"
                    << hexText(FPosition);
    // 64-bit rounding: sizes near 4 GiB must not wrap to 0, and an atom of size 0 would be
    // visited again for ever.
    const uint64_t rounded = (size + AtomAlignment - 1) / AtomAlignment * AtomAlignment;
    if (rounded == 0)
        return false;
    FPosition += rounded;
    return true;
}

EParseStatus R3DParser::doParse()
{
    FPosition = 0;
    const uint8_t* first = requireData(0, AtomHeaderSize);
    // The limit of 4096 holds the first atom to 4095 bytes, so it takes up exactly one alignment
    // step unless its size is 0.
    if (std::memcmp(first + 4, "RED2", 4) != 0 || !isValidAtom(first, FirstAtomLimit))
        return psFailed;

    for (;;) {
        // The walk starts at 0 again, since the check above did not move FPosition. The null test
        // must stay first because both calls after it read through the pointer.
        const uint8_t* header = data(FPosition, AtomHeaderSize);
        if (!header || !isValidAtom(header, size() - FPosition) || !processAtom(header))
            break;
    }
    // Still 0 when the first atom has size 0: its header passed, but processAtom refused to step
    // over it.
    if (FPosition == 0)
        return psFailed;
    // Only the unrounded size was held against the limit, so the result can lie past the window's
    // end. In a window of 5000 bytes, atoms of 100 and 800 bytes give 8192.
    if (wantFileSize())
        FFileSize = FPosition;
    if (wantFileType())
        FFileType = ftR3D;
    return psComplete;
}
