// FileInf::JPEGParser: the marker walk of JPEG and multi-picture JPEG files.
#include "fileinf/src/JPEGParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

using namespace FileInf;

namespace {

constexpr uint8_t MarkerPrefix = 0xFF;
constexpr uint8_t SOI = 0xD8;
constexpr uint8_t EOI = 0xD9;
constexpr uint8_t SOS = 0xDA;

bool isFrameHeader(uint8_t code)
{
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool isRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

uint16_t loadUInt16BE(const uint8_t* bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }

std::string hexText(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

const char* fixedMarkerName(uint8_t code)
{
    // clang-format off
    static constexpr struct { uint8_t code; const char* name; } Names[] = {
        {0xC4, "DHT"}, {0xCC, "DAC"}, {0xD8, "SOI"}, {0xD9, "EOI"}, {0xDA, "SOS"}, {0xDB, "DQT"},
        {0xDC, "DNL"}, {0xDD, "DRI"}, {0xDE, "DHP"}, {0xDF, "EXP"}, {0xF7, "SOF48"}, {0xF8, "LSE"},
        {0xFE, "COM"},
    };
    // clang-format on
    for (const auto& entry : Names)
        if (entry.code == code)
            return entry.name;
    return "???";
}

// Fill-byte runs are examined in pieces of at most this length.
constexpr uint64_t FillChunk = 4096;

std::atomic<uint64_t> GPictureWalks { 0 };

} // namespace

JPEGParser::JPEGParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
    FMaxFileSize = DefaultMaxFileSize;
}

uint64_t JPEGParser::pictureWalks() { return GPictureWalks.load(std::memory_order_relaxed); }

bool JPEGParser::isValidMarker(uint8_t code) { return code >= 0xC0 && code != 0xC8 && code != 0xFF; }

std::string JPEGParser::markerName(uint8_t code)
{
    char name[16];
    if (isFrameHeader(code))
        std::snprintf(name, sizeof name, "SOF%i", code - 0xC0);
    else if (isRestart(code))
        std::snprintf(name, sizeof name, "RST%i", code - 0xD0);
    else if (code >= 0xE0 && code <= 0xEF)
        std::snprintf(name, sizeof name, "APP%i", code - 0xE0);
    else if (code >= 0xF0 && code <= 0xFD && code != 0xF7 && code != 0xF8)
        std::snprintf(name, sizeof name, "JPG%i", code - 0xF0);
    else
        std::snprintf(name, sizeof name, "%s", fixedMarkerName(code));
    char text[24];
    std::snprintf(text, sizeof text, "%s (%02X)", name, unsigned(code));
    return text;
}

void JPEGParser::reset()
{
    FPosition = 0;
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 0;
    FExifOffset = 0;
    FJFIFOffset = 0;
    FMPFOffset = 0;
    FFirstPictureSize = 0;
    FContinuedPicture = false;
    FScanRunsToEnd = false;
    FLastScanMark = 0;
}

uint64_t JPEGParser::endOfFillBytes(uint64_t offset)
{
    // Same result as stepping over the run one byte at a time, without a read per byte:
    // erased flash reads as long runs of 0xFF.
    while (offset < FLimit) {
        // Within the span that holds the offset, for views that serve no request across spans.
        uint64_t inSpan = spanStart(offset) + maxSpan() - offset;
        if (inSpan == 0 || inSpan > maxSpan())
            inSpan = std::max(maxSpan(), 1u);
        uint64_t length = std::min({ FLimit - offset, FillChunk, inSpan });
        const uint8_t* bytes = data(offset, uint32_t(length));
        if (!bytes) {
            length = 1;
            bytes = data(offset, 1);
            if (!bytes)
                return offset;
        }
        const uint8_t* end = bytes + length;
        const uint8_t* other = std::find_if(bytes, end, [](uint8_t byte) { return byte != MarkerPrefix; });
        offset += uint64_t(other - bytes);
        if (other != end)
            return offset;
    }
    return offset;
}

bool JPEGParser::readMarker(uint8_t& code)
{
    try {
        const uint8_t* bytes = readInLimit(FPosition, 2);
        if (bytes[0] != MarkerPrefix)
            return false;
        if (bytes[1] == MarkerPrefix) {
            // Fill bytes: every FF FF pair advances one byte, so the marker's own 0xFF is the
            // last one of the run.
            FPosition = endOfFillBytes(FPosition + 1) - 1;
            bytes = readInLimit(FPosition, 2);
        }
        code = bytes[1];
        return isValidMarker(code);
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}

void JPEGParser::skipSegment() { FPosition += uint64_t(loadUInt16BE(readInLimit(FPosition + 2, 2))) + 2; }

bool JPEGParser::hasIdentifier(const char* identifier)
{
    return std::memcmp(readInLimit(FPosition + 4, 4), identifier, 4) == 0;
}

bool JPEGParser::scanRanToEnd()
{
    FScanRunsToEnd = true;
    return false;
}

bool JPEGParser::skipScan()
{
    skipSegment();
    FLastScanMark = FPosition;
    const uint8_t prefix = MarkerPrefix;
    for (;;) {
        if (FPosition >= FLimit)
            return scanRanToEnd();
        const uint64_t found = find(&prefix, 1, FPosition, FLimit);
        if (found == Utils::DataView::NotFound || found >= FLimit)
            return scanRanToEnd();
        uint64_t at = found;
        // Data that ends on a 0xFF fails the walk, as any read past it does, but it ended inside
        // the scan data all the same.
        FScanRunsToEnd = at + 1 >= FLimit;
        uint8_t next = *readInLimit(at + 1, 1);
        if (next == MarkerPrefix) {
            // A fill byte advances one byte: the last 0xFF of a run is the one that counts.
            at = endOfFillBytes(at + 1) - 1;
            FScanRunsToEnd = at + 1 >= FLimit;
            next = *readInLimit(at + 1, 1);
        }
        if (next == 0x00 || isRestart(next)) {
            FPosition = at + 2;
            FLastScanMark = FPosition;
            continue;
        }
        FPosition = at;
        return true;
    }
}

EParseStatus JPEGParser::doParse()
{
    const auto walked = [](EParseStatus status) {
        GPictureWalks.fetch_add(1, std::memory_order_relaxed);
        return status;
    };
    uint8_t code = 0;
    if (requiresSOI()) {
        if (!readMarker(code) || code != SOI)
            return psFailed;
        FPosition += 2;
    }
    FFileType = ftGenericJPEG;

    for (;;) {
        if (!readMarker(code))
            return walked(psPartial);

        if (isFrameHeader(code)) {
            const uint8_t* header = readInLimit(FPosition + 2, 8);
            if (!FContinuedPicture) {
                FHeight = loadUInt16BE(header + 3);
                FWidth = loadUInt16BE(header + 5);
                FBitsPerPixel = uint32_t(header[2]) * header[7];
            }
            skipSegment();
            continue;
        }

        switch (code) {
        case 0xE0:
            if (!FContinuedPicture && hasIdentifier("JFIF")) {
                FJFIFOffset = FPosition;
                if (FFileType == ftGenericJPEG)
                    FFileType = ftJFIFJPEG;
            }
            skipSegment();
            break;
        case 0xE1:
            if (!FContinuedPicture && hasIdentifier("Exif")) {
                FExifOffset = FPosition;
                FFileType = ftExifJPEG;
            }
            skipSegment();
            break;
        case 0xE2:
            // "MPF" and its terminating zero byte.
            if (!FContinuedPicture && hasIdentifier("MPF")) {
                FMPFOffset = FPosition;
                FFileType = ftMPO;
            }
            skipSegment();
            break;
        case SOS:
            if (!skipScan())
                return walked(psPartial);
            break;
        case EOI:
            FPosition += 2;
            FFileSize = FPosition;
            if (!FContinuedPicture)
                FFirstPictureSize = FPosition;
            // Only an SOI right after the EOI (fill bytes allowed) continues the file.
            if (!readMarker(code) || code != SOI)
                return walked(psComplete);
            FPosition += 2;
            FContinuedPicture = true;
            break;
        case 0xCC: // DAC
        case SOI:
        case 0xDC: // DNL
        case 0xDE: // DHP
        case 0xDF: // EXP
            LOG_DEBUG(this) << "Unexpected/Unhandled marker " << markerName(code) << " at 0x"
                            << hexText(FPosition);
            return psFailed;
        default:
            // DHT, RST0..RST7 (taken as length-prefixed here), DQT, DRI, APP3..APP15, JPG0..JPG13,
            // SOF48, LSE and COM.
            skipSegment();
            break;
        }
    }
}
