// FileInf::RAParser: the header of a bare RealAudio file (".ra", versions 3 and 4) for its
// size, channel count, sample rate and texts.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class RAParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit RAParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    uint32_t audioChannels() const { return FAudioChannels; }
    uint32_t sampleRate() const { return FSampleRate; }
    const std::string& title() const { return FTitle; }
    const std::string& author() const { return FAuthor; }
    const std::string& copyright() const { return FCopyright; }

protected:
    /// pfDetails: channels, sample rate (version 4) and texts; pfFileSize: the size from the
    /// header's data length. The type is always ftRA.
    EParseStatus doParse() override;
    void reset() override;

private:
    /// A text of a length byte and that many bytes at offset, cut at its first zero byte;
    /// offset moves past it.
    std::string readText(uint64_t& offset);

    uint32_t FAudioChannels = 0;
    uint32_t FSampleRate = 0;
    std::string FTitle;
    std::string FAuthor;
    std::string FCopyright;
};

} // namespace FileInf
