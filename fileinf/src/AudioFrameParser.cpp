// FileInf::AudioFrameParser.
#include "fileinf/src/AudioFrameParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace FileInf;

namespace {

// The text accessors return references, so without a tag they need a string that outlives the
// call.
const std::string NoText;

// Bytes searched after a Lyrics3 start for its end marker.
constexpr uint64_t LyricsSearchLength = 8192;
// Bytes searched for an ID3v1 tag after an ID3v2 footer.
constexpr uint64_t AfterFooterSearchLength = 64;

// Search bounds stop at the largest 64-bit value instead of wrapping: for a 10 below that maximum
// and b = 64, a plain sum would give 53, an end far before the start.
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

// FPosition moves only on success, so after a failure the caller still stands at the tag's start.
// The previous tag is dropped either way, so a later tag replaces an earlier one.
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

// The signature test comes first so that no other kind of tag can count here. The tag is parsed
// into a local object without details, since only its validity matters.
bool AudioFrameParser::hasID3v1At(uint64_t offset)
{
    const uint8_t* head = data(offset, 3);
    if (!head || std::memcmp(head, "TAG", 3) != 0)
        return false;
    ID3Parser tag(*this, offset);
    return tag.parse(FParseFlags & ~uint32_t(pfDetails)) == psComplete;
}

EParseStatus AudioFrameParser::walkTrailingTags(uint64_t lastFrameStart, uint64_t streamEnd)
{
    // The search begins at the last frame, not behind it, because that frame's stated length may
    // reach over the start of a tag. With a last frame of 417 bytes it covers 1251 bytes, 834 of
    // them past streamEnd.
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
        // Starting one byte further on keeps the search from finding the opening marker again.
        // Without a recognised end marker FPosition stays put, and the ID3v1 search starts from
        // there.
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
        // This undoes the step back to the last frame. When a tag was found but not stepped over,
        // FPosition may stay below streamEnd, which doParse evens out.
        FPosition = streamEnd;
    }
    return status;
}

EParseStatus AudioFrameParser::doParse()
{
    resetFrameChain();
    FFrameCount = 0;
    FPosition = 0;
    FFrameStart = 0;

    bool leadingTag = false;
    if (std::memcmp(requireBytes<3>(0), "ID3", 3) == 0) {
        if (!parseTag())
            return psFailed;
        leadingTag = true;
    }

    const uint64_t chainStart = FPosition;
    uint64_t firstFrameStart = NotFound;
    uint64_t lastFrameStart = FPosition;
    for (;;) {
        const uint64_t before = FPosition;
        // The count is tested first so that no further frame can wrap it to 0.
        if (FFrameCount == std::numeric_limits<uint32_t>::max() || !nextFrame())
            break;
        if (firstFrameStart == NotFound)
            firstFrameStart = FFrameStart;
        // This is where the search for the frame began, which can differ by a few bytes from
        // FFrameStart, where it was found.
        lastFrameStart = before;
    }
    const uint64_t streamEnd = FPosition;
    if (FFrameCount == 0)
        return psFailed;

    bool enough = FFrameCount >= MinimumFrameCount;
    // With 10 to 99 frames a tag decides, and the data behind the chain is read only when no tag
    // stood in front.
    if (!enough && tagsVouch() && FFrameCount >= VouchedFrameCount)
        enough = leadingTag || hasID3v1At(streamEnd);
    // A whole file is explained by a shorter chain only when nothing is left over around it.
    const bool wholeFileCandidate
        = FWholeFileSize != 0 && firstFrameStart == chainStart && FFrameCount >= WholeFileFrameCount;
    if (!enough && !wholeFileCandidate)
        return psFailed;

    const EParseStatus status = walkTrailingTags(lastFrameStart, streamEnd);
    const uint64_t end = std::max(FPosition, streamEnd);
    // A short chain must end exactly at the whole file's size with its tags intact. A chain that
    // is long enough or vouched for keeps its result as partial when a trailing tag fails.
    if (!enough && (status != psComplete || end != FWholeFileSize))
        return psFailed;

    FFileType = streamFileType();
    // A tag signature met inside the last frame's data must not cut off frames that chained.
    FFileSize = wantFileSize() ? end : streamEnd;
    return status;
}
