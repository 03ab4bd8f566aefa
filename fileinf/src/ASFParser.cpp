// FileInf::ASFParser: Advanced Systems Format files (ASF, WMA, WMV).
#include "fileinf/src/ASFParser.h"

#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

using namespace FileInf;

namespace {

using GUID = std::array<uint8_t, 16>;

consteval uint8_t hexDigit(char c)
{
    return uint8_t(c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - 'a' + 10);
}

/// "75B22630-668E-11CF-A6D9-00AA0062CE6C" in the byte order of the file: the first three
/// groups little-endian, the last two as written.
consteval GUID guid(std::string_view text)
{
    GUID bytes {};
    uint8_t written[16] {};
    size_t count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '-')
            continue;
        written[count++] = uint8_t(hexDigit(text[i]) << 4 | hexDigit(text[i + 1]));
        ++i;
    }
    constexpr size_t order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
    for (size_t i = 0; i < 16; ++i)
        bytes[i] = written[order[i]];
    return bytes;
}

constexpr GUID HeaderObject = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr GUID FilePropertiesObject = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
constexpr GUID StreamPropertiesObject = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
constexpr GUID ContentDescriptionObject = guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
constexpr GUID StreamBitratePropertiesObject = guid("7BF875CE-468D-11D1-8D82-006097C9A2B2");
constexpr GUID VideoMedia = guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
constexpr GUID AudioMedia = guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");

