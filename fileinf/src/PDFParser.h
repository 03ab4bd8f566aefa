// FileInf::PDFParser: tells PDF documents from Illustrator and encapsulated PostScript files and
// finds where a document ends by its end-of-file markers, incremental updates included.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class PDFParser : public Parser {
public:
    /// The marker searches reach no further than this from the window start unless the caller
    /// sets another bound.
    static constexpr uint64_t DefaultMaxFileSize = uint64_t(1) << 32;

    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit PDFParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    // The caller's bound, Parser::setMaxFileSize: the farthest the marker searches and the
    // whitespace after a marker may reach from the window start. Callers that know a largest
    // plausible size (a content type's maximum) pass it here.

    /// Parent's members, then MaxFileSize.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

    /// After a walk that did not fail: whether walking the document's bytes alone tells the
    /// same, that is, nothing after them made the walk decide the type or go on past a marker.
    bool decidedByItsBytes() const;
    /// Walks that did not fail made by every PDF parser of the process, for the tests and
    /// benchmarks that see each document walked once per scan.
    static uint64_t documentWalks();

protected:
    /// walk, counted in documentWalks where it did not fail.
    EParseStatus doParse() override;
    void reset() override
    {
        FTypeMarkersEnd = 0;
        FGoneOnReach = 0;
    }

private:
    enum class EUpdate { Follows, None, CutOff };

    /// Ignores the flags: always decides the type (ftPDF, ftAI or ftEPS) and the size.
    /// A PDF goes on past "%%EOF" only where an incremental update follows; otherwise it ends
    /// after the marker and its line end. A PostScript file goes on only into Illustrator's
    /// private data ("%AI..."); otherwise it ends after the marker and the whitespace after it.
    /// psComplete, psPartial when the look after a marker reaches the bound while the data goes
    /// on, psFailed without any end marker.
    EParseStatus walk();

    /// The byte at position, or -1 at or beyond limit or where the data cannot be read.
    int byteAt(uint64_t position, uint64_t limit);
    /// Past the line end (CR LF, LF or CR) at position, if there is one.
    uint64_t endOfLine(uint64_t position, uint64_t limit);
    /// Whether an incremental update begins near position: after whitespace and at most one
    /// comment line, "xref" or an object header "N G obj". CutOff when the caller's bound ends
    /// the lookahead while the data goes on. examinedEnd: past the last byte it looked at.
    EUpdate updateFollows(uint64_t position, uint64_t limit, uint64_t dataEnd, uint64_t& examinedEnd);

    /// Past the type's markers the walk found; 0 for none.
    uint64_t FTypeMarkersEnd = 0;
    /// Past the farthest byte looked at by a decision to go on past a marker after which the
    /// walk found another marker.
    uint64_t FGoneOnReach = 0;

};

} // namespace FileInf
