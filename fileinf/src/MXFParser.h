// FileInf::MXFParser: finds the end of an MXF file by walking its KLV packets from the header
// partition (or from the packets before the footer) until a packet lacks the SMPTE prefix.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class MXFParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit MXFParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

protected:
    /// Ignores the flags; the type is always ftMXF. Fails only on data shorter than 52 bytes.
    EParseStatus doParse() override;
    void reset() override { }

private:
    uint64_t walkStart();
};

} // namespace FileInf