// The GUIDs that ASF 1.20 defines, in the order it lists them. ASF 1.20 gives the
// Compatibility Object the Header Object's GUID, so that GUID is listed twice.
// clang-format off
constexpr GUID ListedGUIDs[] = {
    // top-level objects
    HeaderObject,
    guid("75B22636-668E-11CF-A6D9-00AA0062CE6C"), // Data
    guid("33000890-E5B1-11CF-89F4-00A0C90349CB"), // Simple Index
    guid("D6E229D3-35DA-11D1-9034-00A0C90349BE"), // Index
    guid("FEB103F8-12AD-4C64-840F-2A1D2F7AD48C"), // Media Object Index
    guid("3CB73FD0-0C4A-4803-953D-EDF7B6228F0C"), // Timecode Index
    // header objects
    FilePropertiesObject,
    StreamPropertiesObject,
    guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365"), // Header Extension
    guid("86D15240-311D-11D0-A3A4-00A0C90348F6"), // Codec List
    guid("1EFB1A30-0B62-11D0-A39B-00A0C90348F6"), // Script Command
    guid("F487CD01-A951-11CF-8EE6-00C00C205365"), // Marker
    guid("D6E229DC-35DA-11D1-9034-00A0C90349BE"), // Bitrate Mutual Exclusion
    guid("75B22635-668E-11CF-A6D9-00AA0062CE6C"), // Error Correction
    ContentDescriptionObject,
    guid("D2D0A440-E307-11D2-97F0-00A0C95EA850"), // Extended Content Description
    guid("2211B3FA-BD23-11D2-B4B7-00A0C955FC6E"), // Content Branding
    StreamBitratePropertiesObject,
    guid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E"), // Content Encryption
    guid("298AE614-2622-4C17-B935-DAE07EE9289C"), // Extended Content Encryption
    guid("2211B3FC-BD23-11D2-B4B7-00A0C955FC6E"), // Digital Signature
    guid("1806D474-CADF-4509-A4BA-9AABCB96AAE8"), // Padding
    // header extension objects
    guid("14E6A5CB-C672-4332-8399-A96952065B5A"), // Extended Stream Properties
    guid("A08649CF-4775-4670-8A16-6E35357566CD"), // Advanced Mutual Exclusion
    guid("D1465A40-5A79-4338-B71B-E36B8FD6C249"), // Group Mutual Exclusion
    guid("D4FED15B-88D3-454F-81F0-ED5C45999E24"), // Stream Prioritization
    guid("A69609E6-517B-11D2-B6AF-00C04FD908E9"), // Bandwidth Sharing
    guid("7C4346A9-EFE0-4BFC-B229-393EDE415C85"), // Language List
    guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA"), // Metadata
    guid("44231C94-9498-49D1-A141-1D134E457054"), // Metadata Library
    guid("D6E229DF-35DA-11D1-9034-00A0C90349BE"), // Index Parameters
    guid("6B203BAD-3F11-48E4-ACA8-D7613DE2CFA7"), // Media Object Index Parameters
    guid("F55E496D-9797-4B5D-8C8B-604DFE9BFB24"), // Timecode Index Parameters
    HeaderObject,                                 // Compatibility
    guid("43058533-6981-49E6-9B74-AD12CB86D58C"), // Advanced Content Encryption
    // stream types
    AudioMedia,
    VideoMedia,
    guid("59DACFC0-59E6-11D0-A3AC-00A0C90348F6"), // Command
    guid("B61BE100-5B4E-11CF-A8FD-00805F5C442B"), // JFIF
    guid("35907DE0-E415-11CF-A917-00805F5C442B"), // Degradable JPEG
    guid("91BD222C-F21C-497A-8B6D-5AA86BFC0185"), // File Transfer
    guid("3AFB65E2-47EF-40F2-AC2C-70A90D71D343"), // Binary
    // web stream types
    guid("776257D4-C627-41CB-8F81-7AC7FF1C40CC"), // Web Stream Media Subtype
    guid("DA1E6B13-8359-4050-B398-388E965BF00C"), // Web Stream Format
    // error correction types
    guid("20FB5700-5B55-11CF-A8FD-00805F5C442B"), // No Error Correction
    guid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220"), // Audio Spread
    // reserved GUIDs of the header extension, codec list, script command and marker objects,
    // and the content encryption system
    guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365"), // Reserved 1
    guid("7A079BB6-DAA4-4E12-A5CA-91D38DC11A8D"), // Windows Media DRM Network Devices
    guid("86D15241-311D-11D0-A3A4-00A0C90348F6"), // Reserved 2
    guid("4B1ACBE3-100B-11D0-A39B-00A0C90348F6"), // Reserved 3
    guid("4CFEDB20-75F6-11CF-9C0F-00A0C90349CB"), // Reserved 4
    // mutual exclusion and bandwidth sharing types
    guid("D6E22A00-35DA-11D1-9034-00A0C90349BE"), // Mutex Language
    guid("D6E22A01-35DA-11D1-9034-00A0C90349BE"), // Mutex Bitrate
    guid("D6E22A02-35DA-11D1-9034-00A0C90349BE"), // Mutex Unknown
    guid("AF6060AA-5197-11D2-B6AF-00C04FD908E9"), // Bandwidth Sharing Exclusive
    guid("AF6060AB-5197-11D2-B6AF-00C04FD908E9"), // Bandwidth Sharing Partial
    // payload extension systems
    guid("399595EC-8667-4E2D-8FDB-98814CE76C1E"), // Timecode
    guid("E165EC0E-19ED-45D7-B4A7-25CBD1E28E9B"), // File Name
    guid("D590DC20-07BC-436C-9CF7-F3BBFBF1A4DC"), // Content Type
    guid("1B1EE554-F9EA-4BC8-821A-376B74E4C4B8"), // Pixel Aspect Ratio
    guid("C6BD9450-867F-4907-83A3-C77921B733AD"), // Sample Duration
    guid("6698B84E-0AFA-4330-AEB2-1C0A98D7A44D"), // Encryption Sample ID
};
// clang-format on
static_assert(std::size(ListedGUIDs) == 62);

// FILETIME of 1970-01-01: 100-nanosecond units since 1601-01-01.
constexpr uint64_t UnixEpochFileTime = 116444736000000000ull;
// Objects have at least their GUID and size.
constexpr uint64_t ObjectHeaderSize = 24;
constexpr uint64_t HeaderObjectSize = 30;
// Text lengths are 16-bit, but a view may serve less in one piece.
constexpr uint32_t TextPiece = 4096;

bool isGUID(const uint8_t* bytes, const GUID& guid)
{
    return std::memcmp(bytes, guid.data(), guid.size()) == 0;
}

