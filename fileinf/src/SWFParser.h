// FileInf::SWFParser: the header of a Shockwave Flash file, plain ("FWS") or zlib-compressed
// ("CWS"): where the file ends and how large its stage is.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class SWFParser : public Parser {
public:
    /// The largest uncompressed body a compressed file may announce.
    static constexpr uint64_t MaxBodyLength = 134217728;

    /// The window [0, end) of the view (not owned).
    explicit SWFParser(Utils::DataView& view, uint64_t end = ~uint64_t(0));

    // The caller's bound, Parser::setMaxFileSize: the farthest the compressed body may reach from
    // the window start (a content type's maximum); the body's own bound, twice its announced length
    // and a little more, holds besides.

    bool compressed() const { return FCompressed; }
    /// Stage size in pixels; set by every parse that reads the stage rectangle.
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

    /// Parent's members, then Compressed, Width, Height.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// Checks only the signature unless pfDetails or pfFileSize is set; never sets the type.
    EParseStatus doParse() override;
    void reset() override;

private:
    /// Inflates the body to find where the compressed stream ends; fills the rectangle bytes.
    EParseStatus sizeCompressedBody(uint64_t bodyLength, uint8_t* rectangle);
    void readStage(const uint8_t* rectangle);

    bool FCompressed = false;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

} // namespace FileInf
