// FileInf::PortableExecutableParser: the headers of a Windows executable or library (PE): where
// the last section's raw data ends, and whether the image is a program or a library.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class PortableExecutableParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit PortableExecutableParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

protected:
    /// Ignores the flags. psComplete with ftEXE or ftDLL and the end of the last section's raw
    /// data (0 when no section has raw data); psFailed without the DOS and PE signatures or the
    /// executable-image characteristic, for headers outside the data and for a section that
    /// ends beyond what the format's 32-bit offsets reach.
    EParseStatus doParse() override;
    void reset() override { }
};

} // namespace FileInf
