// FileInf::UnixArchiveParser: Unix "ar" archives and Debian packages.
#include "fileinf/src/UnixArchiveParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace FileInf;

namespace {

constexpr char Magic[] = "!<arch>\n";
constexpr uint64_t MagicLength = 8;
constexpr uint32_t HeaderLength = 60;

// A blank-padded numeric field: trimmed, all of it digits of the base (empty reads as 0).
std::optional<int64_t> numberField(const uint8_t* field, size_t width, int base)
{
    const std::string text = Utils::trim(std::string_view(reinterpret_cast<const char*>(field), width));
    int64_t value = 0;
    size_t index = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        index = 1;
    if (negative && text.size() == 1)
        return std::nullopt;
    for (; index < text.size(); ++index) {
        const int digit = text[index] - '0';
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit; // at most 12 digits: no overflow
    }
    return negative ? -value : value;
}

} // namespace

UnixArchiveParser::UnixArchiveParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

EParseStatus UnixArchiveParser::doParse()
{
    if (std::memcmp(requireData(0, MagicLength), Magic, MagicLength) != 0)
        return psFailed;
    FFileType = ftAR;

    const uint64_t dataEnd = size();
    uint64_t position = MagicLength;
    for (;;) {
        // An archive whose last member ends where the data ends is complete.
        if (position == dataEnd && position > MagicLength)
            break;
        if (position >= FMaxFileSize) {
            FFileSize = position;
            return psPartial;
        }
        const uint8_t* header = requireData(position, HeaderLength);
        if (header[58] != '`' || header[59] != '\n')
            break;
        if (Utils::trim(std::string_view(reinterpret_cast<const char*>(header), 16)) == "debian-binary")
            FFileType = ftDEB;
        const auto time = numberField(header + 16, 12, 10);
        const auto owner = numberField(header + 28, 6, 10);
        const auto group = numberField(header + 34, 6, 10);
        const auto mode = numberField(header + 40, 8, 8);
        const auto length = numberField(header + 48, 10, 10);
        // The size is a signed 32-bit number; a negative one would walk backwards.
        if (!time || !owner || !group || !mode || !length || *length < 0 || *length > INT32_MAX)
            break;
        position += HeaderLength + uint64_t(*length);
        position += position & 1;
    }
    FFileSize = position;
    if (position <= MagicLength) {
        LOG_DEBUG(this) << "no member header";
        return psFailed;
    }
    return psComplete;
}
