// Identification of bitmaps, PCX, PNG, GIF and Photoshop pictures: the ImageMagick fixtures
// against identify's answers, and the header rules on pictures built in memory.
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeBitmap.h"
#include "fileinf/src/FileTypeGIF.h"
#include "fileinf/src/FileTypePCX.h"
#include "fileinf/src/FileTypePNG.h"
#include "fileinf/src/FileTypePhotoshop.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/PictureSamples.h"

#include "foundation/src/Utils/DataAccessError.h"

#include <gtest/gtest.h>

#include <string>

using namespace FileInf;
using namespace PictureSamples;

namespace {

// Declining means identify() returned false, which leaves the file to the next handler. Throwing
// means the handler had begun to accept the data and then read past its end.
enum EOutcome { oAccepted, oDeclined, oThrew };

// Holds the FileInfo that the handler writes into, so it must outlive the handler; runHandler
// returns both together.
struct Identified {
    EOutcome FOutcome = oDeclined;
    FileInfo FInfo;
};

/// Runs the handler alone over a view that ends exactly where the bytes do.
template <class Handler> Identified runHandler(const Bytes& bytes)
{
    FileInfTest::MemoryView view(bytes);
    Identified result;
    // The handler fills result.FInfo directly. Only DataAccessError becomes an outcome; any other
    // exception leaves this function and fails the test.
    Handler handler(view, bytes.size(), result.FInfo);
    try {
        result.FOutcome = handler.identify() ? oAccepted : oDeclined;
    } catch (const Utils::DataAccessError&) {
        result.FOutcome = oThrew;
    }
    return result;
}

// The length must not exceed the size of the bytes, because the end iterator is not checked.
Bytes head(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

/// A bitmap file header and the start of an information header of the given size.
Bytes bitmap(const char* head, uint32_t headerSize, const Bytes& header)
{
    // The file header takes 14 bytes, with the two reserved 16-bit fields at 6 and 8, and the
    // header size follows at 14. The header argument therefore starts behind its own size field,
    // at 18.
    Bytes bytes = text(head) + le32(0) + le32(0) + le32(14 + headerSize) + le32(headerSize) + header;
    // Pads with zeros up to the stated header size, so a 124-byte header needs only its first 40
    // bytes spelt out. Taking the maximum keeps a stated size of 0 from cutting off bytes already
    // written.
    bytes.resize(std::max<size_t>(bytes.size(), 14 + headerSize), 0);
    return bytes;
}

// Gives 36 bytes, which with the size field written by bitmap() make the 40-byte header. A
// negative height keeps its two's complement bit pattern through the cast.
Bytes infoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t hppm, uint32_t vppm)
{
    return le32(uint32_t(width)) + le32(uint32_t(height)) + le16(1) + le16(bits) + le32(0) + le32(0)
        + le32(hppm) + le32(vppm) + le32(0) + le32(0);
}

// The corners are inclusive: a picture 640 pixels wide runs from 0 to 639. The plane count sits
// apart from the other fields, at offset 65 of the 128-byte header.
Bytes pcx(uint8_t bitsPerPlane, uint8_t planes, uint16_t minX, uint16_t minY, uint16_t maxX, uint16_t maxY)
{
    Bytes bytes = Bytes { 0x0A, 5, 1, bitsPerPlane } + le16(minX) + le16(minY) + le16(maxX) + le16(maxY);
    bytes.resize(128, 0);
    bytes[65] = planes;
    return bytes;
}

/// A Photoshop header with empty colour, resource and layer sections unless given.
Bytes photoshop(uint16_t channels, uint32_t height, uint32_t width, uint16_t depth, uint16_t compression,
    uint32_t colourDataLength = 0)
{
    // Height comes before width in this format. No pixel data is written: the handler works out
    // where the picture would end from the fields, so 40 bytes can stand for a picture of many
    // megabytes.
    return text("8BPS") + be16(1) + Bytes(6, 0) + be16(channels) + be32(height) + be32(width) + be16(depth)
        + be16(3) + be32(colourDataLength) + Bytes(colourDataLength, 0) + be32(0) + be32(0)
        + be16(compression);
}

} // namespace

