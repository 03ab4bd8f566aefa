// The picture recognizers (BMP, GIF, PSD, PNG, PCX, ICO/CUR, PSP, WMF/EMF) over files made by
// ImageMagick, icotool, pstoedit and the fixture scripts, and over headers built for the cases
// the real files do not show: what each finds, where each walk stops, and what it declines.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerBitmap.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerGraphicsInterchangeFormat.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerIconCursor.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPaintShopPro.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPhotoShopData.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPortableNetworkGraphics.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerWindowsMetaFile.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerZSoftPCX.h"

#include "contentrecognition/tests/RecognizerRun.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace RecognizerRun;

namespace {

// TEST_DATA_DIR is this test's own data directory; going up three levels from it leads to the
// fileinf data. The trailing slash matters, because file names are appended to this string as they
// are.
const std::string FileInfData = std::string(TEST_DATA_DIR) + "/../../../fileinf/tests/data/";

// Reads a file from the fileinf data, while sample() serves the files whose FromFileInf is false.
Bytes fileinfSample(const std::string& name) { return ScanFakes::ImageBuilder::readFile(FileInfData + name); }

// One file made by a real tool, with the recognizer to run on it and the outcome it must give.
struct RealFile {
    std::string Name;
    // Chooses the directory the name is looked up in: true reads through fileinfSample, false
    // through sample.
    bool FromFileInf;
    Factory Create;
    // Type and size in bytes, or std::nullopt where the recognizer must decline the file.
    Found Expected;
};

/// A BMP file header and a 40-byte information header.
Bytes bitmap(uint32_t fileSize, uint32_t dataOffset, int32_t width, int32_t height, uint16_t bitCount = 24,
    uint32_t compression = 0, uint32_t infoSize = 40, const std::string& magic = "BM")
{
    // The fields add up to 40 bytes: size, width, height, one plane, bit count, compression and 20
    // bytes for the rest. A negative height passes through the cast as its two's complement, which
    // is how a top-down bitmap is stored.
    Bytes info = le32(infoSize) + le32(uint32_t(width)) + le32(uint32_t(height)) + le16(1) + le16(bitCount)
        + le32(compression) + fill(20);
    // Headers longer than 40 bytes are extended with zeros, so their masks and profile fields
    // start out empty. A size below 40 would change the size field but not shorten the header.
    info.resize(std::max<size_t>(infoSize, 40), 0);
    // The file header takes 14 bytes, so a 40-byte information header ends at 54 and a 124-byte
    // one at 138. No pixels are appended: a size expected from such a bitmap has to come from the
    // header's arithmetic.
    return text(magic) + le32(fileSize) + le32(0) + le32(dataOffset) + info;
}

/// A 10 × 10 bitmap of 24 bits with a version 5 header (pixels from 138 to 458) whose embedded
/// colour profile lies at `profileAt`, its header signature being `signature`.
Bytes profiled(uint32_t profileAt, uint32_t profileSize, const std::string& signature)
{
    // The pixels span 10 rows of 30 bytes, each padded to 32, so they end at 138 + 320 = 458.
    // Offset 56 of the version 5 header holds the colour space type, set here to the value for an
    // embedded profile.
    Bytes bytes = patch(bitmap(0, 138, 10, 10, 24, 0, 124), 14 + 56, le32(0x4D424544));
    // The header counts the profile's offset from its own start, not from the start of the file,
    // hence the 14 taken off: a profile at 458 is stored as 444. Its size follows directly.
    bytes = patch(bytes, 14 + 112, le32(profileAt - 14) + le32(profileSize));
    // Keeps the whole pixel area present even when the profile ends earlier: a profile of 200
    // bytes at 138 ends at 338, yet the data still reaches 458. At 458 the same profile makes the
    // data 658 bytes long.
    bytes.resize(std::max<size_t>(458, profileAt + profileSize), 0x3C);
    // A colour profile starts with its own size in big-endian order and carries its signature at
    // offset 36, which is 4 + 32. A profile placed at 138 overwrites part of the pixels.
    return patch(bytes, profileAt, be32(profileSize) + fill(32) + text(signature));
}

/// A GIF89a screen of 4 × 4 pixels with a global colour table of two colours, then the blocks.
Bytes gif(const Bytes& blocks)
{
    // The flag byte 0x80 announces a global table of the smallest size, two colours of three
    // bytes. Signature, screen descriptor and table take 6 + 7 + 6 = 19 bytes, so the blocks begin
    // at offset 19, the first term of the expected GIF sizes.
    return text("GIF89a") + le16(4) + le16(4) + Bytes { 0x80, 0, 0 } + fill(6, 0x11) + blocks;
}

/// An image descriptor with a local colour table of four colours and two data sub-blocks.
const Bytes GifImage = Bytes { 0x2C } + le16(0) + le16(0) + le16(4) + le16(4) + Bytes { 0x81, 2 }
    + fill(12, 0x22) + Bytes { 3, 1, 2, 3, 1, 9, 0 };
// Introducer, label, one sub-block of five bytes with its length byte, and the zero length that
// ends the chain: 9 bytes in all.
const Bytes GifComment = Bytes { 0x21, 0xFE, 5 } + text("hello") + Bytes { 0 };

/// A Photoshop header with empty sections.
Bytes psd(uint16_t channels, uint32_t height, uint32_t width, uint16_t depth, uint16_t compression)
{
    // The fixed header has 26 bytes, the three empty sections add a four-byte length each, and the
    // compression code ends the whole at 40. Raw pixel data would start there: 3 channels of 30 ×
    // 40 pixels at 8 bits give 3600 bytes, hence 40 + 3600. The largest field values multiply to
    // more than 64 bits can hold, so that case also covers a product that must not wrap round to a
    // plausible size.
    return text("8BPS") + be16(1) + fill(6) + be16(channels) + be32(height) + be32(width) + be16(depth)
        + be16(3) + be32(0) + be32(0) + be32(0) + be16(compression);
}

// The length field counts only the data, so a chunk takes 12 bytes more than `length`. In the IEND
// case, 8 bytes of signature, 25 of IHDR and 12 + 955 of tEXt put IEND at 1000, and the file ends
// at 1012.
Bytes pngChunk(const std::string& type, size_t length)
{
    // The checksum is a fixed value, not one computed from the chunk. Pictures built this way are
    // expected to be found, so these tests rely on a walk that does not verify checksums.
    return be32(uint32_t(length)) + text(type) + fill(length, 0x44) + be32(0x12345678);
}
// Eight bytes; the first chunk follows at offset 8.
const Bytes PngSignature { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };

/// A PCX header of one line of `bytesPerLine` bytes per plane.
Bytes pcx(uint8_t version, uint8_t encoding, uint8_t bits, uint8_t planes, uint16_t bytesPerLine,
    uint16_t lines = 1)
{
    Bytes header
        = Bytes { 0x0A, version, encoding, bits } + le16(0) + le16(0) + le16(7) + le16(uint16_t(lines - 1));
    // Only 12 bytes exist at this point, so patch also has to lengthen the header, up to offset
    // 68: the plane count sits at 65 and the bytes per line at 66. The resize then completes the
    // fixed 128 bytes, behind which the encoded data starts.
    header = patch(header, 65, Bytes { planes } + le16(bytesPerLine));
    header.resize(128, 0);
    return header;
}

} // namespace

