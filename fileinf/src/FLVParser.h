// FileInf::FLVParser: the tags of a Flash video file: where the file ends and, on request, the
// sound of its audio tags and the properties of its "onMetaData" script tag (AMF0).
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <map>
#include <string>

namespace FileInf {

class FLVParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit FLVParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    /// True once a tag had its filter (encryption) bit set.
    bool encrypted() const { return FEncrypted; }
    /// Hz of the last audio tag examined: 5500, 11000, 22000 or 44000.
    uint32_t audioFrequency() const { return FAudioFrequency; }
    /// 2 once an examined audio tag was stereo, else 1 once one was mono.
    uint32_t audioChannels() const { return FAudioChannels; }
    uint32_t audioBitRate() const { return FAudioBitRate; }
    uint32_t videoBitRate() const { return FVideoBitRate; }
    float duration() const { return FDuration; }
    float framesPerSecond() const { return FFramesPerSecond; }
    const std::string& creationDate() const { return FCreationDate; }

    /// The metadata as read: each AMF0 value as text under its dotted key.
    using Properties = std::map<std::string, std::string>;

protected:
    /// Always ftFLV; at least two tags make a file. pfDetails examines the audio tags and
    /// the metadata.
    EParseStatus doParse() override;
    void reset() override;

private:
    class AMFReader;

    void readAudioTag(uint64_t dataOffset);
    /// The script tag's data in [begin, end); false when its name cannot be read whole.
    bool readScriptTag(uint64_t begin, uint64_t end);
    void applyMetadata(const Properties& properties);

    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    bool FEncrypted = false;
    uint32_t FAudioFrequency = 0;
    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FVideoBitRate = 0;
    float FDuration = 0;
    float FFramesPerSecond = 0;
    std::string FCreationDate;
};

} // namespace FileInf
