// Image::ImageHeaderProbe: walks just enough of each format to find its picture size.
#include "recovery/src/Image/ImageHeaderProbe.h"

#include <cstdlib>
#include <cstring>

using namespace Image;

namespace {

// Recognises a picture format by its first bytes and reads the picture's size from the header
// fields without decoding pixels. probe chooses the format and runs the matching walker, which
// sets FWidth and FHeight; the pixel count is their product unless the GIF walker has set a larger
// one. The walkers fetch their bytes through readAt, which refuses ranges beyond FSize, and
// assemble numbers with the small byte-order helpers.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Built byte by byte, the value depends on neither the host's byte order nor the alignment of p.
// Each byte is widened first, because shifting a promoted int by 24 could reach the sign bit.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }

} // namespace

ImageHeaderProbe::ImageHeaderProbe(Reader reader, uint64_t size)
    : FReader(std::move(reader))
    , FSize(size)
{
}

bool ImageHeaderProbe::readAt(uint64_t offset, void* buffer, uint64_t length)
{
    // Comparing with the remaining size avoids offset + length, which could wrap around for a huge
    // offset; the first test keeps the subtraction from wrapping.
    if (offset > FSize || length > FSize - offset)
        return false;
    // A short read counts as a failure, so callers never see a partly filled buffer as valid.
    return FReader(offset, buffer, length) == length;
}

bool ImageHeaderProbe::probe()
{
    FFormat = pfNone;
    FWidth = FHeight = 0;
    FPixelCount = 0;
    uint8_t magic[8] = {};
    // Content of 4 to 7 bytes is read as far as it goes and the rest of magic stays zero; anything
    // shorter is refused.
    if (!readAt(0, magic, FSize < 8 ? FSize : 8) || FSize < 4)
        return false;
    bool known = false;
    if (magic[0] == 'B' && magic[1] == 'M') {
        FFormat = pfBMP;
        known = probeBMP();
    } else if (FSize >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
        FFormat = pfPNG;
        known = probePNG();
    } else if (std::memcmp(magic, "GIF8", 4) == 0) {
        FFormat = pfGIF;
        known = probeGIF();
    } else if (magic[0] == 0xFF && magic[1] == 0xD8) {
        FFormat = pfJPEG;
        known = probeJPEG();
    } else if (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0) {
        FFormat = pfTIFF;
        known = probeTIFF();
    }
    // A walker may have stored a side before it failed, so width and height mean something only
    // after a true answer.
    if (!known) {
        FFormat = pfNone;
        return false;
    }
    if (FPixelCount == 0)
        FPixelCount = uint64_t(FWidth) * FHeight;
    return true;
}

bool ImageHeaderProbe::probeBMP()
{
    uint8_t header[26];
    if (!readAt(0, header, sizeof header))
        return false;
    const uint32_t infoSize = le32(header + 14);
    // The info header follows the 14-byte file header and starts with its own size. The 12-byte
    // kind stores 16-bit sides; from 40 bytes on they are signed 32-bit numbers, and other sizes
    // are refused.
    if (infoSize == 12) {
        FWidth = le16(header + 18);
        FHeight = le16(header + 20);
        return true;
    }
    if (infoSize < 40)
        return false;
    // A negative height is a top-down bitmap.
    const int64_t width = int32_t(le32(header + 18));
    // Held in 64 bits so that the magnitude of -2147483648, which no int32_t can hold, is computed
    // correctly.
    const int64_t height = int32_t(le32(header + 22));
    if (width > UINT32_MAX || std::llabs(height) > UINT32_MAX || width < 0)
        return false;
    FWidth = uint32_t(width);
    FHeight = uint32_t(std::llabs(height));
    return true;
}