// Runs each file twice, once with foreign bytes behind it and once ending exactly with the data,
// and expects the same outcome both times. The first run catches a walk that goes too far, the
// second one that needs bytes beyond the file's end.
TEST(ContentRecognizersPictureTest, RealFilesEndWhereTheToolsEndedThem)
{
    // Sizes are the files' lengths from pictures_expected.txt, icons_expected.txt,
    // psp_expected.txt and picture_scan_samples.txt; a PaintShop Pro picture ends at its block of
    // length 0, ahead of the bytes behind it.
    const auto bmp = &ContentRecognizerBitmap::create;
    const auto gifs = &ContentRecognizerGraphicsInterchangeFormat::create;
    const auto psds = &ContentRecognizerPhotoShopData::create;
    const auto png = &ContentRecognizerPortableNetworkGraphics::create;
    const auto pcxs = &ContentRecognizerZSoftPCX::create;
    const auto ico = &ContentRecognizerIconCursor::create;
    const auto psp = &ContentRecognizerPaintShopPro::create;
    const auto wmf = &ContentRecognizerWindowsMetaFile::create;
    // The bitmap sizes can be checked by hand. The 64 × 48 picture with a 40-byte header takes 54
    // + 192 × 48 = 9270 bytes, the core-header one 26 + 144 × 32 = 4634, and the 32-bit one with a
    // version 5 header 138 + 128 × 24 = 3210.
    const std::vector<RealFile> files {
        { "bmp3_rgb_64x48.bmp", true, bmp, Outcome { FileInf::ftBMP, 9270 } },
        { "bmp3_pal8_32x24.bmp", true, bmp, std::nullopt }, // run-length (RLE8) pixel data
        { "bmp2_core_48x32.bmp", true, bmp, Outcome { FileInf::ftBMP, 4634 } },
        { "bmp5_rgba_32x24.bmp", true, bmp, Outcome { FileInf::ftBMP, 3210 } }, // 32 bits in bit fields
        { "bmp5_rgb_64x48.bmp", true, bmp, Outcome { FileInf::ftBMP, 9354 } },
        { "bmp5_rgb565_40x30.bmp", true, bmp, Outcome { FileInf::ftBMP, 2538 } },
        { "bmp5_icc_32x24.bmp", true, bmp, Outcome { FileInf::ftBMP, 5018 } }, // profile after the pixels
        { "gimp_rgba_40x30.bmp", true, bmp, Outcome { FileInf::ftBMP, 4870 } },
        { "gimp_rgb565_40x30.bmp", true, bmp, Outcome { FileInf::ftBMP, 2470 } },
        { "bmp3_topdown_64x48.bmp", false, bmp, Outcome { FileInf::ftBMP, 9270 } },
        { "gif89_64x48.gif", true, gifs, Outcome { FileInf::ftGIF, 804 } },
        { "gif87_30x20.gif", true, gifs, Outcome { FileInf::ftGIF, 269 } },
        { "psd_raw_40x30.psd", true, psds, Outcome { FileInf::ftPSD, 7348 } },
        { "psd_rle_40x30.psd", true, psds, Outcome { FileInf::ftPSD, 1048 } },
        { "png_rgb8_64x48.png", true, png, Outcome { FileInf::ftPNG, 177 } },
        { "png_rgb16_32x24.png", true, png, Outcome { FileInf::ftPNG, 134 } },
        { "png_pal_32x24.png", true, png, Outcome { FileInf::ftPNG, 205 } },
        { "png_gray1_33x17.png", true, png, Outcome { FileInf::ftPNG, 112 } },
        { "pcx_rgb_40x30.pcx", true, pcxs, Outcome { FileInf::ftPCX, 308 } },
        { "pcx_pal8_40x30.pcx", true, pcxs, Outcome { FileInf::ftPCX, 957 } },
        { "pcx_rgb_96x64.pcx", false, pcxs, Outcome { FileInf::ftPCX, 896 } },
        { "ico_16_32_48.ico", true, ico, Outcome { FileInf::ftICO, 6318 } },
        { "ico_16_png256.ico", true, ico, Outcome { FileInf::ftICO, 1195 } },
        { "im_ico_16_48.ico", true, ico, Outcome { FileInf::ftICO, 10806 } },
        { "cur_32_hotspot.cur", true, ico, Outcome { FileInf::ftCUR, 2238 } },
        { "psp_v5_full.pspimage", true, psp, Outcome { FileInf::ftPSP, 288 } },
        { "psp_v5_zero_block.pspimage", true, psp, Outcome { FileInf::ftPSP, 174 } },
        { "psp_v3_long_headers.psp", true, psp, Outcome { FileInf::ftPSP, 225 } },
        { "psp_v5_palette.pspimage", false, psp, Outcome { FileInf::ftPSP, 1217 } },
        { "wmf_placeable_1440.wmf", true, wmf, Outcome { FileInf::ftWMF, 60 } },
        { "wmf_placeable_1000.wmf", true, wmf, Outcome { FileInf::ftWMF, 60 } },
        { "wmf_placeable_polyline.wmf", false, wmf, Outcome { FileInf::ftWMF, 214 } },
        // Enhanced metafiles come out as metafiles; identification tells them apart later.
        { "emf_header88_100x50.emf", true, wmf, Outcome { FileInf::ftWMF, 132 } },
        { "emf_pstoedit.emf", true, wmf, Outcome { FileInf::ftWMF, 460 } },
    };
    for (const RealFile& file : files) {
        SCOPED_TRACE(file.Name);
        // Both runs below use these same bytes; the concatenation makes a new array and leaves
        // them without a tail.
        const Bytes bytes = file.FromFileInf ? fileinfSample(file.Name) : sample(file.Name);
        // Followed by foreign bytes, the walk stops by the structure alone.
        EXPECT_EQ(recognize(file.Create, bytes + fill(1500, 0x5A)), file.Expected);
        // At the very end of the data (a view of one-byte blocks), the file is still whole.
        TestViews::MemoryDataView atEnd(bytes, 1, 1 << 20);
        EXPECT_EQ(recognize(file.Create, atEnd), file.Expected);
    }
}

