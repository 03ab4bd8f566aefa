/*
 * Stateless text helpers: one substitutes "%NAME%" variables, some turn version numbers into text
 * or into a packed 64-bit form, and one spells out the bits of a suite mask. packedVersion and
 * packedVersionText share one layout, four 16-bit parts with the first in the top bits, so packed
 * values compare in version order. programVersionTexts only feeds the build's version constants
 * through versionTexts.
 */
#include "application/src/Application/SystemInfo.h"

#include <cstdio>

namespace Application {

std::string expandPathVariables(std::string_view text, const PathVariables& variables)
{
    std::string result(text);
    size_t open = result.find('%');
    while (open != std::string::npos) {
        const size_t close = result.find('%', open + 1);
        if (close == std::string::npos)
            break;
        // A view into result, so it must not be used after the replace below; the lookup takes
        // place before that.
        const std::string_view name(result.data() + open + 1, close - open - 1);
        const auto found = variables.find(name);
        if (found != variables.end() && !found->second.empty()) {
            result.replace(open, close - open + 1, found->second);
            // Going on behind the inserted value keeps a value that contains its own "%NAME%" from
            // being expanded for ever.
            open = result.find('%', open + found->second.size());
        } else {
            open = close;
        }
    }
    return result;
}

VersionTexts versionTexts(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build)
{
    VersionTexts texts;
    texts.FShort = std::to_string(major) + "." + std::to_string(minor);
    texts.FLong = texts.FShort + "." + std::to_string(patch) + "." + std::to_string(build);
    return texts;
}

VersionTexts programVersionTexts()
{
    return versionTexts(KN_VERSION_MAJOR, KN_VERSION_MINOR, KN_VERSION_PATCH, KN_VERSION_BUILD);
}

std::string packedVersionText(uint64_t version)
{
    return std::to_string((version >> 48) & 0xFFFF) + "." + std::to_string((version >> 32) & 0xFFFF) + "."
        + std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

uint64_t packedVersion(std::string_view release)
{
    uint64_t packed = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        uint32_t number = 0;
        size_t digits = 0;
        // Stopping once number exceeds 0xFFFF bounds it at 655359, so a long run of digits cannot
        // overflow 32 bits.
        while (at + digits < release.size() && release[at + digits] >= '0' && release[at + digits] <= '9'
               && number <= 0xFFFF) {
            number = number * 10 + uint32_t(release[at + digits] - '0');
            ++digits;
        }
        if (digits == 0 || number > 0xFFFF)
            break;
        // The shifts are 48, 32, 16 and 0: "6.1.0-18" sets 6 << 48 and 1 << 32, adds a zero part
        // and ends at the "-".
        packed |= uint64_t(number) << (48 - 16 * part);
        at += digits;
        if (at >= release.size() || release[at] != '.')
            break;
        ++at;
    }
    return packed;
}

std::string suiteMaskNames(uint32_t mask)
{
    // The order of the rows, not of the bits, is the order in the result: 0x0003 gives "ENTERPRISE
    // SMALLBUSINESS".
    static const struct {
        uint32_t FBit;
        const char* FName;
    } names[] = {
        { 0x0004, "BACKOFFICE" },
        { 0x0400, "BLADE" },
        { 0x4000, "COMPUTE_SERVER" },
        { 0x0080, "DATACENTER" },
        { 0x0002, "ENTERPRISE" },
        { 0x0040, "EMBEDDEDNT" },
        { 0x0200, "PERSONAL" },
        { 0x0100, "SINGLEUSERTS" },
        { 0x0001, "SMALLBUSINESS" },
        { 0x0020, "SMALLBUSINESS_RESTRICTED" },
        { 0x2000, "STORAGE_SERVER" },
        { 0x0010, "TERMINAL" },
        { 0x8000, "WH_SERVER" },
    };
    std::string result;
    uint32_t left = mask;
    for (const auto& entry : names) {
        if (mask & entry.FBit) {
            if (!result.empty())
                result += ' ';
            result += entry.FName;
            left &= ~entry.FBit;
        }
    }
    // Bits that matched no row come last as one number: 0x0018 gives "TERMINAL 0x0008".
    if (left) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04x", left);
        if (!result.empty())
            result += ' ';
        result += hex;
    }
    return result;
}

} // namespace Application
