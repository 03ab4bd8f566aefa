// FileInf::AudioFrameParser.
#include "fileinf/src/AudioFrameParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace FileInf;

namespace {

const std::string NoText;

// Bytes searched after a Lyrics3 start for its end marker.
constexpr uint64_t LyricsSearchLength = 8192;
// Bytes searched for an ID3v1 tag after an ID3v2 footer.
constexpr uint64_t AfterFooterSearchLength = 64;

uint64_t addClamped(uint64_t a, uint64_t b) { return b > ~uint64_t(0) - a ? ~uint64_t(0) : a + b; }

} // namespace

AudioFrameParser::AudioFrameParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
}

AudioFrameParser::~AudioFrameParser() = default;

void AudioFrameParser::reset() { FTag.reset(); }

float AudioFrameParser::duration() const { return FTag ? FTag->duration() : 0; }
Utils::Time AudioFrameParser::recordingTime() const { return FTag ? FTag->recordingTime() : Utils::Time(); }
const std::string& AudioFrameParser::title() const { return FTag ? FTag->title() : NoText; }
const std::string& AudioFrameParser::artist() const { return FTag ? FTag->artist() : NoText; }
const std::string& AudioFrameParser::album() const { return FTag ? FTag->album() : NoText; }
const std::string& AudioFrameParser::genre() const { return FTag ? FTag->genre() : NoText; }
const std::string& AudioFrameParser::copyright() const { return FTag ? FTag->copyright() : NoText; }
const std::string& AudioFrameParser::originalFileName() const
{
    return FTag ? FTag->originalFileName() : NoText;
}
int32_t AudioFrameParser::trackNumber() const { return FTag ? FTag->trackNumber() : 0; }

bool AudioFrameParser::parseTag()
{
    FTag.reset();
    auto tag = std::make_unique<ID3Parser>(*this, FPosition);
    if (tag->parse(FParseFlags) != psComplete)
        return false;
    FPosition += tag->fileSize();
    FTag = std::move(tag);
    return true;
}

EParseStatus AudioFrameParser::doParse()
{
    resetFrameChain();
    FFrameCount = 0;
    FPosition = 0;

    if (std::memcmp(requireBytes<3>(0), "ID3", 3) == 0 && !parseTag())
        return psFailed;

    uint64_t lastFrameStart = FPosition;
    for (;;) {
        const uint64_t before = FPosition;
        if (FFrameCount == std::numeric_limits<uint32_t>::max() || !nextFrame())
            break;
        lastFrameStart = before;
    }
    const uint64_t streamEnd = FPosition;
    if (FFrameCount < MinimumFrameCount)
        return psFailed;

    FFileSize = streamEnd;
    FFileType = streamFileType();
    uint64_t searchLength = 3 * (streamEnd - lastFrameStart);
    FPosition = lastFrameStart;
    bool tagFound = false;
    EParseStatus status = psComplete;

    if (const uint64_t footer = find("3DI", 3, FPosition, addClamped(FPosition, searchLength));
        footer != NotFound) {
        FPosition = footer;
        tagFound = true;
        searchLength = AfterFooterSearchLength;
        if (!parseTag())
            status = psPartial;
    }
    if (const uint64_t lyrics = find("LYRICS", 6, FPosition, addClamped(FPosition, searchLength));
        lyrics != NotFound) {
        tagFound = true;
        const uint64_t end = find("LYRICS", 6, lyrics + 1, addClamped(lyrics + 1, LyricsSearchLength));
        if (end != NotFound) {
            const uint8_t* marker = requireBytes<9>(end);
            if (std::memcmp(marker, "LYRICS200", 9) == 0 || std::memcmp(marker, "LYRICSEND", 9) == 0)
                FPosition = end + 9;
        }
    }
    if (const uint64_t v1 = find("TAG", 3, FPosition, addClamped(FPosition, searchLength)); v1 != NotFound) {
        FPosition = v1;
        if (!parseTag())
            status = psPartial;
    } else if (!tagFound) {
        FPosition = streamEnd;
    }
    // A tag signature met inside the last frame's data must not cut off frames that chained.
    if (wantFileSize())
        FFileSize = std::max(FPosition, streamEnd);
    return status;
}