// Each row changes a header field or a block so that one rule decides the outcome. Many rows
// supply much less data than the size they expect: the 100 × 10 bitmap has 54 bytes, plus the 64
// the loop appends, yet must come out as 3054.
TEST(ContentRecognizersPictureTest, HeaderRulesDecideAndSize)
{
    const auto bmp = &ContentRecognizerBitmap::create;
    const auto gifs = &ContentRecognizerGraphicsInterchangeFormat::create;
    const auto psds = &ContentRecognizerPhotoShopData::create;
    const auto png = &ContentRecognizerPortableNetworkGraphics::create;
    const auto pcxs = &ContentRecognizerZSoftPCX::create;
    const auto psp = &ContentRecognizerPaintShopPro::create;
    const auto wmf = &ContentRecognizerWindowsMetaFile::create;
    // Two channels of three rows need six row lengths of two bytes each, 12 bytes in all. The
    // lengths add up to 210, so the picture ends at 40 + 12 + 210 = 262, although the packed rows
    // themselves are not supplied.
    const Bytes rle = psd(2, 3, 8, 8, 1) + be16(10) + be16(20) + be16(30) + be16(40) + be16(50) + be16(60);
    // In 0xC8 the two top bits mark a run and the low six give its length, 8, so 0x77 fills the
    // single line. The picture data therefore ends at 128 + 2 = 130, where a palette marker 0x0C
    // may follow with 768 bytes of colours.
    const Bytes pal8 = pcx(5, 1, 8, 1, 8) + Bytes { 0xC8, 0x77 }; // one run of the line's 8 bytes
    const Bytes profiledWhole = profiled(458, 200, "acsp");
    // The header still announces 200 bytes of profile at 458, but only the loop's 64 filler bytes
    // follow there. The size must then fall back to the end of the pixels.
    const Bytes profiledCut(profiledWhole.begin(), profiledWhole.begin() + 458);
    struct Case {
        const char* Name;
        Factory Create;
        Bytes Data;
        Found Expected;
    };
    // Expected sizes are written as sums, so that each part can be traced. Bitmap rows round up to
    // four bytes: 33 pixels of 1 bit need 5 bytes, stored as 8, and two rows behind offset 62 end
    // at 78. At 24 bits, 100 pixels fill 300 bytes without padding, and at 16 bits 200. For the
    // PCX of three planes, the bytes 0x12 have their top bits clear and count singly, so 3 × 100
    // of them end at 428.
    const std::vector<Case> cases {
        { "bitmap 100x10, 24 bits: rows of 300 bytes", bmp, bitmap(0, 54, 100, 10),
            Outcome { FileInf::ftBMP, 3054 } },
        { "top-down bitmap: the same rows", bmp, bitmap(0, 54, 100, -10), Outcome { FileInf::ftBMP, 3054 } },
        { "header BR", bmp, bitmap(3054, 54, 100, 10, 24, 0, 40, "BR"), Outcome { FileInf::ftBMPRaw, 3054 } },
        { "1 bit: rows padded to 4 bytes", bmp, bitmap(0, 62, 33, 2, 1), Outcome { FileInf::ftBMP, 78 } },
        { "file size at the data offset", bmp, bitmap(100, 100, 100, 10), std::nullopt },
        { "file size 0 is not checked", bmp, bitmap(0, 100, 100, 10), Outcome { FileInf::ftBMP, 3100 } },
        // The colour-mask and version 4 and 5 headers begin like the 40-byte one.
        { "52-byte header, 16 bits in bit fields", bmp, bitmap(0, 66, 100, 10, 16, 3, 52),
            Outcome { FileInf::ftBMP, 66 + 2000 } },
        { "56-byte header, 32 bits in alpha bit fields", bmp, bitmap(0, 70, 100, 10, 32, 6, 56),
            Outcome { FileInf::ftBMP, 70 + 4000 } },
        { "version 4 information header", bmp, bitmap(0, 122, 100, 10, 24, 0, 108),
            Outcome { FileInf::ftBMP, 122 + 3000 } },
        { "version 5 information header", bmp, bitmap(0, 138, 100, -10, 24, 0, 124),
            Outcome { FileInf::ftBMP, 138 + 3000 } },
        { "32 bits per pixel", bmp, bitmap(0, 54, 100, 10, 32), Outcome { FileInf::ftBMP, 4054 } },
        { "32 bits, masks after a 40-byte header", bmp, bitmap(0, 66, 100, 10, 32, 3),
            Outcome { FileInf::ftBMP, 4066 } },
        { "version 5 with its profile after the pixels", bmp, profiled(458, 200, "acsp"),
            Outcome { FileInf::ftBMP, 458 + 200 } },
        { "version 5 with a profile that is no profile", bmp, profiled(458, 200, "xxxx"),
            Outcome { FileInf::ftBMP, 458 } },
        { "version 5 with its profile before the pixels", bmp, profiled(138, 200, "acsp"),
            Outcome { FileInf::ftBMP, 458 } },
        { "version 5 with a profile beyond the data", bmp, profiledCut, Outcome { FileInf::ftBMP, 458 } },
        { "run-length compression", bmp, bitmap(0, 54, 100, 10, 8, 1), std::nullopt },
        { "run-length compression in a version 5 header", bmp, bitmap(0, 138, 100, 10, 4, 2, 124),
            std::nullopt },
        { "bit fields of 8 bits", bmp, bitmap(0, 66, 100, 10, 8, 3), std::nullopt },
        { "JPEG pixels", bmp, bitmap(0, 138, 100, 10, 24, 4, 124), std::nullopt },
        { "PNG pixels", bmp, bitmap(0, 138, 100, 10, 24, 5, 124), std::nullopt },
        { "OS/2 2.x header", bmp, bitmap(0, 78, 100, 10, 24, 0, 64), std::nullopt },
        { "48 bits per pixel", bmp, bitmap(0, 54, 100, 10, 48), std::nullopt },
        { "core header of 32 bits", bmp,
            text("BM") + le32(0) + le32(0) + le32(26) + le32(12) + le16(100) + le16(10) + le16(1) + le16(32),
            std::nullopt },
        { "negative width", bmp, bitmap(0, 54, -100, 10), std::nullopt },
        { "reserved field set", bmp, patch(bitmap(0, 54, 100, 10), 6, le16(1)), std::nullopt },
        { "two planes", bmp, patch(bitmap(0, 54, 100, 10), 26, le16(2)), std::nullopt },
        { "core header", bmp,
            text("BM") + le32(0) + le32(0) + le32(26) + le32(12) + le16(100) + le16(10) + le16(1) + le16(24),
            Outcome { FileInf::ftBMP, 3026 } },

        { "GIF with comment, image and trailer", gifs, gif(GifComment + GifImage + Bytes { 0x3B }),
            Outcome { FileInf::ftGIF, 19 + 9 + 30 + 1 } },
        { "GIF with a one-byte block 01", gifs, gif(GifImage + Bytes { 0x01, 0x3B }),
            Outcome { FileInf::ftGIF, 19 + 30 + 2 } },
        { "GIF with a block byte 00", gifs, gif(GifImage + Bytes { 0x00, 0x3B }), std::nullopt },

        { "Photoshop ZIP compression", psds, psd(3, 30, 40, 8, 2) + fill(100), std::nullopt },
        { "Photoshop raw", psds, psd(3, 30, 40, 8, 0), Outcome { FileInf::ftPSD, 40 + 3600 } },
        { "Photoshop raw of a Sinar CS1 size", psds, psd(1, 1, 12582940, 8, 0),
            Outcome { FileInf::ftCS1, 12582980 } },
        { "Photoshop run-length", psds, rle, Outcome { FileInf::ftPSD, 40 + 12 + 210 } },
        { "Photoshop run-length rows beyond the maximum", psds, psd(60000, 60000, 1, 8, 1), std::nullopt },
        { "Photoshop raw beyond the maximum", psds, psd(65535, 0xFFFFFFFF, 0xFFFFFFFF, 65535, 0),
            std::nullopt },

        { "PNG with IEND at 1000", png,
            PngSignature + pngChunk("IHDR", 13) + pngChunk("tEXt", 1000 - 33 - 12) + pngChunk("IEND", 0),
            Outcome { FileInf::ftPNG, 1012 } },
        { "PNG with a digit in a chunk type", png,
            PngSignature + pngChunk("IHDR", 13) + pngChunk("tE5t", 4) + pngChunk("IEND", 0), std::nullopt },

        { "PCX version 1", pcxs, pcx(1, 1, 8, 1, 8) + Bytes { 0xC8, 0x77 }, std::nullopt },
        { "PCX encoding 0", pcxs, pcx(5, 0, 8, 1, 8) + Bytes { 0xC8, 0x77 }, std::nullopt },
        { "PCX encoding 2", pcxs, pcx(5, 2, 8, 1, 8) + Bytes { 0xC8, 0x77 }, std::nullopt },
        { "PCX of 2 planes", pcxs, pcx(5, 1, 8, 2, 8) + Bytes { 0xC8, 0x77 }, std::nullopt },
        { "PCX with its last line before its first", pcxs,
            patch(pcx(5, 1, 8, 1, 8), 6, le16(5)) + Bytes { 0xC8, 0x77 }, std::nullopt },
        { "256-colour PCX with its palette", pcxs, pal8 + Bytes { 0x0C } + fill(768, 0x31),
            Outcome { FileInf::ftPCX, 130 + 769 } },
        { "256-colour PCX without a palette", pcxs, pal8 + Bytes { 0x0D } + fill(768, 0x31),
            Outcome { FileInf::ftPCX, 130 } },
        { "16-colour PCX ignores a palette marker", pcxs, pcx(5, 1, 4, 1, 8) + Bytes { 0xC8, 0x77, 0x0C },
            Outcome { FileInf::ftPCX, 130 } },
        { "PCX of literal bytes over several windows", pcxs, pcx(5, 1, 8, 3, 100) + fill(300, 0x12),
            Outcome { FileInf::ftPCX, 428 } },

        { "not PaintShop Pro", psp, text("Paint Shop Pro Image File\n\x1a") + fill(600, 0x20), std::nullopt },
        { "enhanced metafile without its signature", wmf,
            Bytes { 1, 0, 0, 0, 0x58, 0, 0, 0 } + fill(200, 0x41), std::nullopt },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        // The filler makes sure that bytes follow the structure, so a size that is right only
        // because the data stops there would not pass unnoticed.
        EXPECT_EQ(recognize(test.Create, test.Data + fill(64, 0x5A)), test.Expected);
    }
}

