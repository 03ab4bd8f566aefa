// KN::DeletedContentCheck.
#include "recovery/src/DeletedContentCheck.h"

#include "contentrecognition/src/ContentRecognizers/ContentRecognizerGraphicsInterchangeFormat.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPDF.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/ZIPParser.h"
#include "filesystems/src/DeletedOverlaps.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/SubsetDataView.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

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

// Where a walk of the file's structure stops agreeing with its size: nothing where it ends at
// the size or cleanly before it (bytes after a picture's end are often its maker's), or where
// it cannot tell (bytes it needs cannot be read); the offset where the bytes stop being of the
// type, or the size where the structure does not end within it.
struct Break {
    uint64_t At;
    bool Known; // else the structure runs on past the size
};
using Walked = std::optional<Break>;

bool readable(Utils::DataView& file, uint64_t at)
{
    return at >= file.size() || file.data(at, 1) != nullptr;
}

// The marker walk: the picture ends at its EOI (another picture right after it continues it).
Walked walkJPEG(Utils::DataView& file, uint64_t size)
{
    FileInf::JPEGParser parser(file, 0, size);
    parser.setMaxFileSize(size);
    if (parser.parse(FileInf::pfFileSize) == FileInf::psComplete)
        return {};
    if (parser.endedInScanData())
        return Break { size, false };
    if (!readable(file, parser.stoppedAt()) || !readable(file, std::min(size, parser.stoppedAt() + 4) - 1))
        return {};
    return Break { parser.stoppedAt(), true };
}

// The chunks up to IEND, by their headers only.
Walked walkPNG(Utils::DataView& file, uint64_t size)
{
    constexpr uint64_t ChunkFrame = 12; // length, type and CRC around the data
    for (uint64_t at = 8;;) {
        if (at > size || size - at < ChunkFrame)
            return Break { std::min(at, size), true };
        const uint8_t* chunk = file.data(at, 8);
        if (!chunk)
            return {};
        const bool named = std::all_of(chunk + 4, chunk + 8, [](uint8_t c) { return std::isalpha(c) != 0; });
        const uint64_t length = Utils::readBigEndian32(chunk);
        if (!named || length > size - at - ChunkFrame)
            return Break { at, true };
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return {};
        at += ChunkFrame + length;
    }
}

// The top-level boxes, by their headers only: they tile the whole file, a trailing "free" box
// included; a box that is none or runs past the size is where its data breaks off.
Walked walkMP4(Utils::DataView& file, uint64_t size)
{
    for (uint64_t at = 0; at < size;) {
        if (size - at < 8)
            return Break { at, true };
        const uint8_t* header = file.data(at, 8);
        if (!header)
            return {};
        if (!std::all_of(header + 4, header + 8, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }))
            return Break { at, true };
        uint64_t box = Utils::readBigEndian32(header);
        if (box == 0) // runs to the file's end
            return {};
        if (box == 1) {
            const uint8_t* large = size - at >= 16 ? file.data(at + 8, 8) : nullptr;
            if (!large)
                return size - at >= 16 ? Walked() : Walked(Break { at, true });
            box = Utils::readBigEndian64(large);
            if (box < 16)
                return Break { at, true };
        } else if (box < 8) {
            return Break { at, true };
        }
        if (box > size - at)
            return Break { at, true };
        at += box;
    }
    return {};
}

// A walk of the content scan's, which sizes the file or finds none: where it finds one that
// ends within the size the file agrees; no position is known where it does not. (The PDF
// parser's own status takes a document that ends right at the data's end for a cut one.)
template <typename Recognizer>
Walked walkRecognized(Utils::DataView& file, uint64_t size)
{
    Recognizer recognizer(&file);
    try {
        (void)recognizer.analyzeResult();
    } catch (const Utils::DataAccessError& error) {
        if (error.offset() < size)
            return {}; // unreadable bytes tell nothing
    }
    for (const auto& result : recognizer.results()) {
        if (!result.RunsPastEnd && result.Layout.sum() <= size)
            return {};
    }
    return Break { size, false };
}

// A parser's walk, which tells no position: complete within the size, or not whole.
template <typename P>
Walked walkParsed(Utils::DataView& file, uint64_t size)
{
    P parser(file);
    parser.setMaxFileSize(size);
    if (parser.parse(FileInf::pfFileSize) == FileInf::psComplete && parser.fileSize() <= size)
        return {};
    return Break { size, false };
}

bool isArchive(const std::string& type)
{
    for (const char* archive : { "ZIP", "DOCX", "XLSX", "PPTX", "ODT", "ODS", "ODP", "EPUB" })
        if (type == archive)
            return true;
    return false;
}

} // namespace

DeletedContentCheck::Verdict DeletedContentCheck::judge(
    Utils::DataView& view, const std::vector<std::pair<uint64_t, uint64_t>>& pieces, const std::string& name, bool whole)
{
    if (pieces.empty() || pieces.front().second == 0)
        return {};
    const uint64_t length = std::min<uint64_t>(pieces.front().second, 512);
    const uint8_t* first = view.data(pieces.front().first, uint32_t(length));
    if (!first)
        return {};
    std::string type = name.rfind('.') == std::string::npos ? std::string() : name.substr(name.rfind('.') + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
    const int fits = FileSystems::DeletedOverlaps::nameFits(name, first, size_t(length));
    const bool archive = fits == 0 && isArchive(type) && length >= 4 && std::memcmp(first, "PK\3\4", 4) == 0;
    if (fits > 0 || archive)
        return whole ? judgeWalk(view, pieces, type) : Verdict();
    if (fits == 0)
        return {};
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

DeletedContentCheck::Verdict DeletedContentCheck::judgeWalk(
    Utils::DataView& view, const std::vector<std::pair<uint64_t, uint64_t>>& pieces, const std::string& type)
{
    // A file in pieces (a run over clusters marked bad) is left to its first bytes.
    if (pieces.size() != 1)
        return {};
    const uint64_t size = pieces.front().second;
    Utils::SubsetDataView file(&view, pieces.front().first, pieces.front().first + size);
    Walked walked;
    if (type == "JPG" || type == "JPEG")
        walked = walkJPEG(file, size);
    else if (type == "PNG")
        walked = walkPNG(file, size);
    else if (type == "MP4" || type == "MOV" || type == "M4A" || type == "3GP")
        walked = walkMP4(file, size);
    else if (type == "GIF")
        walked = walkRecognized<ContentRecognition::ContentRecognizerGraphicsInterchangeFormat>(file, size);
    else if (type == "PDF")
        walked = walkRecognized<ContentRecognition::ContentRecognizerPDF>(file, size);
    else if (isArchive(type))
        walked = walkParsed<FileInf::ZIPParser>(file, size);
    if (!walked)
        return {};
    if (walked->Known)
        return { EVerdict::Partial, "its data ends at byte " + std::to_string(walked->At) + " of its " + std::to_string(size)
                + " as a " + type + " file's: what follows is not of its structure" };
    return { EVerdict::Partial, "its data does not end as a " + type + " file's does within its " + std::to_string(size) + " bytes" };
}
