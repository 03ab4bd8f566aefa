// FileInf::PDFParser: PDF documents, Illustrator files and encapsulated PostScript.
#include "fileinf/src/PDFParser.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace FileInf;

namespace {

constexpr char PostScriptHeader[] = "%!PS-Adobe";
constexpr uint64_t PostScriptHeaderRange = 4096;
constexpr char EPSFMarker[] = " EPSF";
constexpr uint64_t EPSFMarkerRange = 48;
constexpr char EndOfFile[] = "%%EOF";
constexpr char IllustratorEnd[] = "%AI9_PrivateDataEnd";

template <size_t N> constexpr uint32_t markerLength(const char (&)[N]) { return uint32_t(N - 1); }

bool isWhitespace(uint8_t byte) { return byte == 0x0D || byte == 0x0A || byte == 0x20; }

// What Illustrator's private data after the last "%%EOF" of a PostScript file begin with.
constexpr char IllustratorData[] = "%AI";

constexpr char DocumentHeader[] = "%PDF-";
// How far after an end marker's line an incremental update may begin.
constexpr uint64_t UpdateReach = 1024;

bool isPDFWhitespace(int byte)
{
    return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}
bool isDigit(int byte) { return byte >= '0' && byte <= '9'; }

std::atomic<uint64_t> GDocumentWalks { 0 };

} // namespace

uint64_t PDFParser::documentWalks() { return GDocumentWalks.load(std::memory_order_relaxed); }

bool PDFParser::decidedByItsBytes() const
{
    // A search that found nothing finds nothing in fewer bytes either; the decision that ended
    // the walk ends it at the same place where the data ends there.
    return FTypeMarkersEnd <= FFileSize && FGoneOnReach <= FFileSize;
}

PDFParser::PDFParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
    FMaxFileSize = DefaultMaxFileSize;
}

void PDFParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FMaxFileSize", FMaxFileSize);
}

EParseStatus PDFParser::doParse()
{
    const EParseStatus status = walk();
    if (status != psFailed)
        GDocumentWalks.fetch_add(1, std::memory_order_relaxed);
    return status;
}

EParseStatus PDFParser::walk()
{
    const uint64_t dataEnd = size();
    const uint64_t limit = std::min(dataEnd, FMaxFileSize);

    const uint64_t postScript
        = find(PostScriptHeader, markerLength(PostScriptHeader), 0, PostScriptHeaderRange);
    const uint64_t epsf
        = postScript == NotFound ? NotFound : find(EPSFMarker, markerLength(EPSFMarker), 0, EPSFMarkerRange);
    if (postScript == NotFound) {
        FFileType = ftPDF;
    } else if (epsf == NotFound) {
        FFileType = ftAI;
        FTypeMarkersEnd = postScript + markerLength(PostScriptHeader);
    } else {
        FFileType = ftEPS;
        FTypeMarkersEnd
            = std::max(postScript + markerLength(PostScriptHeader), epsf + markerLength(EPSFMarker));
    }

    // Every search starts after the previous marker, so the walk advances strictly.
    uint64_t resume = 0;
    uint64_t documentEnd = 0;
    // Past what the last decision to go on looked at: the walk's end may lie before it only
    // where no marker follows, as the document then ends at that decision's marker anyway.
    uint64_t goneOnReach = 0;
    for (;;) {
        uint64_t found = find(EndOfFile, markerLength(EndOfFile), resume, limit);
        if (found != NotFound) {
            resume = found + markerLength(EndOfFile);
        } else {
            found = find(IllustratorEnd, markerLength(IllustratorEnd), resume, limit);
            if (found == NotFound)
                break;
            resume = found + markerLength(IllustratorEnd);
        }
        FGoneOnReach = std::max(FGoneOnReach, goneOnReach);

        if (FFileType == ftPDF) {
            // Random slack after a document on used media often starts with a letter or digit:
            // only an incremental update makes the document go on.
            const uint64_t lineEnd = endOfLine(resume, limit);
            uint64_t examinedEnd = lineEnd;
            switch (updateFollows(lineEnd, limit, dataEnd, examinedEnd)) {
            case EUpdate::Follows:
                // An update without an end marker of its own leaves the document at this one.
                documentEnd = lineEnd;
                goneOnReach = examinedEnd;
                continue;
            case EUpdate::None:
                FFileSize = lineEnd;
                return psComplete;
            case EUpdate::CutOff:
                FFileSize = lineEnd;
                return psPartial;
            }
        }

        // PostScript: Illustrator's private data follow the last "%%EOF" up to a marker of
        // their own; anything else after the marker is not the file's.
        uint64_t position = resume;
        const uint8_t* byte = nullptr;
        while (position < limit && (byte = data(position, 1)) != nullptr && isWhitespace(*byte))
            ++position;
        if (position < limit && byte != nullptr) {
            const uint8_t* comment = position + markerLength(IllustratorData) <= limit
                ? data(position, markerLength(IllustratorData))
                : nullptr;
            if (comment && std::memcmp(comment, IllustratorData, markerLength(IllustratorData)) == 0) {
                goneOnReach = position + markerLength(IllustratorData);
                continue;
            }
            FFileSize = position;
            return psComplete;
        }
        // The data ends right after the marker or its whitespace: that is the document's end.
        // Only the caller's bound, with data beyond it, leaves the end open.
        FFileSize = position;
        return position >= dataEnd || byte == nullptr ? psComplete : psPartial;
    }
    if (resume == 0)
        return psFailed;
    FFileSize = FFileType == ftPDF && documentEnd != 0 ? documentEnd : resume;
    return psComplete;
}