// Every fixture through the probe list, as the scan thread identifies a finished work file.
TEST(RasterImageHandlersTest, FixturesEqualIdentify)
{
    const auto rows = tableRows("pictures_expected.txt");
    // A fixed row count keeps a truncated or empty table from passing with nothing checked.
    ASSERT_EQ(rows.size(), 19u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        // The columns are name, type, width, height, bits per pixel, horizontal and vertical
        // resolution, and file size.
        ASSERT_EQ(row.size(), 8u);
        const Bytes file = readSample(row[0]);
        ASSERT_EQ(std::to_string(file.size()), row[7]);
        const std::unique_ptr<FileInfo> info = identifyBuffer(file.data(), file.size());
        EXPECT_EQ(info->valueText(ieFileSize), row[7]);
        // A file that no handler takes still reports its size, but no type or width.
        if (row[1] == "declined") {
            EXPECT_EQ(info->fileType(), ftUnknown);
            EXPECT_FALSE(info->isPresent(ieWidth));
            continue;
        }
        EXPECT_STREQ(fileTypeName(info->fileType()), row[1].c_str());
        EXPECT_EQ(info->valueText(ieWidth), row[2]);
        EXPECT_EQ(info->valueText(ieHeight), row[3]);
        EXPECT_EQ(info->valueText(ieResolution), row[2] + "x" + row[3]);
        EXPECT_EQ(info->valueText(ieBitsPerPixel), row[4]);
        // A dash stands for a picture without a resolution; both elements must then be absent.
        const bool resolution = row[5] != "-";
        EXPECT_EQ(info->isPresent(ieHorizontalPixelsPerMeter), resolution);
        EXPECT_EQ(info->isPresent(ieVerticalPixelsPerMeter), resolution);
        if (resolution) {
            EXPECT_EQ(info->valueText(ieHorizontalPixelsPerMeter), row[5]);
            EXPECT_EQ(info->valueText(ieVerticalPixelsPerMeter), row[6]);
        }
        // Of the types in the table, these two store their numbers with the high byte first, and
        // the info has to say so.
        const bool msb = row[1] == "PNG" || row[1] == "PSD";
        EXPECT_EQ(info->byteOrder(), msb ? boMSB : boLSB);
    }
}

