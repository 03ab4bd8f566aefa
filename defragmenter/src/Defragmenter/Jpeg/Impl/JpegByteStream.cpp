// ContentRecognition::Jpeg::JpegByteStream.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>
#include <sstream>

using namespace ContentRecognition::Jpeg;

namespace {

// Decodes the stream through one cached stretch of view bytes. extractMarkerOrData and byteAt
// fetch through rawByte, which has loadWindow fill the cache when a position lies outside it;
// loadWindow copies straight from the view while nothing is excluded and otherwise stitches the
// window from the readable ranges. The last extracted value is remembered, so a peek followed by a
// read at the same position decodes once. Cache and memo hold for one set of exclusions, so
// excludeRange and reset both drop them. Const methods change both, so concurrent reads of one
// object need outside locking.
std::string hexText(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

} // namespace

// FStreamSize is initialized from FSize, so FSize must stay declared before it. The view must not
// be null, and its size is taken once, here.
JpegByteStream::JpegByteStream(Utils::DataView* view)
    : FView(view)
    , FSize(view->size())
    , FStreamSize(FSize)
{
}

void JpegByteStream::setPosition(uint64_t position)
{
    if (position > FSize)
        LOG_ERROR(this) << "Invalid " << Log::fieldName("Position") << hexText(position);
    FPosition = position;
}

uint16_t JpegByteStream::peekMarkerOrData() const
{
    // The copy takes the advance, so FPosition stays where it is.
    uint64_t position = FPosition;
    return extractMarkerOrData(position);
}

uint16_t JpegByteStream::peekMarkerOrData(uint64_t position) const { return extractMarkerOrData(position); }

uint16_t JpegByteStream::extractMarkerOrData(uint64_t& position) const
{
    // A step of 0 means nothing is remembered. NoValue is never stored, so a failed extraction is
    // worked out again each time.
    if (FMemoStep != 0 && position == FMemoPosition) {
        position += FMemoStep;
        return FMemoValue;
    }
    if (position >= FStreamSize) {
        if (FVerbose)
            LOG_TRACE(this) << "Invalid " << Log::fieldName("Position") << hexText(position);
        return NoValue;
    }
    const int32_t first = rawByte(position);
    // An ordinary data byte stands for itself and takes one position; only 0xFF needs the bytes
    // after it.
    if (first >= 0 && first != 0xFF) {
        FMemoPosition = position;
        FMemoValue = uint16_t(first);
        FMemoStep = 1;
        position += 1;
        return uint16_t(first);
    }
    // 0xFF or unreadable: fill bytes up to the marker code (an unreadable byte never becomes
    // a data byte)
    uint64_t at = position + 1;
    int32_t code = -1;
    while (at < FStreamSize) {
        code = rawByte(at);
        if (code >= 0 && code != 0xFF)
            break;
        // every byte whose window cannot be loaded shares that window's start
        const uint64_t half = FWindowSize / 2;
        // A readable fill byte moves on by one; an unreadable one jumps to the next window start,
        // so 0x2345 goes to 0x4000 without trying each byte between.
        at = code >= 0 ? at + 1 : at - at % half + half;
    }
    if (at >= FStreamSize) {
        if (FVerbose)
            LOG_TRACE(this) << "Invalid " << Log::fieldName("Position") << hexText(position) << Log::fieldName("Pos")
                            << hexText(at);
        return NoValue;
    }
    // FF 00 is the data byte 0x00FF, while FF D8 is the marker 0xFFD8. As code is never 0xFF here,
    // no marker can equal NoValue.
    const uint16_t value = code == 0 ? uint16_t(0x00FF) : uint16_t(0xFF00 + code);
    FMemoPosition = position;
    FMemoValue = value;
    // The step counts fill bytes too: FF FF D8 at position 10 leaves at on 12, so the step is 3
    // and the position becomes 13.
    FMemoStep = uint32_t(at - position + 1);
    position = at + 1;
    return value;
}

uint8_t JpegByteStream::byteAt(uint64_t position) const
{
    const int32_t byte = position < FStreamSize ? rawByte(position) : -1;
    return byte < 0 ? uint8_t(0xFF) : uint8_t(byte);
}

// Success means only that the position was inside the stream: an unreadable byte is handed out as
// 0xFF and stepped over.
bool JpegByteStream::readByte(uint8_t& byte)
{
    if (FPosition >= FStreamSize)
        return false;
    byte = byteAt(FPosition);
    ++FPosition;
    return true;
}

bool JpegByteStream::consumeRawBytes(uint8_t* destination, uint32_t length)
{
    // The first test keeps the subtraction from wrapping, and comparing with what remains avoids a
    // sum that could overflow.
    if (FPosition > FStreamSize || length > FStreamSize - FPosition)
        return false;
    const auto inCache = [&] { return FPosition >= FCacheBegin && FPosition + length <= FCacheEnd; };
    // The range is tested again after loading because the new window may end before the request
    // does, and such a read fails. The position falls in the window's first half, so at least
    // 0x2001 bytes follow it unless the stream ends sooner.
    if (inCache() || (setupCache(FPosition) && inCache())) {
        std::memcpy(destination, FCache.data() + (FPosition - FCacheBegin), length);
        FPosition += length;
        return true;
    }
    if (FVerbose)
        LOG_TRACE(this) << "Couldn't setup cache";
    return false;
}

void JpegByteStream::excludeRange(uint64_t begin, uint64_t length)
{
    // An end that would overflow is held at the largest value instead of wrapping to a small one.
    const uint64_t end = length > ~uint64_t(0) - begin ? ~uint64_t(0) : begin + length;
    FExcludedRanges.add(begin, end);
    Utils::ExtentSet whole;
    whole.append(0, FSize);
    // With a size of 100 and 40 to 60 excluded, 0 to 40 and 60 to 100 stay readable: the stream
    // size is 80 and stream position 40 is view byte 60. FPosition is not adjusted.
    FReadableRanges = whole.difference(FExcludedRanges);
    FStreamSize = FReadableRanges.sum();
    forget();
}

void JpegByteStream::reset()
{
    FExcludedRanges.clear();
    FReadableRanges.clear();
    FStreamSize = FSize;
    forget();
}

void JpegByteStream::forget()
{
    // A zero step disables the memo, and equal cache bounds make the next read load a window.
    FMemoStep = 0;
    FCacheBegin = FCacheEnd = 0;
    FCache.clear();
}

bool JpegByteStream::setupCache(uint64_t position) const { return loadWindow(position, true); }

bool JpegByteStream::setupCacheQuietly(uint64_t position) const { return loadWindow(position, false); }

bool JpegByteStream::loadWindow(uint64_t position, bool mayThrow) const
{
    if (position >= FStreamSize) {
        if (FVerbose)
            LOG_TRACE(this) << "Invalid " << Log::fieldName("Position") << hexText(position);
        return false;
    }
    // Starts are multiples of 0x2000 and windows are 0x4000 long, so neighbours overlap by half:
    // position 0x5123 loads 0x4000 to 0x8000.
    const uint64_t window = position - position % (FWindowSize / 2);
    if (FExcludedRanges.empty()) {
        const uint64_t wideEnd = std::min<uint64_t>(window + WideWindowSize, FSize);
        // The wide read is tried only when it would yield more than an ordinary window. If it
        // fails, the ordinary window is still tried, as its shorter range may be readable.
        if (wideEnd > window + FWindowSize && FView->maxSpan() >= WideWindowSize) {
            if (const uint8_t* bytes = FView->data(window, uint32_t(wideEnd - window))) {
                FCache.assign(bytes, bytes + (wideEnd - window));
                FCacheBegin = window;
                FCacheEnd = wideEnd;
                return true;
            }
        }
        const uint64_t end = std::min<uint64_t>(window + FWindowSize, FSize);
        const uint32_t length = uint32_t(end - window);
        const uint8_t* bytes = mayThrow ? FView->requireData(window, length) : FView->data(window, length);
        if (!bytes) {
            // Empty bounds keep the bytes of the previous window from being served after a failed
            // load.
            FCacheBegin = FCacheEnd = 0;
            return false;
        }
        FCache.assign(bytes, bytes + length);
        FCacheBegin = window;
        FCacheEnd = end;
        return true;
    }
    Utils::ExtentSet pieces;
    FCache.clear();
    FCacheBegin = FCacheEnd = 0;
    // The window is in stream positions and the pieces are in view positions. Appended in order,
    // they make the bytes around an excluded range adjacent in the cache.
    if (Utils::mapExtentRange(Utils::Extent(window, window + FWindowSize), FReadableRanges, pieces)) {
        for (const Utils::Extent& piece : pieces) {
            if (piece.begin() >= FSize)
                break;
            const uint64_t end = std::min(piece.end(), FSize);
            const uint32_t length = uint32_t(end - piece.begin());
            const uint8_t* bytes = FView->data(piece.begin(), length);
            if (!bytes) {
                if (FVerbose)
                    LOG_TRACE(this) << "No data at " << Log::fieldName("Position") << hexText(position);
                // One missing piece discards the whole window; keeping the others would shift
                // later bytes to wrong stream positions.
                FCache.clear();
                return false;
            }
            FCache.insert(FCache.end(), bytes, bytes + length);
        }
    }
    if (FCache.empty()) {
        if (FVerbose)
            LOG_TRACE(this) << "No data at " << Log::fieldName("Position") << hexText(position);
        return false;
    }
    FCacheBegin = window;
    // The end follows the bytes gathered, since the last window of the stream can be shorter than
    // the full size.
    FCacheEnd = window + FCache.size();
    return true;
}

bool JpegByteStream::isUniform(uint64_t begin, uint64_t length) const
{
    // Testing begin first keeps the subtraction from wrapping. An empty range has no byte to
    // repeat and counts as not uniform.
    if (begin > FSize || length > FSize - begin || length == 0)
        return false;
    int32_t first = -1;
    for (uint64_t at = begin; at < begin + length;) {
        const uint32_t piece = uint32_t(std::min<uint64_t>(begin + length - at, FWindowSize));
        const uint8_t* bytes = FView->data(at, piece);
        if (!bytes)
            return false;
        // Set once, from the first piece, so later pieces are compared with the same value and not
        // just within themselves.
        if (first < 0)
            first = bytes[0];
        for (uint32_t k = 0; k < piece; ++k)
            if (bytes[k] != first)
                return false;
        at += piece;
    }
    return true;
}

void JpegByteStream::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("Position", hexText(FPosition)); }
