// KN::DeletedContentCheck.
#include "recovery/src/DeletedContentCheck.h"

#include "filesystems/src/DeletedOverlaps.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace KN;

namespace {

using Pieces = std::vector<std::pair<uint64_t, uint64_t>>;

// The first block of the pieces, `block` bytes each at most and none across a multiple of
// `block` (where the view serves a piece's data whole), for which `stop` answers true; `stop`
// is given nullptr for a block that cannot be read. True where one was found.
template <typename Stop>
bool anyBlock(Utils::DataView& view, const Pieces& pieces, uint64_t block, Stop stop)
{
    for (const auto& [offset, length] : pieces) {
        for (uint64_t at = offset; at < offset + length;) {
            const uint64_t end = std::min(offset + length, (at / block + 1) * block);
            if (stop(view.data(at, uint32_t(end - at)), size_t(end - at)))
                return true;
            at = end;
        }
    }
    return false;
}

bool textBytes(const uint8_t* bytes, size_t length)
{
    return length != 0 && std::all_of(bytes, bytes + length, [](uint8_t c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; });
}

// Whether every byte of the pieces is zero; false where one cannot be read.
bool allZeros(Utils::DataView& view, const Pieces& pieces)
{
    return !anyBlock(view, pieces, 4096, [](const uint8_t* bytes, size_t length) {
        return !bytes || std::any_of(bytes, bytes + length, [](uint8_t b) { return b != 0; });
    });
}

// Whether a sector's worth of the pieces reads as text; false where none can be read.
bool anyText(Utils::DataView& view, const Pieces& pieces)
{
    return anyBlock(view, pieces, 512, [](const uint8_t* bytes, size_t length) { return bytes && textBytes(bytes, length); });
}

} // namespace

DeletedContentCheck::Verdict DeletedContentCheck::judge(
    Utils::DataView& view, const std::vector<std::pair<uint64_t, uint64_t>>& pieces, const std::string& name)
{
    if (pieces.empty() || pieces.front().second == 0)
        return {};
    const uint64_t length = std::min<uint64_t>(pieces.front().second, 512);
    const uint8_t* first = view.data(pieces.front().first, uint32_t(length));
    if (!first || FileSystems::DeletedOverlaps::nameFits(name, first, size_t(length)) >= 0)
        return {};
    std::string type = name.substr(name.rfind('.') + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
    if (std::all_of(first, first + length, [](uint8_t b) { return b == 0; })) {
        if (allZeros(view, pieces))
            return { EVerdict::Failed, "its clusters hold nothing but zeros, no " + type + " file's data" };
        return { EVerdict::Partial, "its first bytes are zeros, not those of a " + type + " file" };
    }
    // A note's bytes are text: control bytes or NULs among its first are another file's data;
    // where no sector of it is, nothing of it is the note's.
    if (type == "TXT" || type == "CSV" || type == "LOG") {
        if (!anyText(view, pieces))
            return { EVerdict::Failed, "none of its bytes read as text, as a " + type + " file's do" };
        return { EVerdict::Partial, "its first bytes are not text, as a " + type + " file's are" };
    }
    for (const char* other : { "JPG", "PNG", "GIF", "PDF", "MP4", "TXT" }) {
        if (other == type)
            continue;
        if (FileSystems::DeletedOverlaps::nameFits(std::string(".") + other, first, size_t(length)) > 0)
            return { EVerdict::Partial, "its first bytes are those of a " + std::string(other) + " file, not of a " + type + " file" };
    }
    // Records named after a file that are not of its type: macOS keeps a file's attributes in
    // "._" + its name (AppleDouble), Windows' recycle bin its deletion's in "$I" + its name.
    if (length >= 4 && (std::memcmp(first, "\0\x05\x16\x07", 4) == 0 || std::memcmp(first, "\0\x05\x16\0", 4) == 0))
        return {};
    if (length >= 16 && pieces.front().second <= 1024 && (first[0] == 1 || first[0] == 2) && std::all_of(first + 1, first + 8, [](uint8_t b) { return b == 0; }))
        return {};
    return { EVerdict::Partial, "its first bytes are not those of a " + type + " file" };
}
