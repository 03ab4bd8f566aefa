// FileInf::OGGParser: walks the pages of an Ogg bitstream from the window start to find where
// it ends. Page positions are 32-bit, so the walk covers at most 4 GiB.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class OGGParser : public Parser {
public:
    /// The walk ends as partial before a page that would reach past 4 GiB from its start.
    static constexpr uint64_t MaxStreamSize = uint64_t(1) << 32;
    /// More distinct streams than this end the walk as partial.
    static constexpr uint32_t MaxStreamCount = 65536;

    /// The window [0, end of the view); view is not owned.
    explicit OGGParser(Utils::DataView& view);

    /// The number of distinct bitstream serial numbers among the pages walked.
    uint32_t streamCount() const { return FStreamCount; }

protected:
    EParseStatus doParse() override;
    void reset() override { FStreamCount = 0; }

private:
    uint32_t FStreamCount = 0;
};

} // namespace FileInf
