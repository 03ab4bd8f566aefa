// FileInf::WMFParser: the header of an enhanced metafile (EMF) or of a placeable Windows metafile
// (WMF): which of the two, where it ends and its picture size.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class WMFParser : public Parser {
public:
    /// The window from offset 0 to the end of the view (not owned).
    explicit WMFParser(Utils::DataView& view);

    /// Picture size in pixels: an EMF's inclusive bounds, a placeable metafile's box at 96
    /// pixels per inch (0 when the header gives no units per inch).
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }

    /// The parser's own results after the base's.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// Does all its work whatever the flags: ftEMF or ftWMF and FFileSize from the header.
    /// psFailed for anything else, also a metafile without the placeable header.
    EParseStatus doParse() override;
    void reset() override;

private:
    EParseStatus parseEnhanced();
    EParseStatus parsePlaceable();

    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
};

} // namespace FileInf
