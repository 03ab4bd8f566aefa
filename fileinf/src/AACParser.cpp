// FileInf::AACParser.
#include "fileinf/src/AACParser.h"

#include <algorithm>

using namespace FileInf;

namespace {
// Recognises ADTS headers and steps from frame to frame by the length each header states.
// nextFrame searches with isFrameHeader as its filter and keeps the accepted header in
// FLastHeader, against which the next candidate is compared; resetFrameChain clears it.
constexpr uint32_t HeaderLength = 7;
} // namespace

AACParser::AACParser(Utils::DataView& view)
    : AudioFrameParser(view)
{
}

void AACParser::resetFrameChain() { FLastHeader = {}; }

bool AACParser::isValidHeader(const uint8_t* b)
{
    // The length covers the 7-byte header itself: anything shorter is no frame, and would
    // let the search a few bytes back step the walk backwards.
    return syncWord(b) == 0xFFF && layer(b) == 0 && samplingIndex(b) < 13 && frameLength(b) >= HeaderLength;
}

bool AACParser::mayStartAt(const uint8_t* bytes, size_t length)
{
    // The last place tried is 3, and a 7-byte header there ends at byte 10; with less data nothing
    // can be ruled out.
    if (length < HeaderLength + 3)
        return true;
    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
        return true;
    for (size_t shift = 0; shift <= 3; ++shift) {
        if (isValidHeader(bytes + shift))
            return true;
    }
    return false;
}

bool AACParser::isFrameHeader(const uint8_t* b) const
{
    if (!isValidHeader(b))
        return false;
    // The first frame has no predecessor, and FLastHeader is still all zero then.
    if (FFrameCount > 0
        && (samplingIndex(b) != samplingIndex(FLastHeader.data())
            || channelConfiguration(b) != channelConfiguration(FLastHeader.data())
            || profile(b) != profile(FLastHeader.data())))
        return false;
    return true;
}

bool AACParser::nextFrame()
{
    const uint64_t start = FPosition;
    const uint64_t at = locateFrame(HeaderLength, [this](const uint8_t* b) { return isFrameHeader(b); });
    if (at == NotFound)
        return false;
    const uint8_t* header = requireBytes<HeaderLength>(at);
    const uint64_t end = at + frameLength(header);
    ++FFrameCount;
    FFrameStart = at;
    std::copy(header, header + HeaderLength, FLastHeader.begin());
    FPosition = end;
    // The frame may have been found before start; one that does not end beyond it brings no
    // progress and would let the walk loop.
    return end > start;
}