bool ImageHeaderProbe::probePNG()
{
    uint8_t header[24];
    // After the 8 signature bytes come the chunk's length and type, 4 bytes each, so the type
    // stands at 12, the width at 16 and the height at 20.
    if (!readAt(0, header, sizeof header) || std::memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    FWidth = be32(header + 16);
    FHeight = be32(header + 20);
    return true;
}

bool ImageHeaderProbe::probeGIF()
{
    uint8_t header[13];
    if (!readAt(0, header, sizeof header))
        return false;
    FWidth = le16(header + 6);
    FHeight = le16(header + 8);
    uint64_t offset = 13;
    // The top bit announces a colour table of 3-byte entries, whose number is 2 to the power of
    // the low three bits plus one: 0 gives 6 bytes, 7 gives 768.
    if (header[10] & 0x80)
        offset += 3u << ((header[10] & 7) + 1);
    uint64_t frames = 0;
    // Every block moves the offset forward by at least one byte; the walk ends at the trailer,
    // at the end of the data or at anything that is not a block.
    while (offset < FSize) {
        uint8_t introducer = 0;
        if (!readAt(offset, &introducer, 1))
            return false;
        if (introducer == 0x3B)
            break;
        if (introducer == 0x2C) {
            uint8_t descriptor[10];
            if (!readAt(offset, descriptor, sizeof descriptor))
                break;
            // Each frame adds its own area, taken from its descriptor and not from the logical
            // screen.
            frames += uint64_t(le16(descriptor + 5)) * le16(descriptor + 7);
            offset += 10;
            // A frame may bring its own colour table, sized like the global one, which lies before
            // the code size byte.
            if (descriptor[9] & 0x80)
                offset += 3u << ((descriptor[9] & 7) + 1);
            offset += 1; // the LZW code size
        } else if (introducer == 0x21) {
            offset += 2; // introducer and label
        } else {
            break;
        }
        // Sub-blocks up to the zero-length terminator.
        for (;;) {
            uint8_t length = 0;
            if (!readAt(offset, &length, 1))
                return frames > 0 || FWidth > 0;
            // Skips the length byte and the bytes it announces; the terminator advances by one.
            offset += 1 + uint64_t(length);
            if (length == 0)
                break;
        }
    }
    const uint64_t screen = uint64_t(FWidth) * FHeight;
    // Ten full frames on a 100 × 100 screen count as 100000 pixels, while a single small frame
    // still counts as the screen's 10000.
    FPixelCount = frames > screen ? frames : screen;
    return true;
}

bool ImageHeaderProbe::probeJPEG()
{
    // The walk starts behind the two-byte start marker and goes from segment to segment.
    uint64_t offset = 2;
    while (offset + 4 <= FSize) {
        uint8_t marker[2];
        if (!readAt(offset, marker, 2))
            return false;
        if (marker[0] != 0xFF)
            return false;
        if (marker[1] == 0xFF) { // fill byte
            offset += 1;
            continue;
        }
        // These markers stand alone without a length field, so reading one would take unrelated
        // bytes as a length.
        if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {
            offset += 2;
            continue;
        }
        if (marker[1] == 0xDA || marker[1] == 0xD9)
            return false; // scan or end before any frame header
        uint8_t lengthBytes[2];
        if (!readAt(offset + 2, lengthBytes, 2))
            return false;
        const uint16_t length = be16(lengthBytes);
        // The length includes its own two bytes, so a smaller value cannot be valid.
        if (length < 2)
            return false;
        // C4, C8 and CC lie within the range of the frame headers but mark other segments.
        const bool frameHeader = marker[1] >= 0xC0 && marker[1] <= 0xCF && marker[1] != 0xC4
            && marker[1] != 0xC8 && marker[1] != 0xCC;
        if (frameHeader) {
            uint8_t frame[5];
            // Seven bytes are the length field and the five read here: one byte of sample
            // precision, then the height before the width.
            if (length < 7 || !readAt(offset + 4, frame, sizeof frame))
                return false;
            FHeight = be16(frame + 1);
            FWidth = be16(frame + 3);
            return true;
        }
        offset += 2 + uint64_t(length);
    }
    return false;
}

bool ImageHeaderProbe::probeTIFF()
{
    uint8_t header[8];
    if (!readAt(0, header, sizeof header))
        return false;
    // The first letter sets the byte order for every later number, so all fields go through u16
    // and u32.
    const bool little = header[0] == 'I';
    auto u16 = [little](const uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const uint8_t* p) { return little ? le32(p) : be32(p); };
    const uint64_t directory = u32(header + 4);
    uint8_t countBytes[2];
    if (!readAt(directory, countBytes, 2))
        return false;
    const uint16_t count = u16(countBytes);
    bool haveWidth = false;
    bool haveHeight = false;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t entry[12];
        // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts
        // at 22.
        if (!readAt(directory + 2 + uint64_t(i) * 12, entry, sizeof entry))
            return false;
        const uint16_t tag = u16(entry);
        const uint16_t type = u16(entry + 2);
        uint32_t value = 0;
        // Type 3 is a 16-bit value in the first two bytes of the value field, type 4 a 32-bit one
        // filling it. Reading a 16-bit value as 32 bits would go wrong in big-endian files.
        if (type == 3)
            value = u16(entry + 8);
        else if (type == 4)
            value = u32(entry + 8);
        else
            continue;
        if (tag == 256) {
            FWidth = value;
            haveWidth = true;
        } else if (tag == 257) {
            FHeight = value;
            haveHeight = true;
        }
    }
    // Both tags must have appeared, since a missing one would leave its side at 0.
    return haveWidth && haveHeight;
}
