// FileInf::MLVParser: walks the blocks of a Magic Lantern video (MLV) to find its end, and
// collects its frame rate, frame count and camera name.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class MLVParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit MLVParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    /// 0 when the file header gives no rate.
    float framesPerSecond() const { return FFramesPerSecond; }
    /// The header's count, raised to the highest video frame number + 1 seen.
    uint32_t frameCount() const { return FFrameCount; }
    /// Without leading and trailing blanks, tabs and zero bytes.
    const std::string& cameraName() const { return FCameraName; }
    /// Seconds: frame count / frames per second; 0 without a rate.
    float duration() const { return FFramesPerSecond > 0 ? float(FFrameCount) / FFramesPerSecond : 0.0f; }
    uint64_t position() const { return FPosition; }

protected:
    /// Honours pfFileSize and pfFileType.
    EParseStatus doParse() override;
    void reset() override;

private:
    uint64_t FPosition = 0;
    float FFramesPerSecond = 0;
    uint32_t FFrameCount = 0;
    std::string FCameraName;
};

} // namespace FileInf
