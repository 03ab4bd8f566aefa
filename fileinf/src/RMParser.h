// FileInf::RMParser: walks the chunks of a RealMedia file (".RMF") to its end, collecting bit
// rate, duration, stream properties and the content description; tells video files from
// audio-only ones.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class RMParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit RMParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    /// The largest over all audio streams.
    uint32_t audioChannels() const { return FAudioChannels; }
    uint32_t sampleRate() const { return FSampleRate; }
    const std::string& title() const { return FTitle; }
    const std::string& author() const { return FAuthor; }
    const std::string& copyright() const { return FCopyright; }
    uint32_t bitRate() const { return FBitRate; }
    /// Of the last video stream.
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    /// Seconds.
    float duration() const { return FDuration; }

protected:
    /// Ignores the flags: always walks to the end and reads everything.
    EParseStatus doParse() override;
    void reset() override;

private:
    void readProperties(uint64_t offset);
    void readMediaProperties(uint64_t offset, bool& video);
    void readContentDescription(uint64_t offset);
    /// A text of a 1- or 2-byte big-endian length and that many bytes, cut at its first zero
    /// byte; offset moves past it.
    std::string readText(uint64_t& offset, uint32_t lengthBytes);

    uint32_t FAudioChannels = 0;
    uint32_t FSampleRate = 0;
    std::string FTitle;
    std::string FAuthor;
    std::string FCopyright;
    uint32_t FBitRate = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    float FDuration = 0;
};

} // namespace FileInf