TEST(RasterImageHandlersTest, BitmapHeaders)
{
    // The type and the numbers matter only for accepted cases; the others stop after the outcome.
    struct Case {
        const char* what;
        Bytes bytes;
        EOutcome outcome;
        EFileType type = ftNone;
        uint32_t width = 0, height = 0, bits = 0;
    };
    // The core header has 16-bit fields and no resolution: 4 + 8 = 12 bytes.
    const Bytes core = le16(320) + le16(200) + le16(1) + le16(4);
    // An unsupported header size or a set reserved field declines, while a supported header that
    // is cut short throws. Lengths 53 and 137 are one byte less than 14 + 40 and 14 + 124; the
    // second shows that the whole stated header must be there, not just its first 40 bytes. The
    // height INT32_MIN has no positive counterpart in 32 signed bits, so its magnitude has to come
    // out as unsigned 0x80000000.
    const Case cases[] = {
        { "core header", bitmap("BM", 12, core), oAccepted, ftBMP, 320, 200, 4 },
        { "BR with an information header", bitmap("BR", 40, infoHeader(64, 48, 24, 0, 0)), oAccepted,
            ftBMPRaw, 64, 48, 24 },
        { "top-down rows", bitmap("BM", 40, infoHeader(640, -480, 8, 0, 0)), oAccepted, ftBMP, 640, 480, 8 },
        { "most negative height", bitmap("BM", 40, infoHeader(2, INT32_MIN, 1, 0, 0)), oAccepted, ftBMP, 2,
            0x80000000u, 1 },
        // The colour-mask and version 4 and 5 headers begin like the 40-byte one.
        { "52-byte header", bitmap("BM", 52, infoHeader(64, 48, 16, 0, 0)), oAccepted, ftBMP, 64, 48, 16 },
        { "56-byte header", bitmap("BM", 56, infoHeader(64, 48, 32, 0, 0)), oAccepted, ftBMP, 64, 48, 32 },
        { "version 4 header", bitmap("BM", 108, infoHeader(64, 48, 24, 0, 0)), oAccepted, ftBMP, 64, 48, 24 },
        { "version 5 header", bitmap("BM", 124, infoHeader(64, -48, 32, 0, 0)), oAccepted, ftBMP, 64, 48,
            32 },
        { "version 5 header cut short", head(bitmap("BM", 124, infoHeader(64, 48, 32, 0, 0)), 137), oThrew },
        { "OS/2 2.x header", bitmap("BM", 64, infoHeader(64, 48, 24, 0, 0)), oDeclined },
        { "header size 0", bitmap("BM", 0, {}), oDeclined },
        { "first reserved field set", withLE16(bitmap("BM", 40, infoHeader(64, 48, 24, 0, 0)), 6, 1),
            oDeclined },
        { "second reserved field set", withLE16(bitmap("BM", 40, infoHeader(64, 48, 24, 0, 0)), 8, 1),
            oDeclined },
        { "information header cut short", head(bitmap("BM", 40, infoHeader(64, 48, 24, 0, 0)), 53), oThrew },
        { "file header only", head(bitmap("BM", 12, core), 14), oThrew },
    };
    // A file with a core header has 26 bytes and the smallest one with an information header 14 +
    // 40 = 54, which is how the last check tells them apart. The resolutions here are all 0 and
    // must still count as present.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Identified result = runHandler<FileTypeBitmap>(c.bytes);
        ASSERT_EQ(result.FOutcome, c.outcome);
        if (c.outcome != oAccepted)
            continue;
        EXPECT_EQ(result.FInfo.fileType(), c.type);
        EXPECT_EQ(result.FInfo.width(), c.width);
        EXPECT_EQ(result.FInfo.height(), c.height);
        EXPECT_EQ(result.FInfo.bitsPerPixel(), c.bits);
        EXPECT_EQ(result.FInfo.byteOrder(), boLSB);
        // Only the information header has a resolution.
        EXPECT_EQ(result.FInfo.isPresent(ieHorizontalPixelsPerMeter), c.bytes.size() >= 54);
    }

    // The two values differ, so swapping the axes would show.
    const Identified withResolution
        = runHandler<FileTypeBitmap>(bitmap("BM", 40, infoHeader(8, 8, 24, 3780, 2835)));
    EXPECT_EQ(withResolution.FInfo.horizontalPixelsPerMeter(), 3780u);
    EXPECT_EQ(withResolution.FInfo.verticalPixelsPerMeter(), 2835u);
}

