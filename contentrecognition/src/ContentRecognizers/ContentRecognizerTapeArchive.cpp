// ContentRecognition::ContentRecognizerTapeArchive.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerTapeArchive.h"

#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <optional>

using namespace ContentRecognition;

namespace {

constexpr uint32_t HeaderBlock = 512;
constexpr uint32_t CheckedBytes = 500;
constexpr uint32_t LargestMember = 2147483647;

struct NumericField {
    uint32_t Offset;
    uint32_t Length;
};

// mode, owner id, group id, size, modification time, checksum, device major, device minor
constexpr NumericField NumericFields[]
    = { { 100, 8 }, { 108, 8 }, { 116, 8 }, { 124, 12 }, { 136, 12 }, { 148, 8 }, { 329, 8 }, { 337, 8 } };

bool isSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The member size of a header whose numeric fields hold only digits up to their first NUL or
/// blank; none for any other block. An all-zero block is a header of size 0.
std::optional<uint32_t> memberSize(const uint8_t* header)
{
    for (const NumericField& field : NumericFields) {
        for (uint32_t i = 0; i < field.Length; ++i) {
            const uint8_t c = header[field.Offset + i];
            if (c == 0 || c == ' ')
                break;
            if (c < '0' || c > '9')
                return std::nullopt;
        }
    }
    // Read the way tar's C readers did: the octal number may run on past the field's twelve
    // characters, and ends at the first character that is no octal digit.
    uint32_t at = 124;
    while (at < CheckedBytes && isSpace(header[at]))
        ++at;
    uint64_t value = 0;
    for (; at < CheckedBytes && header[at] >= '0' && header[at] <= '7'; ++at) {
        value = value * 8 + (header[at] - '0');
        if (value > LargestMember)
            value = LargestMember + uint64_t(1); // held above the cap, however long the run
    }
    return uint32_t(std::min<uint64_t>(value, LargestMember));
}

} // namespace

ErrorCodes::EResult ContentRecognizerTapeArchive::doAnalyze()
{
    const std::optional<uint32_t> first = memberSize(FView->requireData(0, CheckedBytes));
    if (!first)
        return ErrorCodes::resOK;

    const uint64_t available = FView->size();
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t header = 0;
    uint64_t size = *first;
    bool zeroBlock = false;
    for (;;) {
        const uint64_t next = header + (size + HeaderBlock - 1) / HeaderBlock * HeaderBlock + HeaderBlock;
        if (next > limit) {
            // Zero blocks after an archive count as part of it, but not beyond the type's largest
            // size: the archive then ends there. A member that reaches beyond it makes the
            // archive too large to be taken.
            addResult(FDefinition->primaryFileType(), zeroBlock ? header : next);
            return ErrorCodes::resOK;
        }
        header = next;
        // The end of the data is the end of the archive: archives are followed by zero-filled
        // space up to the end of a device often enough.
        if (header >= available || CheckedBytes > available - header)
            break;
        const uint8_t* bytes = FView->requireData(header, CheckedBytes);
        const std::optional<uint32_t> member = memberSize(bytes);
        if (!member)
            break;
        size = *member;
        zeroBlock = Utils::isAllZero(bytes, CheckedBytes);
    }
    addResult(FDefinition->primaryFileType(), header);
    return ErrorCodes::resOK;
}
