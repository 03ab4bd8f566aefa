// FileInf::DWGParser: the size of an AutoCAD drawing (DWG) from the structures of its version:
// R11/R12, R13 to R2000, R2004 and R2007.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class DWGParser : public Parser {
public:
    /// Offsets up to R2000 are 32-bit: the search for the end of the second header goes no
    /// further than this unless the caller sets another bound.
    static constexpr uint64_t DefaultMaxFileSize = uint64_t(1) << 32;

    /// The window [0, end) of the view (not owned).
    explicit DWGParser(Utils::DataView& view, uint64_t end = ~uint64_t(0));

    // The caller's bound, Parser::setMaxFileSize: the farthest the sentinel search may reach from
    // the window start (a content type's maximum).

    /// The first 6 bytes of the file, cut at the first zero byte ("AC1015" for R2000).
    const std::string& version() const { return FVersion; }

    /// Parent's members, then Version and MaxFileSize.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

    EParseStatus parse1009();
    EParseStatus parse13_15();
    EParseStatus parse1018();
    EParseStatus parse1021();

protected:
    /// Ignores the flags and never sets the type. Versions other than the six handled fail.
    EParseStatus doParse() override;
    void reset() override { FVersion.clear(); }

private:
    /// Whether the 16 bytes at offset can be read and equal the sentinel.
    bool hasSentinel(uint64_t offset, const uint8_t* sentinel);

    std::string FVersion;
};

} // namespace FileInf