TEST(RasterImageHandlersTest, PCXHeaders)
{
    struct Case {
        uint8_t bitsPerPlane, planes;
        bool accepted;
        uint32_t bits = 0;
    };
    // Bits per pixel are bits per plane times planes, 8 * 3 = 24 or 1 * 4 = 4. The product alone
    // does not decide: 8 bits in 2 planes make 16 and are declined, as are 3 or 16 bits in one
    // plane and a plane count of 0.
    const Case cases[] = {
        { 8, 3, true, 24 },
        { 1, 1, true, 1 },
        { 8, 4, true, 32 },
        { 4, 1, true, 4 },
        { 1, 4, true, 4 },
        { 2, 1, true, 2 },
        { 3, 1, false },
        { 16, 1, false },
        { 8, 2, false },
        { 8, 0, false },
    };
    for (const Case& c : cases) {
        // std::to_string promotes the uint8_t values to int, so the trace shows numbers and not
        // characters.
        SCOPED_TRACE(std::to_string(c.bitsPerPlane) + " bits in " + std::to_string(c.planes) + " planes");
        const Identified result = runHandler<FileTypePCX>(pcx(c.bitsPerPlane, c.planes, 0, 0, 639, 479));
        ASSERT_EQ(result.FOutcome, c.accepted ? oAccepted : oDeclined);
        if (!c.accepted)
            continue;
        EXPECT_EQ(result.FInfo.fileType(), ftPCX);
        EXPECT_EQ(result.FInfo.byteOrder(), boLSB);
        EXPECT_EQ(result.FInfo.bitsPerPixel(), c.bits);
        EXPECT_EQ(result.FInfo.valueText(ieResolution), "640x480");
    }

    // With a corner away from the origin the size is maximum - minimum + 1: 199 - 100 + 1 = 100
    // and 149 - 50 + 1 = 100.
    const Identified offset = runHandler<FileTypePCX>(pcx(8, 1, 100, 50, 199, 149));
    EXPECT_EQ(offset.FInfo.width(), 100u);
    EXPECT_EQ(offset.FInfo.height(), 100u);
    // Unsigned arithmetic: a maximum below the minimum wraps, as the fields do not forbid it.
    const Identified reversed = runHandler<FileTypePCX>(pcx(8, 1, 10, 0, 9, 0));
    // 9 - 10 + 1 comes back to 0, so the picture is accepted with width 0.
    EXPECT_EQ(reversed.FInfo.width(), 0u);
    const Bytes header = pcx(8, 3, 0, 0, 9, 9);
    // The full 128 bytes are required, although the last field set here is at 65.
    EXPECT_EQ(runHandler<FileTypePCX>(head(header, 127)).FOutcome, oThrew);
}

TEST(RasterImageHandlersTest, PNGNeedsIHDRFirst)
{
    const Bytes png = readSample("png_rgb8_64x48.png");
    // Makes sure the sample is long enough for the overwrite at 12 and the cut at 28 below.
    ASSERT_GT(png.size(), 40u);
    const Identified good = runHandler<FileTypePNG>(png);
    ASSERT_EQ(good.FOutcome, oAccepted);
    EXPECT_EQ(good.FInfo.byteOrder(), boMSB);

    Bytes other = png;
    // The 8-byte signature and the 4-byte chunk length come first, so the first chunk's type is at
    // 12.
    std::copy_n("tEXt", 4, other.begin() + 12);
    EXPECT_EQ(runHandler<FileTypePNG>(other).FOutcome, oDeclined);
    // Through the probe list the next handlers get the file, and none takes it.
    EXPECT_EQ(identifyBuffer(other.data(), other.size())->fileType(), ftUnknown);

    // The IHDR data ends at 8 + 4 + 4 + 13 = 29, so this cut takes its last byte.
    EXPECT_EQ(runHandler<FileTypePNG>(head(png, 28)).FOutcome, oThrew);
}

TEST(RasterImageHandlersTest, GIFNeedsItsScreenDescriptor)
{
    // The signature and screen descriptor take 6 + 7 = 13 bytes. In 0xF7 both three-bit size
    // fields hold 7, which the format reads as 8 bits, and three colours of 8 bits give the 24
    // expected below.
    const Bytes gif = text("GIF89a") + le16(300) + le16(200) + Bytes { 0xF7, 0, 0 };
    const Identified good = runHandler<FileTypeGIF>(gif);
    ASSERT_EQ(good.FOutcome, oAccepted);
    EXPECT_EQ(good.FInfo.fileType(), ftGIF);
    EXPECT_EQ(good.FInfo.valueText(ieResolution), "300x200");
    EXPECT_EQ(good.FInfo.bitsPerPixel(), 24u);

    // One byte less than the 13 required.
    EXPECT_EQ(runHandler<FileTypeGIF>(head(gif, 12)).FOutcome, oThrew);
}

