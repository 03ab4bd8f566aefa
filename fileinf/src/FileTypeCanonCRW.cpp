// FileInf::FileTypeCanonCRW: CRW identification by a walk of the CIFF heaps.
#include "fileinf/src/FileTypeCanonCRW.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/Time.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace FileInf;

namespace {

// Recognises a CRW file by the root directory its last four bytes point to, then walks the nested
// heaps and copies camera, time, exposure and picture size entries into FInfo. identify() checks
// the root and starts walkHeap(), which recurses into sub-heaps and hands two record kinds to
// readShotInfo() and readSensorInfo(). Type and byte order are set before the walk, so a heap
// whose directory fails the checks ends only its own branch.
constexpr uint64_t RootHeapStart = 26;

// Formats seconds since 1970 as UTC date and time with colons in the date. Utils::Time counts
// microseconds, hence the factor.
std::string utcTimeText(uint64_t seconds)
{
    const Utils::TimeComponents t = Utils::Time(seconds * 1000000).toUTCComponents();
    char text[64];
    std::snprintf(text, sizeof text, "%04i:%02i:%02i %02i:%02i:%02i", t.year, t.month + 1, t.day, t.hour,
        t.minute, t.second);
    return text;
}

// 2^(value / 32) rounded to an integer, then brought to at most 100 by powers of ten; the
// exposure time is 1 / (t × s). False when the value is too large to be an exposure.
bool exposureDenominator(uint16_t value, bool rounded, uint64_t& denominator)
{
    const double power = std::floor(std::pow(2.0, value / 32.0) + 0.5);
    // Values from 1696 (53 × 32) end here. The test must precede the cast, since large values make
    // the power infinite, which has no uint64_t equivalent.
    if (power >= 9007199254740992.0) // 2^53: beyond any shutter speed
        return false;
    auto t = uint64_t(power);
    uint64_t s = 1;
    // For value 224 the power is 128: rounding gives 13 × 10 = 130, truncation 12 × 10 = 120.
    while (t > 100) {
        t = rounded ? (t + 5) / 10 : t / 10;
        s *= 10;
    }
    denominator = t * s;
    return true;
}

} // namespace

bool FileTypeCanonCRW::identify()
{
    const uint64_t fileSize = FSize;
    // Keeps the unsigned fileSize - 4 below from wrapping.
    if (fileSize < 4)
        return false;
    const uint64_t rootDirectory = requireUInt32LE(fileSize - 4);
    if (rootDirectory >= fileSize - 4)
        return false;
    const uint16_t rootCount = requireUInt16LE(RootHeapStart + rootDirectory);
    // A directory takes 2 bytes for the count, 10 per entry and 4 for the closing offset, so 5
    // entries need 56 bytes.
    if (10 * uint64_t(rootCount) + 6 > fileSize)
        return false;
    FInfo.setFileType(ftCRW);
    FInfo.setByteOrder(boLSB);
    std::set<std::pair<uint64_t, uint64_t>> walked;
    walkHeap(RootHeapStart, fileSize - RootHeapStart, 0, walked);
    return true;
}