GUID guidAt(const uint8_t* bytes)
{
    GUID result;
    std::memcpy(result.data(), bytes, result.size());
    return result;
}

// Bytes per second as bits per second; 0 (no rate) when that does not fit the 32-bit result.
uint32_t bitsPerSecond(uint32_t bytesPerSecond)
{
    const uint64_t bits = uint64_t(bytesPerSecond) * 8;
    return bits > UINT32_MAX ? 0 : uint32_t(bits);
}

} // namespace

ASFParser::ASFParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

bool ASFParser::isListedGUID(const uint8_t* guid)
{
    return std::any_of(std::begin(ListedGUIDs), std::end(ListedGUIDs),
        [guid](const GUID& listed) { return isGUID(guid, listed); });
}

void ASFParser::reset()
{
    FTitle.clear();
    FAuthor.clear();
    FCopyright.clear();
    FDescription.clear();
    FVideoStreamNumbers.clear();
    FAudioStreamNumbers.clear();
    FBitRate = 0;
    FDuration = 0;
    FCreationTime = Utils::Time();
    FAudioBitRate = 0;
    FVideoBitRate = 0;
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 0;
    FAudioChannels = 0;
    FHorizontalPixelsPerMeter = 0;
    FVerticalPixelsPerMeter = 0;
}

EParseStatus ASFParser::doParse()
{
    const uint8_t* header = data(0, HeaderObjectSize);
    if (!header || !isListedGUID(header))
        return psFailed;
    // The walk ends 30 bytes past the header object, so it takes in the object that follows the
    // header (normally the data object).
    const uint64_t headerSize = Utils::readLittleEndian64(header + 16);
    const uint64_t walkEnd
        = headerSize > UINT64_MAX - HeaderObjectSize ? UINT64_MAX : headerSize + HeaderObjectSize;
    uint64_t position = HeaderObjectSize;
    bool complete = true;
    while (position < walkEnd) {
        const uint8_t* object = data(position, ObjectHeaderSize);
        if (!object) {
            // Data that ends right after an object ends the walk as a whole.
            complete = position >= size();
            break;
        }
        if (!isListedGUID(object)) {
            complete = false;
            break;
        }
        const GUID id = guidAt(object);
        const uint64_t size = Utils::readLittleEndian64(object + 16);
        // An object smaller than its own header would not move the walk; one that runs past all
        // 64-bit positions is no object.
        if (size < ObjectHeaderSize || size > UINT64_MAX - position) {
            complete = false;
            break;
        }
        try {
            if (id == FilePropertiesObject) {
                if (wantDetails())
                    readFileProperties(position);
            } else if (id == StreamPropertiesObject) {
                if (wantDetails() || wantFileType())
                    readStreamProperties(position);
            } else if (id == ContentDescriptionObject) {
                if (wantDetails())
                    readContentDescription(position);
            } else if (id == StreamBitratePropertiesObject) {
                if (wantDetails())
                    readStreamBitrates(position);
            }
        } catch (const Utils::DataAccessError&) {
            complete = false;
            break;
        }
        position += size;
        FFileSize = position;
    }

    if (wantFileSize()) {
        for (;;) {
            const uint8_t* object = data(position, ObjectHeaderSize);
            if (!object || !isListedGUID(object))
                break;
            const uint64_t size = Utils::readLittleEndian64(object + 16);
            if (size < ObjectHeaderSize || size > UINT64_MAX - position)
                break;
            position += size;
            FFileSize = position;
        }
    }

    if (wantFileType()) {
        if (!FVideoStreamNumbers.empty())
            FFileType = ftWMV;
        else if (!FAudioStreamNumbers.empty())
            FFileType = ftWMA;
        else
            FFileType = ftASF;
    }
    return complete ? psComplete : psPartial;
}

void ASFParser::readFileProperties(uint64_t position)
{
    const uint8_t* properties = requireData(position, 104);
    const uint64_t creation = Utils::readLittleEndian64(properties + 48);
    // A date before 1970 has no place on the time scale; it counts as none.
    FCreationTime = Utils::Time(creation >= UnixEpochFileTime ? (creation - UnixEpochFileTime) / 10 : 0);
    FBitRate = Utils::readLittleEndian32(properties + 100);
    // Play duration in 100 ns units, taken in tenths of a second (the preroll stays in).
    FDuration = float(Utils::readLittleEndian64(properties + 64) / 1000000) / 10.0f;
}