// The handler computes where the image data would end and compares that position with known sizes,
// so each case picks its fields to land on such a size or to miss it.
TEST(RasterImageHandlersTest, PhotoshopImageEndTellsSinarPictures)
{
    struct Case {
        const char* what;
        Bytes bytes;
        EOutcome outcome;
        EFileType type = ftNone;
    };
    // 26 + 3 lengths + compression = 40; raw 3 x 2048 x 2048 bytes end at 12582952.
    const Bytes square = photoshop(3, 2048, 2048, 8, 0);
    // 28 bytes of colour data move the end to 12582980, a Sinar size; so do the other two.
    const Bytes sinar = photoshop(3, 2048, 2048, 8, 0, 28);
    // One 16-bit channel of 4080 x 4080 pixels: 33292800 bytes behind 68 bytes of header.
    const Bytes sinar16 = photoshop(1, 4080, 4080, 16, 0, 28);
    // Run-length data whose byte counts add up to a Sinar end.
    Bytes rle = photoshop(1, 200, 100, 8, 1);
    {
        // Behind the 40 header bytes come 200 two-byte counts, one per row of the single channel,
        // which leaves 12582980 - 40 - 400 = 12582540 bytes to share out. The first 191 rows take
        // 65535 each, the next takes the remaining 65355 and the last eight get 0.
        uint64_t left = 12582980 - rle.size() - 2 * 200;
        for (int row = 0; row < 200; ++row) {
            const uint16_t count = uint16_t(std::min<uint64_t>(left, 65535));
            rle = rle + be16(count);
            left -= count;
        }
        // Proves that 200 counts were enough to hold the sum; otherwise the case would test a
        // different end.
        ASSERT_EQ(left, 0u);
    }
    Bytes rleOther = rle;
    // The last count was 0 and becomes 1, moving the end to 12582981, which matches no known size.
    rleOther.back() ^= 1;
    // Compression 2 has no computed end, so fields that give ftCS1 as raw data stay ftPSD. The
    // largest fields multiply to far more than 64 bits hold and must neither wrap nor throw. For 3
    // channels of 100 rows the count table needs 600 bytes, and 598 are given.
    const Case cases[] = {
        { "raw, empty sections", square, oAccepted, ftPSD },
        { "raw, Sinar size", sinar, oAccepted, ftCS1 },
        { "raw 16-bit, Sinar size", sinar16, oAccepted, ftCS1 },
        { "run-length, Sinar size", rle, oAccepted, ftCS1 },
        { "run-length, one byte off", rleOther, oAccepted, ftPSD },
        { "other compression", photoshop(3, 2048, 2048, 8, 2, 28), oAccepted, ftPSD },
        { "largest fields do not wrap", photoshop(65535, UINT32_MAX, UINT32_MAX, 65535, 0), oAccepted,
            ftPSD },
        { "byte counts past the end", photoshop(3, 100, 100, 8, 1) + Bytes(598, 0), oThrew },
        { "byte count table larger than any file", photoshop(65535, UINT32_MAX, 1, 8, 1), oThrew },
        { "no compression field", head(square, square.size() - 1), oThrew },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Identified result = runHandler<FileTypePhotoshop>(c.bytes);
        ASSERT_EQ(result.FOutcome, c.outcome);
        if (c.outcome != oAccepted)
            continue;
        EXPECT_EQ(result.FInfo.fileType(), c.type);
        // The brand goes with the recognised size only; an ordinary picture must not have one.
        EXPECT_EQ(result.FInfo.isPresent(ieDeviceBrand), c.type == ftCS1);
        EXPECT_EQ(result.FInfo.byteOrder(), boMSB);
    }
    const Identified sinarInfo = runHandler<FileTypePhotoshop>(sinar);
    EXPECT_EQ(sinarInfo.FInfo.deviceBrand(), "Sinar");
    EXPECT_TRUE(sinarInfo.FInfo.isPresent(ieDeviceName));
    EXPECT_EQ(sinarInfo.FInfo.valueText(ieResolution), "2048x2048");
    // Depth is channels times bits per channel: 3 * 8 = 24 here, and 1 * 16 = 16 for the
    // one-channel picture.
    EXPECT_EQ(sinarInfo.FInfo.bitsPerPixel(), 24u);
    EXPECT_EQ(runHandler<FileTypePhotoshop>(sinar16).FInfo.bitsPerPixel(), 16u);
}