int PDFParser::byteAt(uint64_t position, uint64_t limit)
{
    if (position >= limit)
        return -1;
    const uint8_t* byte = data(position, 1);
    return byte ? *byte : -1;
}

uint64_t PDFParser::endOfLine(uint64_t position, uint64_t limit)
{
    if (byteAt(position, limit) == 0x0D)
        ++position;
    if (byteAt(position, limit) == 0x0A)
        ++position;
    return position;
}

PDFParser::EUpdate PDFParser::updateFollows(
    uint64_t position, uint64_t limit, uint64_t dataEnd, uint64_t& examinedEnd)
{
    const uint64_t reach = std::min(dataEnd, position + UpdateReach);
    bool cutOff = false;
    // Nothing at or beyond the caller's bound is read; needing such a byte leaves the answer
    // open.
    const auto at = [&](uint64_t offset) {
        if (offset >= reach)
            return -1;
        examinedEnd = std::max(examinedEnd, offset + 1);
        if (offset >= limit) {
            cutOff = true;
            return -1;
        }
        const uint8_t* byte = data(offset, 1);
        return byte ? int(*byte) : -1;
    };
    const auto skipWhitespace = [&](uint64_t& offset) {
        while (isPDFWhitespace(at(offset)))
            ++offset;
    };
    const auto matches = [&](uint64_t offset, const char* text) {
        for (; *text != 0; ++text, ++offset) {
            if (at(offset) != uint8_t(*text))
                return false;
        }
        return true;
    };
    const auto answer = [&](bool follows) {
        return follows ? EUpdate::Follows : cutOff ? EUpdate::CutOff : EUpdate::None;
    };

    uint64_t p = position;
    skipWhitespace(p);
    if (at(p) == '%') {
        // One comment line, but never the header of the next document.
        if (matches(p, DocumentHeader))
            return EUpdate::None;
        for (int byte = at(p); byte >= 0 && byte != 0x0A && byte != 0x0D; byte = at(p))
            ++p;
        skipWhitespace(p);
    }
    if (matches(p, "xref"))
        return answer(isPDFWhitespace(at(p + 4)));

    // An object header "N G obj".
    for (int field = 0; field < 2; ++field) {
        const uint64_t digits = p;
        while (p - digits < 10 && isDigit(at(p)))
            ++p;
        if (p == digits)
            return answer(false);
        const uint64_t blanks = p;
        skipWhitespace(p);
        if (p == blanks)
            return answer(false);
    }
    return answer(matches(p, "obj"));
}
