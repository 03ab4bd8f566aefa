// FileInf::PDFParser: PDF documents, Illustrator files and encapsulated PostScript.
#include "fileinf/src/PDFParser.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>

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

// What may follow an end marker inside a document: an incremental update starts with an
// object number, and Illustrator's private data with a comment or a letter.
bool continuesDocument(uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
        || byte == '%' || byte == ')';
}

} // namespace

PDFParser::PDFParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void PDFParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FMaxFileSize", FMaxFileSize);
}

EParseStatus PDFParser::doParse()
{
    const uint64_t dataEnd = size();
    const uint64_t limit = std::min(dataEnd, FMaxFileSize);

    if (find(PostScriptHeader, markerLength(PostScriptHeader), 0, PostScriptHeaderRange) == NotFound)
        FFileType = ftPDF;
    else if (find(EPSFMarker, markerLength(EPSFMarker), 0, EPSFMarkerRange) == NotFound)
        FFileType = ftAI;
    else
        FFileType = ftEPS;

    // Every search starts after the previous marker, so the walk advances strictly.
    uint64_t resume = 0;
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

        uint64_t position = resume;
        const uint8_t* byte = nullptr;
        while (position < limit && (byte = data(position, 1)) != nullptr && isWhitespace(*byte))
            ++position;
        if (position < limit && byte != nullptr) {
            if (continuesDocument(*byte))
                continue;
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
    FFileSize = resume;
    return psComplete;
}
