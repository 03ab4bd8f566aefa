// FileInf::ASFParser: the objects of an Advanced Systems Format file (WMA, WMV): where the file
// ends, whether it holds video or audio, and on request the stream properties, bit rates,
// duration, creation time and the texts of the content description.
#pragma once

#include "fileinf/src/Parser.h"

#include "foundation/src/Utils/Time.h"

#include <cstdint>
#include <set>
#include <string>

namespace FileInf {

class ASFParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit ASFParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    /// The maximum bit rate of the file properties.
    uint32_t bitRate() const { return FBitRate; }
    /// Seconds, in steps of a tenth.
    float duration() const { return FDuration; }
    /// 0 when the file properties give none.
    const Utils::Time& creationTime() const { return FCreationTime; }
    uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    uint32_t videoStreams() const { return uint32_t(FVideoStreamNumbers.size()); }
    uint32_t audioChannels() const { return FAudioChannels; }
    uint32_t videoBitRate() const { return FVideoBitRate; }
    uint32_t audioBitRate() const { return FAudioBitRate; }
    uint32_t horizontalPixelsPerMeter() const { return FHorizontalPixelsPerMeter; }
    uint32_t verticalPixelsPerMeter() const { return FVerticalPixelsPerMeter; }
    const std::string& title() const { return FTitle; }
    const std::string& author() const { return FAuthor; }
    const std::string& copyright() const { return FCopyright; }
    const std::string& description() const { return FDescription; }

    /// True when the 16 bytes (a GUID as the file stores it) are one of the GUIDs that ASF 1.20
    /// defines.
    static bool isListedGUID(const uint8_t* guid);

protected:
    /// pfDetails reads the object details, pfFileType the stream properties and the type,
    /// pfFileSize follows the top-level objects past the one after the header.
    EParseStatus doParse() override;
    void reset() override;

private:
    void readFileProperties(uint64_t position);
    void readStreamProperties(uint64_t position);
    void readContentDescription(uint64_t position);
    void readStreamBitrates(uint64_t position);
    std::string readUTF16(uint64_t position, uint32_t length);

    std::string FTitle;
    std::string FAuthor;
    std::string FCopyright;
    std::string FDescription;
    std::set<uint32_t> FVideoStreamNumbers;
    std::set<uint32_t> FAudioStreamNumbers;
    uint32_t FBitRate = 0;
    float FDuration = 0;
    Utils::Time FCreationTime;
    uint32_t FAudioBitRate = 0;
    uint32_t FVideoBitRate = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    uint32_t FAudioChannels = 0;
    uint32_t FHorizontalPixelsPerMeter = 0;
    uint32_t FVerticalPixelsPerMeter = 0;
};

} // namespace FileInf
