// FileInf::AC3Parser: follows a stream of AC-3 (ATSC A/52) synchronization frames from the
// window start to find where the stream ends; at least 100 frames make a stream.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class AC3Parser : public Parser {
public:
    static constexpr uint32_t MinimumFrameCount = 100;

    /// The window [0, end of the view); view is not owned.
    explicit AC3Parser(Utils::DataView& view);

    /// Bytes of a frame from its fscod (0 48 kHz, 1 44.1 kHz, 2 32 kHz) and frmsizecod; 0 for
    /// values outside the frame size table.
    static uint32_t frameSize(uint32_t fscod, uint32_t frmsizecod);

protected:
    EParseStatus doParse() override;
    void reset() override { }
};

} // namespace FileInf
