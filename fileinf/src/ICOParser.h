// FileInf::ICOParser: the directory of a Windows icon or cursor file: icon or cursor, where the
// file ends (the end of its farthest image) and its largest picture size.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class ICOParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit ICOParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    /// The largest width and height over the directory's images (0 standing for 256 there);
    /// 0 for an empty directory.
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }

    /// The parser's own results after the base's.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// Does all its work whatever the flags: ftICO or ftCUR, FFileSize the end of the farthest
    /// image. psFailed for a directory that is not an icon's or cursor's.
    EParseStatus doParse() override;
    void reset() override;

private:
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
};

} // namespace FileInf