void ASFParser::readStreamProperties(uint64_t position)
{
    const uint8_t* properties = requireData(position, 78);
    const uint32_t number = Utils::readLittleEndian16(properties + 72) & 0x7F;
    const GUID type = guidAt(properties + 24);
    if (type == VideoMedia) {
        FVideoStreamNumbers.insert(number);
        if (!wantDetails())
            return;
        // Encoded width and height, a flags byte, the format data size, a BITMAPINFOHEADER.
        const uint8_t* video = requireData(position + 78, 51);
        FWidth = std::max(FWidth, Utils::readLittleEndian32(video + 15));
        FHeight = std::max(FHeight, Utils::readLittleEndian32(video + 19));
        FBitsPerPixel = std::max<uint32_t>(FBitsPerPixel, Utils::readLittleEndian16(video + 25));
        FHorizontalPixelsPerMeter
            = std::max(FHorizontalPixelsPerMeter, Utils::readLittleEndian32(video + 35));
        FVerticalPixelsPerMeter = std::max(FVerticalPixelsPerMeter, Utils::readLittleEndian32(video + 39));
    } else if (type == AudioMedia) {
        FAudioStreamNumbers.insert(number);
        if (!wantDetails())
            return;
        const uint8_t* audio = requireData(position + 78, 18); // WAVEFORMATEX
        FAudioChannels = Utils::readLittleEndian16(audio + 2);
        FAudioBitRate = bitsPerSecond(Utils::readLittleEndian32(audio + 8));
    }
}

void ASFParser::readContentDescription(uint64_t position)
{
    const uint8_t* description = requireData(position, 34);
    const uint16_t lengths[4] = {
        Utils::readLittleEndian16(description + 24),
        Utils::readLittleEndian16(description + 26),
        Utils::readLittleEndian16(description + 28),
        Utils::readLittleEndian16(description + 30),
    };
    std::string* const texts[4] = { &FTitle, &FAuthor, &FCopyright, &FDescription };
    uint64_t at = position + 34;
    for (size_t i = 0; i < 4; ++i) {
        if (lengths[i] == 0)
            continue;
        *texts[i] = readUTF16(at, lengths[i]);
        at += lengths[i];
    }
}

void ASFParser::readStreamBitrates(uint64_t position)
{
    const uint16_t count = requireUInt16LE(position + 24);
    uint32_t videoMaximum = 0;
    uint32_t audioMaximum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = requireData(position + 26 + 6 * uint64_t(i), 6);
        const uint32_t number = Utils::readLittleEndian16(record) & 0x7F;
        const uint32_t average = Utils::readLittleEndian32(record + 2);
        if (FVideoStreamNumbers.count(number))
            videoMaximum = std::max(videoMaximum, average);
        else if (FAudioStreamNumbers.count(number))
            audioMaximum = std::max(audioMaximum, average);
    }
    if (audioMaximum != 0)
        FAudioBitRate = audioMaximum;
    if (videoMaximum != 0)
        FVideoBitRate = videoMaximum;
}

std::string ASFParser::readUTF16(uint64_t position, uint32_t length)
{
    // length / 2 units, up to the first zero unit; an odd last byte belongs to no unit.
    std::u16string units;
    const uint32_t unitCount = length / 2;
    units.reserve(unitCount);
    for (uint32_t done = 0; done < unitCount;) {
        const uint32_t piece = std::min(unitCount - done, TextPiece / 2);
        const uint8_t* bytes = requireData(position + uint64_t(done) * 2, piece * 2);
        for (uint32_t i = 0; i < piece; ++i) {
            const char16_t unit = char16_t(Utils::readLittleEndian16(bytes + 2 * i));
            if (unit == 0)
                return Utils::toUTF8(units);
            units.push_back(unit);
        }
        done += piece;
    }
    return Utils::toUTF8(units);
}
