// FileInf::FileTypeFoveonX3F: X3F identification.
#include "fileinf/src/FileTypeFoveonX3F.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/TiffParser.h"

#include "foundation/src/Utils/Time.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using namespace FileInf;

namespace {

// Identifies a raw photo from its fixed header, which gives the picture size, and from a section
// directory searched for near the end of the data. The directory walk takes Exif data from JPEGs
// in image sections and then hands the property section to readProperties, which ends the walk.
// Properties are name and value texts; the helpers here turn the values into numbers and times.
// Since properties are read after the image sections listed before them, their values are set over
// those taken from Exif, except where a property first checks for presence.
constexpr uint32_t MaxDirectoryEntries = 100;

// The leading decimal integer after blanks, with an optional sign; 0 when there is none.
// Values beyond 32 bits are held at the nearest 32-bit value.
int32_t leadingInteger(std::string_view text)
{
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string_view::npos)
        return 0;
    bool negative = false;
    // The sign is consumed here, so the digit loop starts behind it.
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    int64_t value = 0;
    // Holding the value at 2^32 keeps the multiplication far from 64-bit overflow, however many
    // digits follow. "-5000000000" is held at 4294967296, negated, and then clamped to
    // -2147483648.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 32);
    value = negative ? -value : value;
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The leading decimal floating-point number after blanks, read the same in every locale.
float leadingFloat(std::string_view text)
{
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string_view::npos)
        return 0;
    // std::from_chars accepts a minus sign but no plus sign, so a plus must be skipped first.
    if (text[i] == '+')
        ++i;
    float value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // Text behind the number is ignored, so "5.6 x" gives 5.6; no number, or one out of float
    // range, gives 0.
    return result.ec == std::errc() ? value : 0;
}

std::string utcTimeText(uint64_t seconds)
{
    // Utils::Time counts in microseconds, and its months start at 0, hence the factor and the + 1
    // below.
    const Utils::TimeComponents t = Utils::Time(seconds * 1000000).toUTCComponents();
    char text[64];
    std::snprintf(text, sizeof text, "%04i:%02i:%02i %02i:%02i:%02i", t.year, t.month + 1, t.day, t.hour,
        t.minute, t.second);
    return text;
}

void setExposure(FileInfo& info, int32_t numerator, int32_t denominator)
{
    // Stored widened with their sign.
    info.setExposureTime(uint64_t(int64_t(numerator)), uint64_t(int64_t(denominator)));
}

} // namespace

bool FileTypeFoveonX3F::identify()
{
    const uint8_t* header = requireData(0, 232);
    // Little-endian. The top byte is widened to unsigned before its shift, as shifting it as an
    // int could reach the sign bit.
    const uint32_t width
        = uint32_t(header[28] | header[29] << 8 | header[30] << 16) | uint32_t(header[31]) << 24;
    const uint32_t height
        = uint32_t(header[32] | header[33] << 8 | header[34] << 16) | uint32_t(header[35]) << 24;
    FInfo.setWidth(width);
    FInfo.setHeight(height);

    // The section directory lies near the end of the file.
    const uint64_t end = size();
    // The search covers the last two blocks: with 5 blocks of 4096 bytes it starts at 12288. With
    // two blocks or fewer it covers everything.
    const uint64_t from = blockCount() <= 1 ? 0 : uint64_t(blockSize()) * (blockCount() - 2);
    const uint64_t directory = find("SECd", 4, from, end);
    if (directory == NotFound)
        return false;
    const uint32_t count = requireUInt32LE(directory + 8);
    if (count > MaxDirectoryEntries)
        return false;
    FInfo.setFileType(ftX3F);

    for (uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 12-byte directory head, each with offset, length and
        // type; entry 2 is at directory + 36.
        const uint64_t entry = directory + 12 + 12 * uint64_t(i);
        const uint64_t offset = requireUInt32LE(entry);
        const uint64_t length = requireUInt32LE(entry + 4);
        char type[4];
        std::memcpy(type, requireData(entry + 8, 4), 4);
        // Three characters are compared, so the fourth may be anything.
        if (std::memcmp(type, "IMA", 3) == 0) {
            static const uint8_t ExifJPEG[] = { 0xFF, 0xD8, 0xFF, 0xE1 };
            const uint64_t jpeg = find(ExifJPEG, 4, offset, offset + length);
            if (jpeg != NotFound) {
                // The TIFF header lies 12 bytes in: start marker 2, APP1 marker 2, length 2,
                // "Exif" 4 and two zero bytes.
                TiffParser reader(*this, jpeg + 12);
                if (reader.parse() != psFailed) {
                    FInfo.setByteOrder(reader.byteOrder());
                    transferExifMetadata(*reader.file(), reader, FInfo);
                }
            }
        } else if (std::memcmp(type, "PROP", 4) == 0) {
            readProperties(offset, length);
            return true;
        }
    }
    // A directory without a property section still identifies the file.
    return true;
}