// Walks one heap, laid out like the root: its last four bytes give the directory's offset from
// start. A heap that fails a check is skipped silently and the caller goes on with its next entry.
// When several entries set the same element, the last one read wins.
void FileTypeCanonCRW::walkHeap(
    uint64_t start, uint64_t length, uint32_t depth, std::set<std::pair<uint64_t, uint64_t>>& walked)
{
    // Heaps that lead back to themselves or to any heap walked before are not walked again.
    if (depth > MaxHeapDepth || length < 4 || !walked.insert({ start, length }).second)
        return;
    const uint64_t directory = requireUInt32LE(start + length - 4);
    if (directory >= length - 4)
        return;
    const uint16_t count = requireUInt16LE(start + directory);
    if (directory + 10 * uint64_t(count) + 6 > start + length || count == 0)
        return;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t entry[10];
        std::memcpy(entry, requireData(start + directory + 2 + 10 * uint64_t(k), 10), 10);
        const auto tag = uint16_t(entry[0] | entry[1] << 8);
        // The top byte is widened on its own because shifting a byte of 0x80 or more by 24 would
        // overflow int.
        const uint32_t size = uint32_t(entry[2] | entry[3] << 8 | entry[4] << 16) | uint32_t(entry[5]) << 24;
        const uint32_t position
            = uint32_t(entry[6] | entry[7] << 8 | entry[8] << 16) | uint32_t(entry[9]) << 24;
        const uint64_t value = start + position;
        const uint16_t dataType = tag & 0x3800;
        // These two data types are sub-heaps, with size as their length. None of the tags in the
        // switch carries either type, so a sub-heap entry does nothing more there.
        if (dataType == 0x2800 || dataType == 0x3000)
            walkHeap(value, size, depth + 1, walked);
        switch (tag) {
        // Brand and model are consecutive zero-terminated strings: after "Canon" (length 5) the
        // model starts at byte 6. strnlen keeps both inside the entry when a terminator is absent.
        case 0x080A: {
            const auto* text = reinterpret_cast<const char*>(requireData(value, size));
            const size_t makeLength = strnlen(text, size);
            if (makeLength > 0)
                FInfo.setDeviceBrand(std::string(text, makeLength));
            if (makeLength + 1 < size) {
                const char* model = text + makeLength + 1;
                const size_t modelLength = strnlen(model, size - makeLength - 1);
                if (modelLength > 0)
                    FInfo.setDeviceModel(std::string(model, modelLength));
            }
            break;
        }
        case 0x0816: {
            const auto* text = reinterpret_cast<const char*>(requireData(value, size));
            const size_t nameLength = strnlen(text, size);
            if (nameLength > 0)
                FInfo.setOriginalFileName(std::string(text, nameLength));
            break;
        }
        case 0x102A:
            readShotInfo(value);
            break;
        case 0x1031:
            readSensorInfo(value);
            break;
        case 0x180E:
            FInfo.setTimeStamp(utcTimeText(requireUInt32LE(value)));
            break;
        // Here the time lies in the entry itself, in the bytes otherwise read as size, so nothing
        // is fetched from value.
        case 0x580E:
            FInfo.setTimeStamp(utcTimeText(size));
            break;
        default:
            break;
        }
    }
}

// Decodes 34 little-endian words of exposure data; a zero word counts as not recorded.
void FileTypeCanonCRW::readShotInfo(uint64_t position)
{
    const uint8_t* bytes = requireData(position, 68);
    uint16_t shot[34];
    for (int i = 0; i < 34; ++i)
        shot[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (shot[2] != 0) {
        // A word of 160 gives 50 × 2^(5 - 4) = 100. Very large words exceed the range and are
        // dropped before the cast.
        const double iso = std::floor(50.0 * std::pow(2.0, shot[2] / 32.0 - 4) + 0.5);
        if (iso <= double(UINT32_MAX))
            FInfo.setISOSpeedRatings(uint32_t(iso));
    }
    // Word 21 is only a fallback for word 4; a value of 128 gives 2^2, an f-number of 4.
    const uint16_t aperture = shot[4] != 0 ? shot[4] : shot[21];
    if (aperture != 0)
        FInfo.setFNumber(float(std::pow(2.0, aperture / 64.0)));
    uint64_t denominator = 0;
    // Word 5 takes precedence and is rounded, word 22 is truncated. If word 5 is too large, word
    // 22 is not tried.
    if (shot[5] != 0) {
        if (exposureDenominator(shot[5], true, denominator))
            FInfo.setExposureTime(1, denominator);
    } else if (shot[22] != 0) {
        if (exposureDenominator(shot[22], false, denominator))
            FInfo.setExposureTime(1, denominator);
    }
}

// Derives the picture size from the edges in 13 little-endian words, checking width and height
// independently, so one can be set without the other.
void FileTypeCanonCRW::readSensorInfo(uint64_t position)
{
    const uint8_t* bytes = requireData(position, 26);
    uint16_t sensor[13];
    for (int i = 0; i < 13; ++i)
        sensor[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // Both edges belong to the picture, hence the + 1: 72 and 3143 give 3072. The strict order
    // keeps the difference positive and the right edge below word 1.
    if (sensor[5] < sensor[7] && sensor[7] < sensor[1])
        FInfo.setWidth(uint32_t(sensor[7] - sensor[5] + 1));
    if (sensor[6] < sensor[8] && sensor[8] < sensor[2])
        FInfo.setHeight(uint32_t(sensor[8] - sensor[6] + 1));
}