// Every case must end with nothing found and without an exception; a read error would mean that
// the walk ran to the end of the data instead of stopping at its limit.
TEST(ContentRecognizersPictureTest, WalksStopAtTheTypesMaximum)
{
    // Structures that would run on over the rest of a device stop where no file the scan keeps
    // can end, rather than at the end of the data (which raises a read error here).
    struct Case {
        const char* Name;
        Factory Create;
        Bytes Data;
    };
    Bytes subBlocks; // an extension whose sub-blocks of 255 bytes never end
    // Each 0xFF is read as a length of 255, and the next length, 256 bytes on, is again 0xFF, so
    // no zero ever ends the chain. The 3 MiB have to stay longer than the GIF limit, or the walk
    // would meet the end of the data first.
    subBlocks.assign(3u << 20, 0xFF);
    // Four planes of 65535 bytes over 65535 lines announce about 17 GB of decoded data, so the
    // line count cannot end the walk before the limit does.
    Bytes runs = pcx(5, 1, 8, 4, 0xFFFF, 0xFFFF); // literal bytes up to 33 MiB and beyond
    // Each 0x12 is a literal, one byte of input for one of output. Growing the array to 34 MiB
    // keeps real data behind the 32 MiB limit.
    runs.resize(34u << 20, 0x12);
    // The PNG row needs no large array: its IDAT chunk starts at 33 and claims 512 MiB, so the
    // length field alone puts its end past the limit while only 600 bytes follow.
    const std::vector<Case> cases {
        { "GIF sub-blocks", &ContentRecognizerGraphicsInterchangeFormat::create,
            gif(Bytes { 0x21, 0xFE } + subBlocks) },
        { "PNG chunk beyond 512 MiB", &ContentRecognizerPortableNetworkGraphics::create,
            PngSignature + pngChunk("IHDR", 13) + be32(0x20000000) + text("IDAT") + fill(600) },
        { "PCX data beyond 32 MiB", &ContentRecognizerZSoftPCX::create, runs },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        TestViews::MemoryDataView view(test.Data, 512, 1 << 20);
        // The comparison sits inside the exception check, so a wrong result and a thrown error are
        // both reported and the remaining cases still run.
        EXPECT_NO_THROW(EXPECT_EQ(recognize(test.Create, view), std::nullopt));
    }
}

