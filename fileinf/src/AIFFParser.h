// FileInf::AIFFParser: the header of an EA IFF 85 "FORM" file (its size and form: AIFF, AIFF-C,
// 8SVX, 16SV, ILBM, ANIM or another) and, on request, the sound parameters and texts of its
// chunks.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class AIFFParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit AIFFParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    uint32_t audioBitRate() const { return FAudioBitRate; }
    /// Seconds; 0 when the sound parameters give none.
    float duration() const { return FDuration; }
    uint32_t audioChannels() const { return FAudioChannels; }
    /// Hz, truncated; 0 when the sample rate is not a usable number.
    uint32_t audioFrequency() const { return FAudioFrequency; }
    const std::string& author() const { return FAuthor; }
    const std::string& copyright() const { return FCopyright; }

    /// The value of an 80-bit IEEE 754 extended-precision number (big-endian, as AIFF stores
    /// its sample rate). Not-a-number and infinities come out as such.
    static double extendedToDouble(const uint8_t* bytes);

protected:
    /// Always sets the size (the FORM size + 8) and the type; a form type of other than capital
    /// letters, digits and blanks fails. pfDetails walks the chunks.
    EParseStatus doParse() override;
    void reset() override;

private:
    EParseStatus parseChunks();
    void readCommon(uint64_t position);
    std::string readText(uint64_t position, uint32_t size);

    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    float FDuration = 0;
    uint32_t FAudioFrequency = 0;
    std::string FAuthor;
    std::string FCopyright;
};

} // namespace FileInf
