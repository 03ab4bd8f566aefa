// FileInf::AudioFrameParser: the walk that MPEG audio and ADTS AAC streams share: an ID3 tag
// in front, a chain of at least 100 frames, and ID3v2 footers, Lyrics3 blocks and ID3v1 tags
// behind the last frame. The stream parsers supply the frame test, and may let tags vouch for
// shorter chains.
#pragma once

#include "fileinf/src/ID3Parser.h"
#include "fileinf/src/Parser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace FileInf {

class AudioFrameParser : public Parser {
public:
    /// A stream counts only when at least this many frames chain.
    static constexpr uint32_t MinimumFrameCount = 100;
    /// Enough frames where a tag vouches for the stream (streams whose tagsVouch is true): a
    /// valid ID3v2 tag in front of the chain, or an ID3v1 tag right after it.
    static constexpr uint32_t VouchedFrameCount = 10;
    /// The fewest frames that explain a whole file (setWholeFileSize).
    static constexpr uint32_t WholeFileFrameCount = 2;

    /// The window [0, end of the view); view is not owned.
    explicit AudioFrameParser(Utils::DataView& view);
    ~AudioFrameParser() override;

    uint32_t frameCount() const { return FFrameCount; }

    /// The window holds one whole file of this size (identification of a recovered file):
    /// a chain of any length then counts when it runs from the file's start (after its ID3v2
    /// tag) to its end, or to trailing tags that end there. 0, the default: data may go on
    /// past the stream, as on a scanned device.
    void setWholeFileSize(uint64_t size) { FWholeFileSize = size; }
    /// The last tag that parsed completely, or null.
    const ID3Parser* tag() const { return FTag.get(); }

    /// The values of the last complete tag; 0 or empty without one.
    float duration() const;
    Utils::Time recordingTime() const;
    const std::string& title() const;
    const std::string& artist() const;
    const std::string& album() const;
    const std::string& genre() const;
    const std::string& copyright() const;
    const std::string& originalFileName() const;
    int32_t trackNumber() const;

    /// Parses the tag at the current position (keeping it as the last tag) and steps over
    /// it; false when it does not parse completely, which leaves no tag.
    bool parseTag();

protected:
    EParseStatus doParse() override;
    /// Drops the tag; derived parsers clear their stream values and call this.
    void reset() override;

    /// Finds the next frame at FPosition or a few bytes off, accepts it and moves FPosition
    /// to its end; false when there is none or the walk would not advance.
    virtual bool nextFrame() = 0;
    /// Clears the last accepted header before a walk.
    virtual void resetFrameChain() = 0;
    /// The type a chain of enough frames has.
    virtual EFileType streamFileType() const = 0;
    /// Whether a valid ID3v2 tag in front or an ID3v1 tag right behind lets
    /// VouchedFrameCount frames count as a stream.
    virtual bool tagsVouch() const { return false; }

    /// The place of the next frame header: FPosition, then FPosition - 1 and - 2 (when
    /// FPosition > 2), then FPosition + 1, + 2, + 3, the first where the headerLength bytes
    /// pass isHeader; NotFound when none does or a place cannot be read.
    template <class Test> uint64_t locateFrame(uint32_t headerLength, Test isHeader);

    uint64_t FPosition = 0;
    uint32_t FFrameCount = 0;
    /// Where nextFrame found the frame it accepted last.
    uint64_t FFrameStart = 0;
    std::unique_ptr<ID3Parser> FTag;

private:
    /// Whether an ID3v1 tag begins right at the offset and parses completely; leaves FTag
    /// and FPosition as they were.
    bool hasID3v1At(uint64_t offset);
    /// The trailing tags after the chain [.., streamEnd) whose last frame began at
    /// lastFrameStart; FPosition ends after them (or at streamEnd without any).
    EParseStatus walkTrailingTags(uint64_t lastFrameStart, uint64_t streamEnd);

    uint64_t FWholeFileSize = 0;
};

template <class Test> uint64_t AudioFrameParser::locateFrame(uint32_t headerLength, Test isHeader)
{
    const int64_t shifts[] = { 0, -1, -2, 1, 2, 3 };
    for (const int64_t shift : shifts) {
        if (shift < 0 && FPosition <= 2)
            continue;
        const uint64_t at = FPosition + uint64_t(shift);
        const uint8_t* header = data(at, headerLength);
        if (!header)
            return NotFound;
        if (isHeader(header))
            return at;
    }
    return NotFound;
}

} // namespace FileInf
