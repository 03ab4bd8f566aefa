// FileInf::AMRParser: follows the frames of an AMR narrow-band file in its storage format
// ("#!AMR" and a line feed, then frames) to find its end, bit rate and duration.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class AMRParser : public Parser {
public:
    /// Rate and duration are told only for at least this many frames.
    static constexpr uint64_t MinimumFrameCount = 100;

    /// The window [0, end of the view); view is not owned.
    explicit AMRParser(Utils::DataView& view);

    /// The average bit rate of the speech frames, bit/s; 0 for fewer than 100 frames.
    uint32_t audioBitRate() const { return FAudioBitRate; }
    /// Seconds, 20 ms per frame; 0 for fewer than 100 frames.
    float duration() const { return FDuration; }

    // The caller's bound, Parser::setMaxFileSize: the walk ends once it passes this many bytes (a
    // content type's largest size): data that keeps looking like frames would otherwise be followed
    // to the end of the device.

protected:
    EParseStatus doParse() override;
    void reset() override;

private:
    uint32_t FAudioBitRate = 0;
    float FDuration = 0;
};

} // namespace FileInf