// Calls analyze() directly, the step that only tells whether the data is a candidate, and checks
// that it leaves the recognizer without results.
TEST(ContentRecognizersPictureTest, GifCandidateNeedsTheFullSignature)
{
    struct Case {
        const char* Signature;
        bool Candidate;
    };
    for (const Case test : { Case { "GIF87a", true }, Case { "GIF89a", true }, Case { "GIF88a", false },
             Case { "GIF8 a", false }, Case { "GIF89b", false } }) {
        SCOPED_TRACE(test.Signature);
        // The screen and the trailer stay valid and only the six signature bytes change, so
        // nothing else can explain a refusal. The rejected ones differ in the version digits or in
        // the final letter.
        TestViews::MemoryDataView view(patch(gif(Bytes { 0x3B }), 0, text(test.Signature)), 512, 1 << 20);
        const auto recognizer = ContentRecognizerGraphicsInterchangeFormat::create(&view);
        EXPECT_EQ(recognizer->analyze(), test.Candidate);
        // Only the signature test: no walk, no result, not analysed.
        EXPECT_TRUE(recognizer->results().empty());
        EXPECT_FALSE(recognizer->isAnalyzed());
    }
    // With blocks of one byte the data really ends after five bytes, so the sixth byte of the
    // signature cannot be read. That must surface as a read error, not as a plain "no candidate".
    TestViews::MemoryDataView tooShort(text("GIF89"), 1, 1 << 20);
    EXPECT_THROW(
        ContentRecognizerGraphicsInterchangeFormat::create(&tooShort)->analyze(), Utils::DataAccessError);
}

// The walk has to report the block byte it stops at, here the 0 directly behind the colour table,
// in exactly one debug line.
TEST(ContentRecognizersPictureTest, UnexpectedGifBlockIsLogged)
{
    // Has to exist before the recognizer runs, since the lines are read back from it afterwards.
    LogTest::LogCapture capture;
    EXPECT_EQ(
        recognize(&ContentRecognizerGraphicsInterchangeFormat::create, gif(Bytes { 0x00, 0x3B }) + fill(64)),
        std::nullopt);
    std::vector<std::string> lines;
    // Keeps only the message under test, so other lines logged during the run do not affect the
    // count.
    for (const std::string& line : capture.lines()) {
        if (line.find("Unexpected GIF tag") != std::string::npos)
            lines.push_back(line);
    }
    // Must be fatal: the checks below index the first line, which does not exist if nothing was
    // logged.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(debug)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("[ContentRecognition::ContentRecognizerGraphicsInterchangeFormat::doAnalyze]"),
        std::string::npos)
        << lines[0];
    // The expected ending is 22 characters long, and the two must change together. Comparing the
    // end of the line also proves that nothing follows the block's number.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 22), ": Unexpected GIF tag 0") << lines[0];
}
