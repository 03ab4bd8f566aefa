// FileInf::ID3Parser.
#include "fileinf/src/ID3Parser.h"

#include "fileinf/src/ID3Genres.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace FileInf;

namespace {

// Reads one tag from the front of the window, works out its length and, when details are wanted,
// collects texts and numbers from it. doParse chooses the walk from the first three bytes, and
// parseID3v2 passes version 2.2 tags on to parseID3v22. Both version 2 walks first copy the tag
// body into FTagData through readTagBody and then take frames from that copy through tagBytes, so
// readTagBody has to come before tagBytes or extractID3String. A read past the copy throws, and
// parseID3v2 turns that into a failed parse.
constexpr uint64_t NoFile = ~uint64_t(0);
constexpr uint8_t FlagUnsynchronisation = 0x80;
constexpr uint8_t FlagExtendedHeader = 0x40;
constexpr uint8_t FlagFooter = 0x10;

// Joins four bytes that carry seven bits each, the highest first: 00 00 02 01 gives 2 * 128 + 1 =
// 257.
uint32_t synchsafe(const uint8_t* p)
{
    return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | uint32_t(p[3]);
}

// Reads as many bytes as text has characters, so the caller must have at least that many at p.
bool startsWith(const uint8_t* p, const char* text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

/// A number in the manner of strtol with base 0: leading blanks, a sign, "0x" for hexadecimal
/// and a leading 0 for octal; reading stops at the first other character.
int64_t textNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

/// ISO-8859-1 bytes up to the first zero byte, as UTF-8.
std::string latin1Text(const uint8_t* p, uint64_t length)
{
    std::string text;
    for (uint64_t i = 0; i < length && p[i] != 0; ++i) {
        if (p[i] < 0x80) {
            text += char(p[i]);
        } else {
            // Characters from 0x80 up need two UTF-8 bytes: 0xE9 becomes C3 A9.
            text += char(0xC0 | p[i] >> 6);
            text += char(0x80 | (p[i] & 0x3F));
        }
    }
    return text;
}

/// Bytes up to the first zero byte, as they stand (the text is UTF-8 already).
std::string plainText(const uint8_t* p, uint64_t length)
{
    // Without a zero byte std::find returns the end of the range, and the whole length is taken.
    const auto* end = std::find(p, p + length, uint8_t(0));
    return std::string(reinterpret_cast<const char*>(p), size_t(end - p));
}

// Empty text does not count as digits, so a caller may pass accepted text straight to atoi.
bool isDigits(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint32_t clampLength(uint64_t length)
{
    // Saturates rather than truncates: a plain cast would turn a length of 0x100000005 into 5 in
    // the error.
    return uint32_t(std::min<uint64_t>(length, std::numeric_limits<uint32_t>::max()));
}

} // namespace

ID3Parser::ID3Parser(Utils::DataView& view, uint64_t begin)
    : Parser(view, begin, NoFile)
{
}

void ID3Parser::reset()
{
    // FTagData is left alone here; readTagBody empties it before it fills it again.
    FDuration = 0;
    FRecordingTime = Utils::Time();
    FTrackNumber = 0;
    FTitle.clear();
    FArtist.clear();
    FAlbum.clear();
    FGenre.clear();
    FCopyright.clear();
    FOriginalFileName.clear();
}

EParseStatus ID3Parser::doParse()
{
    const uint8_t* head = requireBytes<3>(0);
    bool parsed = false;
    if (startsWith(head, "ID3") || startsWith(head, "3DI"))
        parsed = parseID3v2();
    else if (startsWith(head, "TAG"))
        parsed = parseID3v1();
    return parsed ? psComplete : psFailed;
}

bool ID3Parser::parseID3v1()
{
    const uint8_t* block = requireBytes<128>(0);
    // The block has a fixed layout with fields of 30 bytes. A text that fills its field has no
    // zero byte, so the length passed to latin1Text is what ends it.
    if (wantDetails()) {
        FTitle = latin1Text(block + 3, 30);
        FArtist = latin1Text(block + 33, 30);
        FAlbum = latin1Text(block + 63, 30);
        if (const char* name = id3GenreName(block[127]))
            FGenre = name;
    }
    FFileSize = 128;
    return true;
}

// Checks the header, then either adds the tag's length at once or walks the frames first.
// FFileSize grows just before a successful return, so a failed walk does not change it, though
// texts found before the failure stay set. parseID3v22 is called inside the try block, so its read
// errors end here too.
bool ID3Parser::parseID3v2()
{
    try {
        const uint8_t* header = requireBytes<10>(0);
        const uint8_t major = header[3];
        if (major == 2 && header[4] <= 2)
            return parseID3v22();
        const uint8_t flags = header[5];
        // The stored size leaves out the 10-byte header and any footer. A stored 257 therefore
        // means 267 bytes to step over, or 277 with a footer.
        const uint64_t tagSize = synchsafe(header + 6);
        if (startsWith(header, "3DI")) {
            // A footer closes a tag that began before it: the footer itself is all that
            // lies ahead.
            FFileSize += 10;
            return true;
        }
        // A version 2.4 tag may close with a footer; the stream goes on after it.
        const uint64_t footerSize = major == 4 && (flags & FlagFooter) ? 10 : 0;
        if (tagSize + 10 + footerSize > size()) {
            LOG_DEBUG(this) << "ID3 tag of " << tagSize << " bytes runs past the data";
            return false;
        }
        // Stepping over a tag needs its header alone, so the body is neither read nor copied.
        if (!wantDetails()) {
            FFileSize += tagSize + 10 + footerSize;
            return true;
        }

        readTagBody(tagSize, (flags & FlagUnsynchronisation) != 0);
        uint64_t position = 0;
        if (flags & FlagExtendedHeader) {
            // Version 2.3 states the extended header's size without its own 4 bytes and not
            // synchsafe; version 2.4 synchsafe and with them.
            const uint8_t* length = tagBytes(0, 4);
            // With a stored size of 6 the first frame is sought at 10 in version 2.3 and at 6 in
            // version 2.4.
            position = major == 3 ? 4 + uint64_t(Utils::readBigEndian32(length)) : synchsafe(length);
        }
        // The bound is the size of the copy, not tagSize, because undoing the unsynchronisation
        // can make the copy shorter.
        while (position + 10 < FTagData.size()) {
            const uint8_t* frame = tagBytes(position, 10);
            // A zero where a frame id should begin is padding, which ends the frames.
            if (frame[0] == 0 || startsWith(frame, "3DI"))
                break;
            // Version 2.3 frame sizes are plain big-endian numbers; read as synchsafe, every
            // frame of 128 bytes or more would end the walk in the middle of its data.
            const uint64_t frameSize = major == 3 ? Utils::readBigEndian32(frame + 4) : synchsafe(frame + 4);
            if (position + frameSize > tagSize)
                break;
            // The view points into FTagData, which must not change while id is in use.
            const std::string_view id(reinterpret_cast<const char*>(frame), 4);
            const uint64_t at = position + 10;
            // Frames with other ids are passed over by their size. A track text of "3/12" gives 3,
            // as the number ends at the slash, and a length text of "215000" gives 215 seconds.
            // TDOR replaces any earlier time, while TDRC and TDRL are used only if the time so far
            // is below the limit tested with them.
            if (id == "TIT2")
                FTitle = extractID3String(at, frameSize);
            else if (id == "TPE1")
                FArtist = extractID3String(at, frameSize);
            else if (id == "TALB")
                FAlbum = extractID3String(at, frameSize);
            else if (id == "TCOP")
                FCopyright = extractID3String(at, frameSize);
            else if (id == "TOFN")
                FOriginalFileName = extractID3String(at, frameSize);
            else if (id == "TRCK")
                FTrackNumber = int32_t(textNumber(extractID3String(at, frameSize)));
            else if (id == "TLEN")
                FDuration = float(textNumber(extractID3String(at, frameSize))) / 1000;
            else if (id == "TCON")
                applyGenre(extractID3String(at, frameSize));
            else if (id == "TDOR")
                FRecordingTime = parseID3Date(extractID3String(at, frameSize));
            else if ((id == "TDRC" || id == "TDRL") && FRecordingTime.value() < 1000000)
                FRecordingTime = parseID3Date(extractID3String(at, frameSize));
            // The frame size excludes the frame header. Even an empty frame moves the position on
            // by 10, so the loop comes to an end.
            position = at + frameSize;
        }
        // The full tag is counted even when the walk stopped early at padding.
        FFileSize += tagSize + 10 + footerSize;
        return true;
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}

// Follows the same plan as parseID3v2 for frames with a 6-byte header: a three-letter id and a
// three-byte size. It does not catch DataAccessError itself, so a direct caller must be ready for
// one.
bool ID3Parser::parseID3v22()
{
    const uint8_t* header = requireBytes<10>(0);
    const uint8_t flags = header[5];
    const uint64_t tagSize = synchsafe(header + 6);
    if (tagSize + 10 > size()) {
        LOG_DEBUG(this) << "ID3 tag of " << tagSize << " bytes runs past the data";
        return false;
    }
    if (wantDetails()) {
        readTagBody(tagSize, (flags & FlagUnsynchronisation) != 0);
        uint64_t position = (flags & FlagExtendedHeader) ? synchsafe(tagBytes(0, 4)) : 0;
        while (position + 6 < FTagData.size()) {
            const uint8_t* frame = tagBytes(position, 6);
            if (frame[0] == 0 || startsWith(frame, "3DI"))
                break;
            // The size is plain big-endian, not synchsafe: 00 01 02 gives 258.
            const uint64_t frameSize = uint32_t(frame[3]) << 16 | uint32_t(frame[4]) << 8 | frame[5];
            if (position + frameSize + 6 > tagSize + 10)
                break;
            const std::string_view id(reinterpret_cast<const char*>(frame), 3);
            const uint64_t at = position + 6;
            if (id == "TT2")
                FTitle = extractID3String(at, frameSize);
            else if (id == "TP1")
                FArtist = extractID3String(at, frameSize);
            else if (id == "TAL")
                FAlbum = extractID3String(at, frameSize);
            else if (id == "TCR")
                FCopyright = extractID3String(at, frameSize);
            else if (id == "TOF")
                FOriginalFileName = extractID3String(at, frameSize);
            else if (id == "TRK")
                FTrackNumber = int32_t(textNumber(extractID3String(at, frameSize)));
            else if (id == "TLE")
                FDuration = float(textNumber(extractID3String(at, frameSize))) / 1000;
            else if (id == "TCO")
                applyGenre(extractID3String(at, frameSize));
            else if (id == "TYE" || id == "TDA" || id == "TIM")
                LOG_DEBUG(this) << id << "='" << extractID3String(at, frameSize) << "'";
            position = at + frameSize;
        }
    }
    FFileSize += tagSize + 10;
    return true;
}

void ID3Parser::readTagBody(uint64_t tagSize, bool unsynchronised)
{
    FTagData.clear();
    // The caller has checked that the body lies inside the window.
    FTagData.reserve(size_t(tagSize));
    // Kept outside the loop because a 0xFF may end one piece and its zero byte begin the next.
    bool afterFF = false;
    for (uint64_t position = 10, end = tagSize + 10; position < end;) {
        // Each piece stops at the end of the view's current span, if it has one, and at 65536
        // bytes. With a span of 4096 that starts at 0, the first piece is the 4086 bytes from
        // position 10, and the next begins at 4096.
        uint64_t piece = end - position;
        const uint32_t span = maxSpan();
        const uint64_t spanEnd = spanStart(position) + span;
        if (span != 0 && spanEnd > position)
            piece = std::min(piece, spanEnd - position);
        piece = std::min<uint64_t>(piece, 65536);
        const uint8_t* bytes = requireData(position, uint32_t(piece));
        if (!unsynchronised) {
            FTagData.insert(FTagData.end(), bytes, bytes + piece);
        } else {
            // The writer put a zero byte after every 0xFF that could look like a frame sync;
            // that zero is not part of the data.
            for (uint64_t i = 0; i < piece; ++i) {
                if (afterFF && bytes[i] == 0) {
                    // Clearing the flag means one zero is dropped for each 0xFF: FF 00 00 becomes
                    // FF 00.
                    afterFF = false;
                    continue;
                }
                FTagData.push_back(bytes[i]);
                afterFF = bytes[i] == 0xFF;
            }
        }
        position += piece;
    }
}

const uint8_t* ID3Parser::tagBytes(uint64_t offset, uint64_t length) const
{
    // Testing offset first keeps the subtraction from going below zero, and no sum is formed that
    // could wrap. In a body of 100 bytes, offset 90 allows a length of 10 but not 11.
    if (offset > FTagData.size() || length > FTagData.size() - offset)
        throw Utils::DataAccessError(offset, clampLength(length));
    return FTagData.data() + offset;
}

std::string ID3Parser::extractID3String(uint64_t offset, uint64_t frameSize)
{
    // An empty frame has no encoding byte to read.
    if (frameSize == 0)
        return {};
    const uint8_t encoding = *tagBytes(offset, 1);
    switch (encoding) {
    case 0:
        return latin1Text(tagBytes(offset + 1, frameSize - 1), frameSize - 1);
    case 3:
        return plainText(tagBytes(offset + 1, frameSize - 1), frameSize - 1);
    case 1:
    case 2: {
        uint64_t unit = offset + 1;
        bool bigEndian = encoding == 2;
        if (encoding == 1) {
            // The encoding byte and the byte-order mark take three bytes together.
            if (frameSize < 3)
                return {};
            // The byte-order mark read as little-endian: 0xFFFE means the bytes FE FF.
            bigEndian = Utils::readLittleEndian16(tagBytes(unit, 2)) == 0xFFFE;
            unit += 2;
        }
        std::u16string text;
        // An odd byte at the end is ignored. A frame of 01 FE FF 00 41 is big-endian and yields
        // "A".
        for (; unit + 2 <= offset + frameSize; unit += 2) {
            const uint8_t* p = tagBytes(unit, 2);
            const char16_t value
                = char16_t(bigEndian ? Utils::readBigEndian16(p) : Utils::readLittleEndian16(p));
            if (value == 0)
                break;
            text += value;
        }
        // Converting the collected text in one go keeps surrogate pairs together.
        return Utils::toUTF8(text);
    }
    default:
        LOG_ERROR(this) << "Unsupported ID3 string encoding " << unsigned(encoding);
        return {};
    }
}

void ID3Parser::applyGenre(const std::string& text)
{
    const int64_t number = textNumber(text);
    // textNumber gives 0 for text that does not begin with a number, so "Rock" is kept as it
    // stands, while "17" is looked up and also becomes "Rock". A number without a name, such as
    // 200, leaves FGenre unchanged.
    if (number >= 1 && number <= 255) {
        if (const char* name = id3GenreName(number))
            FGenre = name;
        return;
    }
    FGenre = text;
}

Utils::Time ID3Parser::parseID3Date(std::string_view text)
{
    const std::vector<std::string> tokens = Utils::split(text, "-T");
    if (tokens.empty() || tokens[0].size() != 4 || !isDigits(tokens[0]))
        return Utils::Time();
    Utils::TimeComponents components;
    components.year = std::atoi(tokens[0].c_str());
    // Months count from 0 here and days from 1, so "2004" alone means 1 January 2004.
    components.month = 0;
    components.day = 1;
    // month, day, hour, minute, second: the lowest and highest value of each
    constexpr int32_t Low[] = { 1, 1, 0, 0, 0 };
    constexpr int32_t High[] = { 12, 31, 23, 59, 59 };
    int32_t* fields[]
        = { &components.month, &components.day, &components.hour, &components.minute, &components.second };
    for (size_t i = 1; i < tokens.size() && i <= 5; ++i) {
        // A part that is not two characters long is passed over and its field keeps its default; a
        // two-character part that is not a number in range rejects the whole date.
        if (tokens[i].size() != 2)
            continue;
        if (!isDigits(tokens[i]))
            return Utils::Time();
        const int32_t value = std::atoi(tokens[i].c_str());
        if (value < Low[i - 1] || value > High[i - 1])
            return Utils::Time();
        *fields[i - 1] = i == 1 ? value - 1 : value;
    }
    Utils::Time time;
    // The tables check each field by itself and allow day 31 in every month, so the conversion can
    // still refuse the combination.
    if (!time.fromUTCComponents(components))
        return Utils::Time();
    return time;
}
