// FileInf::FLVParser: Flash video files.
#include "fileinf/src/FLVParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/StringUtils.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>

using namespace FileInf;

namespace {

// Walks the chain of tags to find where the video ends, gathering sound and metadata on the way
// when details are wanted. doParse steps from tag to tag and lends audio tags to readAudioTag and
// script tags to readScriptTag. Script data is decoded by AMFReader into a flat map of dotted keys
// and texts, which applyMetadata then turns into members. Damaged or unsupported metadata does not
// stop the walk, but bytes that are required and cannot be supplied end it with a partial result.
constexpr uint32_t HeaderSize = 9;
constexpr uint32_t TagHeaderSize = 11;
constexpr uint32_t PreviousTagSizeSize = 4;
constexpr uint8_t TagAudio = 8;
constexpr uint8_t TagVideo = 9;
constexpr uint8_t TagScript = 18;
// Indexed by a two-bit field, so the four entries cover every possible index.
constexpr uint32_t AudioRates[] = { 5500, 11000, 22000, 44000 };

// AMF0 value types the metadata reader knows.
constexpr uint8_t AMFNumber = 0;
constexpr uint8_t AMFBoolean = 1;
constexpr uint8_t AMFString = 2;
constexpr uint8_t AMFReference = 7;
constexpr uint8_t AMFECMAArray = 8;
constexpr uint8_t AMFObjectEnd = 9;
// The length field could state up to 65535 bytes; longer texts than this make the read fail.
constexpr uint32_t MaxStringLength = 1024;
// Arrays in arrays nest this deep at most; deeper metadata is dropped.
constexpr uint32_t MaxArrayDepth = 32;

/// The number when the whole text is one (a decimal floating-point text).
std::optional<double> wholeNumber(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test is what makes it the whole text: "25" passes, while "25 fps" stops at the space
    // and gives none.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

/// The number at the start of the text, 0 when there is none.
double leadingNumber(const std::string& text)
{
    double value = 0;
    // from_chars leaves value untouched on failure, so the initial 0 is the answer for text
    // without a number. "12.5 s" gives 12.5.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

/// A value as a float; 0 when it is no finite number in the float range.
float toFloat(double value)
{
    // Tested before the cast, because converting a double outside the float range is undefined.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return 0;
    return float(value);
}

std::string hexText(uint64_t value) { return Utils::sprintf("%" PRIx64, value); }

/// A value as an unsigned 32-bit number, truncated; none when it is no number in range.
std::optional<uint32_t> toUInt32(double value)
{
    // Written as a negated range so that NaN, which fails both comparisons, is turned away too.
    // 1279.9 becomes 1279.
    if (!(value >= 0 && value < 4294967296.0))
        return std::nullopt;
    return uint32_t(value);
}

} // namespace

/// Reads AMF0 values inside one script tag's data. Bytes the view cannot supply throw
/// Utils::DataAccessError; a value of a type it does not know, text too long, a value that runs
/// past the tag or arrays nested too deep make it answer false.
class FLVParser::AMFReader {
public:
    AMFReader(Utils::DataView& view, uint64_t position, uint64_t end)
        : FView(view)
        , FPosition(position)
        , FEnd(end)
    {
    }

    /// A name string, then its value, stored under the prefix and the name.
    bool readProperty(const std::string& prefix, Properties& properties, uint32_t depth)
    {
        std::string name;
        if (!readString(name))
            return false;
        // Builds the dotted key: the outermost name stands alone, and a "width" inside it is
        // stored as "onMetaData.width".
        return readValue(prefix.empty() ? name : prefix + "." + name, properties, depth);
    }

    bool readString(std::string& text)
    {
        const uint8_t* length = take(2);
        if (!length)
            return false;
        const uint32_t size = Utils::readBigEndian16(length);
        if (size > MaxStringLength)
            return false;
        // An empty string ends here, so no zero-length read is made.
        if (size == 0) {
            text.clear();
            return true;
        }
        const auto* bytes = reinterpret_cast<const char*>(take(size));
        if (!bytes)
            return false;
        // The text is cut at the first zero byte, yet the position has already moved past the full
        // stated length, so the next value is found correctly.
        text.assign(bytes, strnlen(bytes, size));
        return true;
    }

private:
    // Reads one type byte and then the value it announces, leaving the position just behind it.
    // False means the position can no longer be relied on, so callers give up the whole metadata.
    // A repeated key keeps its last value.
    bool readValue(const std::string& key, Properties& properties, uint32_t depth)
    {
        const uint8_t* type = take(1);
        if (!type)
            return false;
        switch (*type) {
        case AMFNumber: {
            const uint8_t* bytes = take(8);
            if (!bytes)
                return false;
            double value;
            const uint64_t bits = Utils::readBigEndian64(bytes);
            // Reinterprets the big-endian bits as a double without breaking aliasing rules:
            // 0x4094000000000000 is 1280.
            std::memcpy(&value, &bits, sizeof value);
            std::ostringstream text;
            // The classic locale guarantees a decimal point and no digit grouping, which
            // wholeNumber needs to read the text back. The stream's default precision keeps six
            // significant digits, so 29.97002997 is stored as "29.97".
            text.imbue(std::locale::classic());
            text << value;
            properties[key] = text.str();
            return true;
        }
        case AMFBoolean: {
            const uint8_t* value = take(1);
            if (!value)
                return false;
            properties[key] = *value ? "true" : "false";
            return true;
        }
        case AMFString:
            return readString(properties[key]);
        case AMFReference: {
            const uint8_t* index = take(2);
            if (!index)
                return false;
            properties[key] = std::to_string(Utils::readBigEndian16(index));
            return true;
        }
        case AMFECMAArray: {
            if (depth >= MaxArrayDepth || !take(4)) // the count is a hint only
                return false;
            for (;;) {
                // Looks ahead without consuming, because the three bytes may be the end mark (an
                // empty name followed by type 9) or the start of another property.
                const uint8_t* end = peek(3);
                if (!end)
                    return false;
                if (end[0] == 0 && end[1] == 0 && end[2] == AMFObjectEnd) {
                    FPosition += 3;
                    return true;
                }
                // Members of a nested array extend the same dotted key. The depth grows by one per
                // array, which bounds the recursion.
                if (!readProperty(key, properties, depth + 1))
                    return false;
            }
        }
        default:
            // The length of an unknown type is not known either, so it cannot be skipped to reach
            // the next property.
            return false;
        }
    }

    /// The next bytes inside the tag, or null when they run past it.
    const uint8_t* peek(uint32_t length)
    {
        // Comparing with the remaining length avoids an overflowing sum, and the first test keeps
        // the subtraction from going below zero.
        if (FPosition > FEnd || length > FEnd - FPosition)
            return nullptr;
        return FView.requireData(FPosition, length);
    }

    const uint8_t* take(uint32_t length)
    {
        const uint8_t* bytes = peek(length);
        // Moves on only after success, so a refused read leaves the position where it was.
        if (bytes)
            FPosition += length;
        return bytes;
    }

    Utils::DataView& FView;
    uint64_t FPosition;
    uint64_t FEnd;
};

FLVParser::FLVParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

// Besides dropping old results, this restores the zero channel count that readAudioTag takes to
// mean no audio tag seen yet.
void FLVParser::reset()
{
    FWidth = 0;
    FHeight = 0;
    FEncrypted = false;
    FAudioFrequency = 0;
    FAudioChannels = 0;
    FAudioBitRate = 0;
    FVideoBitRate = 0;
    FDuration = 0;
    FFramesPerSecond = 0;
    FCreationDate.clear();
}

EParseStatus FLVParser::doParse()
{
    // Read outside the try block, so a file too short for its header does not count as a partial
    // video.
    const uint8_t* header = requireData(0, HeaderSize);
    uint64_t offset = Utils::readBigEndian32(header + 5);
    uint32_t tags = 0;
    bool incomplete = false;
    try {
        for (;;) {
            offset += PreviousTagSizeSize;
            // Recorded before the tag is looked at, so whichever way the walk stops, the size ends
            // where the unaccepted tag would begin. With a first offset of 9 the first tag is at
            // 13; 100 data bytes take it to 124, and the next pass records 128.
            FFileSize = offset;
            const uint8_t* tag = data(offset, TagHeaderSize);
            if (!tag)
                break;
            const uint8_t flags = tag[0];
            const uint32_t size = uint32_t(tag[1]) << 16 | uint32_t(tag[2]) << 8 | tag[3];
            // Reserved bits set, or a tag without data: no tag of this file.
            if ((flags & 0xC0) != 0 || size == 0)
                break;
            const bool filtered = (flags & 0x20) != 0;
            if (filtered)
                FEncrypted = true;
            const uint8_t type = flags & 0x1F;
            const uint64_t dataOffset = offset + TagHeaderSize;
            if (type == TagAudio) {
                // The payload of a filtered tag is encrypted, so it is stepped over by its size
                // without being interpreted.
                if (!filtered && wantDetails())
                    readAudioTag(dataOffset);
            } else if (type == TagScript) {
                if (!filtered && wantDetails() && !readScriptTag(dataOffset, dataOffset + size))
                    incomplete = true;
            } else if (type != TagVideo) {
                // An unknown type is taken as the end of the video and is not counted.
                break;
            }
            offset = dataOffset + size;
            ++tags;
        }
    } catch (const Utils::DataAccessError&) {
        // The size recorded for the tag being read is kept, as offset has not moved past it.
        incomplete = true;
    }
    FFileType = ftFLV;
    // A single plausible tag is too weak a proof of the format.
    if (tags < 2)
        return psFailed;
    return incomplete ? psPartial : psComplete;
}

void FLVParser::readAudioTag(uint64_t dataOffset)
{
    const uint8_t sound = requireData(dataOffset, 2)[0];
    // Bits 2 and 3 select the rate and bit 0 means stereo: 0xAF gives index 3, 44000 Hz, with two
    // channels. A later mono tag changes the rate but does not lower the channel count.
    FAudioFrequency = AudioRates[(sound >> 2) & 3];
    if (sound & 1)
        FAudioChannels = 2;
    else if (FAudioChannels == 0)
        FAudioChannels = 1;
}

bool FLVParser::readScriptTag(uint64_t begin, uint64_t end)
{
    // Script data that does not start with a string is no metadata, and is passed over without
    // marking the result incomplete.
    if (requireUInt8(begin) != AMFString)
        return true;
    std::string name;
    AMFReader nameReader(*this, begin + 1, end);
    if (!nameReader.readString(name)) {
        LOG_DEBUG(this) << "Script tag name at 0x" << hexText(begin) << " cannot be read";
        return false;
    }
    if (name != "onMetaData")
        return true;
    Properties properties;
    // A second reader starts again at the name, because readProperty reads it itself to use it as
    // the key prefix. The map is applied only when the property was read to its end, so half-read
    // metadata sets nothing.
    AMFReader reader(*this, begin + 1, end);
    if (reader.readProperty(std::string(), properties, 0))
        applyMetadata(properties);
    else
        LOG_DEBUG(this) << "Metadata at 0x" << hexText(begin) << " not supported; dropped";
    return true;
}

void FLVParser::applyMetadata(const Properties& properties)
{
    // Values that cannot be converted leave width, height, bit rates and frame rate as they were.
    // Duration is more lenient: it accepts trailing text and falls to 0 without a number.
    for (const auto& [key, text] : properties) {
        if (key == "onMetaData.width" || key == "onMetaData.height") {
            if (const auto number = wholeNumber(text)) {
                if (const auto value = toUInt32(*number))
                    (key == "onMetaData.width" ? FWidth : FHeight) = *value;
            }
        } else if (key == "onMetaData.audiodatarate" || key == "onMetaData.videodatarate") {
            if (const auto number = wholeNumber(text)) {
                // The rates are stated in kilobits per second: 128.5 becomes 128500 bit/s.
                if (const auto value = toUInt32(*number * 1000.0))
                    (key == "onMetaData.audiodatarate" ? FAudioBitRate : FVideoBitRate) = *value;
            }
        } else if (key == "onMetaData.duration") {
            FDuration = toFloat(leadingNumber(text));
        } else if (key == "onMetaData.framerate") {
            if (const auto number = wholeNumber(text))
                FFramesPerSecond = toFloat(*number);
        } else if (key == "onMetaData.creationdate") {
            FCreationDate = text;
        } else {
            LOG_DEBUG(this) << "Unused property " << key << " = '" << text << "'";
        }
    }
}