bool FileTypeFoveonX3F::readText(uint64_t position, uint64_t end, std::string& text)
{
    std::u16string units;
    // Units are collected first and converted together, so that surrogate pairs stay whole.
    // Without a terminator before end the result is false and text is left as it was.
    for (uint64_t p = position; p + 2 <= end; p += 2) {
        const uint8_t* unit = data(p, 2);
        if (!unit)
            return false;
        const auto value = char16_t(unit[0] | unit[1] << 8);
        if (value == 0) {
            text = Utils::toUTF8(units);
            return true;
        }
        units.push_back(value);
    }
    return false;
}

void FileTypeFoveonX3F::readProperties(uint64_t offset, uint64_t length)
{
    requireData(offset, 24);
    const uint32_t count = requireUInt32LE(offset + 8);
    // The characters follow a 24-byte head and 8 bytes per property. Text positions count UTF-16
    // units, hence the doubling below: with offset 1000 and 10 properties, characters is 1104 and
    // position 5 is at 1114.
    const uint64_t characters = offset + 24 + 8 * uint64_t(count);
    // A text runs at most to the end of its section.
    const uint64_t end = offset + length;
    for (uint32_t j = 0; j < count; ++j) {
        const uint64_t namePosition = requireUInt32LE(offset + 24 + 8 * uint64_t(j));
        const uint64_t valuePosition = requireUInt32LE(offset + 28 + 8 * uint64_t(j));
        std::string name;
        std::string value;
        // A property with an unreadable name or value is skipped; the others are still read.
        if (!readText(characters + 2 * namePosition, end, name)
            || !readText(characters + 2 * valuePosition, end, value))
            continue;
        if (name == "CAMMANUF") {
            FInfo.setDeviceBrand(value);
        } else if (name == "CAMMODEL") {
            FInfo.setDeviceModel(value);
        } else if (name == "AP_DESC") {
            FInfo.setFNumber(leadingFloat(value));
        } else if (name == "APERTURE") {
            // Only fills a gap, whereas AP_DESC replaces an existing value. AP_DESC therefore wins
            // in whichever order the two come.
            if (!FInfo.isPresent(ieFNumber))
                FInfo.setFNumber(leadingFloat(value));
        } else if (name == "EXPTIME") {
            int32_t numerator = leadingInteger(value);
            int32_t denominator = 1000;
            // Reduces the fraction over 1000 by each common factor: 8/1000 becomes 1/125 and
            // 2500/1000 becomes 5/2. A zero or negative numerator skips the loop.
            for (int32_t j2 = 2; j2 <= numerator && j2 <= denominator && j2 < 500; ++j2) {
                while (numerator != 0 && denominator != 0 && numerator % j2 == 0 && denominator % j2 == 0) {
                    numerator /= j2;
                    denominator /= j2;
                }
            }
            setExposure(FInfo, numerator, denominator);
        } else if (name == "ISO") {
            FInfo.setISOSpeedRatings(uint32_t(leadingInteger(value)));
        } else if (name == "SH_DESC") {
            // "1/250" gives 1 over 250. This and EXPTIME set the same field, so the later one in
            // the table stays.
            if (const size_t slash = value.find('/'); slash != std::string::npos)
                setExposure(
                    FInfo, leadingInteger(value), leadingInteger(std::string_view(value).substr(slash + 1)));
        } else if (name == "TIME") {
            const int32_t seconds = leadingInteger(value);
            // A negative value would turn into a huge time when made unsigned, so it sets none.
            if (seconds >= 0)
                FInfo.setTimeStamp(utcTimeText(uint64_t(seconds)));
        }
    }
}
