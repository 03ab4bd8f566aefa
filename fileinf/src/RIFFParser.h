// FileInf::RIFFParser: the header of a RIFF file (its size and form) and, on request, the chunks
// that describe an AVI movie, a WAVE sound or the icons of an animated cursor.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class RIFFParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit RIFFParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    /// Maximum data rate of an AVI file, bit/s.
    uint32_t bitRate() const { return FBitRate; }
    uint32_t audioChannels() const { return FAudioChannels; }
    float framesPerSecond() const { return FFramesPerSecond; }
    uint32_t audioBitRate() const { return FAudioBitRate; }
    uint32_t audioFrequency() const { return FAudioFrequency; }
    /// Seconds: of an AVI's frames at its frame rate, of a WAVE's data at its byte rate.
    float duration() const { return FDuration; }

protected:
    /// Always sets the size (the RIFF size + 8) and the type (from the form); pfDetails walks
    /// the chunks of every form but the unknown ones.
    EParseStatus doParse() override;
    void reset() override;

private:
    /// The chunks in [begin, end); psPartial when one cannot be read or has size 0.
    EParseStatus parseChunks(uint64_t begin, uint64_t end, uint32_t depth);
    EParseStatus parseLIST(uint64_t begin, uint64_t end, uint32_t depth);
    void readMainHeader(uint64_t begin);
    void readStreamHeader(uint64_t begin);
    void readStreamFormat(uint64_t begin);
    void readWaveFormat(uint64_t begin);
    void readIcon(uint64_t begin);

    int32_t FListDepth = 0; // LIST nesting × 2, for the indentation of debug lines
    std::string FStreamType; // fccType of the last stream header
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitRate = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioChannels = 0;
    uint32_t FAudioFrequency = 0;
    float FFramesPerSecond = 0;
    float FDuration = 0;
    uint32_t FWaveByteRate = 0; // the wave format's average bytes per second
};

} // namespace FileInf
