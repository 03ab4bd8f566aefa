// FileInf::DSSParser: reads the header blocks of a DSS or DS2 voice recording for its type,
// recording time and duration, and follows its 512-byte audio blocks to find its end.
#pragma once

#include "fileinf/src/Parser.h"

#include "foundation/src/Utils/Time.h"

#include <cstdint>

namespace FileInf {

class DSSParser : public Parser {
public:
    /// The window [0, end of the view); view is not owned.
    explicit DSSParser(Utils::DataView& view);

    /// Bit rate of the audio blocks, bit/s; 0 when the header states no length.
    uint32_t audioBitRate() const { return FAudioBitRate; }
    /// Seconds, from the header.
    float duration() const { return FDuration; }
    /// From the header; 0 when it holds no valid time.
    Utils::Time recordingTime() const { return FRecordingTime; }

    /// The time of the 12 characters YYMMDDhhmmss (year 2000 + YY); 0 when a field is out of
    /// range.
    static Utils::Time parseRecordingTime(const uint8_t* digits);

protected:
    EParseStatus doParse() override;
    void reset() override;

private:
    uint32_t FAudioBitRate = 0;
    float FDuration = 0;
    Utils::Time FRecordingTime;
};

} // namespace FileInf
