// A whole scan with every built-in content type over an image of real pictures, icons and
// metafiles (ImageMagick, icotool, pstoedit, the fixture scripts) placed at block offsets with
// foreign data between them: each comes back at its offset with its exact size and type, and
// the carved bytes are the original's.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/tests/ContentScanFakes.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "contentrecognition/tests/Sha256.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace ScanFakes;

namespace {

// One sample of the image and how the scan must report it. FromFileInf picks the data folder, and
// Definition points at a global content type that the struct doesn't own.
struct Picture {
    std::string Name;
    bool FromFileInf;
    std::string ClassSuffix;
    const ContentTypeDefinition* Definition;
    FileInf::EFileType Type;
};

std::vector<uint8_t> readPicture(const Picture& picture)
{
    const std::string folder
        = std::string(TEST_DATA_DIR) + (picture.FromFileInf ? "/../../../fileinf/tests/data/" : "/");
    return ImageBuilder::readFile(folder + picture.Name);
}

/// Bytes in memory handed out without copies: the walks over tens of megabytes read them
/// piece by piece.
class WholeView : public Utils::DataView {
public:
    // The vector is held by reference, so it must outlive the view and must not be resized while
    // pointers from data() are in use.
    explicit WholeView(const std::vector<uint8_t>& bytes)
        : FBytes(bytes)
    {
    }
    uint32_t blockSize() const override { return 512; }
    // Rounds down, so bytes after the last full block of 512 aren't counted as a block, though
    // data() still hands them out.
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t maxSpan() const override { return 1 << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        // The offset is tested first, so the subtraction after it can't wrap. Comparing against
        // the remainder instead of adding offset and length keeps huge requests from overflowing.
        // A request that runs past the end or exceeds 1 MiB gets null, not a shortened answer.
        if (offset >= FBytes.size() || length > FBytes.size() - offset || length > maxSpan())
            return nullptr;
        return FBytes.data() + offset;
    }

private:
    const std::vector<uint8_t>& FBytes;
};

// The reflected CRC-32 that PNG chunks carry, one table lookup per byte. The table is filled on
// the first call and shared by the later ones.
uint32_t crc32(const uint8_t* data, size_t length)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries {};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    // The register starts with all bits set and is inverted at the end; PNG prescribes both, and
    // without them the checksums wouldn't match a reader's.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBE32(std::vector<uint8_t>& out, uint32_t value)
{
    // The shift must be signed: the loop ends when it reaches -8, a value an unsigned counter
    // would never take.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data, which is why start is taken after the length has been written.
void pngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length)
{
    putBE32(out, uint32_t(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    // The checksum is computed before putBE32 appends anything, so growth of the vector can't
    // invalidate the pointer passed to crc32. With no data, as for IEND, it covers just the four
    // type bytes.
    putBE32(out, crc32(out.data() + start, out.size() - start));
}

/// A PNG of side × side RGB pixels of a fixed pattern in stored deflate blocks, cut into IDAT
/// chunks of 8192 bytes: built as make_large_picture_samples.py builds it.
std::vector<uint8_t> largePNG(uint32_t side)
{
    std::vector<uint8_t> raw;
    raw.reserve(size_t(side) * (side * 3 + 1));
    for (uint32_t y = 0; y < side; ++y) {
        // Each PNG row begins with a filter byte; 0 means the samples follow unfiltered. That is
        // the extra byte per row in the reserved size: for side 2600, 2600 × 7801 = 20,282,600
        // bytes.
        raw.push_back(0);
        for (uint32_t x = 0; x < side * 3; ++x)
            raw.push_back(uint8_t((x * 3) ^ (y * 7) ^ ((uint64_t(x) * y) >> 6)));
    }
    // The two-byte zlib header. Read as a big-endian number it has to be a multiple of 31, and
    // 0x7801 = 31 × 991 is.
    std::vector<uint8_t> stream { 0x78, 0x01 };
    // Adler-32 over the uncompressed rows, which zlib wants at the end of the stream. The sum a
    // starts at 1, and both sums stay below 65521, so each fits in 16 bits.
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes because its length field has 16 bits. For side 2600
    // this makes 309 full blocks and a last one of 32,285 bytes.
    for (size_t start = 0; start < raw.size(); start += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - start);
        // The lowest bit marks the final block and the two type bits above it are 0 for stored;
        // the rest of the byte is padding. The comparison also holds when the data ends exactly at
        // a block's end, so one block is always flagged as the last.
        stream.push_back(start + 65535 >= raw.size() ? 1 : 0);
        stream.push_back(uint8_t(length));
        stream.push_back(uint8_t(length >> 8));
        // The length is repeated with its bits inverted, low byte first like the length itself; an
        // inflater rejects the block if the two disagree. A full block gives FF FF 00 00.
        stream.push_back(uint8_t(~length));
        stream.push_back(uint8_t(~length >> 8));
        stream.insert(stream.end(), raw.begin() + ptrdiff_t(start), raw.begin() + ptrdiff_t(start + length));
    }
    // The Adler-32 value goes out high byte first, unlike the block lengths above.
    putBE32(stream, b << 16 | a);

    std::vector<uint8_t> png { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    std::vector<uint8_t> header;
    putBE32(header, side);
    putBE32(header, side);
    // Eight bits per sample, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), { 8, 2, 0, 0, 0 });
    pngChunk(png, "IHDR", header.data(), header.size());
    // The cuts ignore the deflate blocks, since a reader joins the data of consecutive IDAT chunks
    // before inflating. For side 2600 the stream of 20,284,156 bytes becomes 2477 chunks, the last
    // with 764 bytes.
    for (size_t start = 0; start < stream.size(); start += 8192)
        pngChunk(png, "IDAT", stream.data() + start, std::min<size_t>(8192, stream.size() - start));
    pngChunk(png, "IEND", nullptr, 0);
    return png;
}

/// A photo of `rows` copies of the one-row photo's entropy-coded data, restart markers between
/// them and the frame's height set to match: built as make_large_picture_samples.py builds it.
std::vector<uint8_t> largeJPEG(const std::vector<uint8_t>& row, uint32_t rows)
{
    // Starts behind the two-byte start marker and walks the header segments. A segment's length
    // includes its own two bytes but not the marker, hence the step of 2 + length.
    size_t p = 2;
    size_t frame = 0;
    for (;;) {
        const uint8_t code = row.at(p + 1);
        const size_t length = size_t(row.at(p + 2)) << 8 | row.at(p + 3);
        if (code >= 0xC0 && code <= 0xC2)
            frame = p;
        // Advancing before the test for the scan header leaves p on the first byte of
        // entropy-coded data when the loop ends. A photo without a scan header makes at() throw
        // instead of reading past the end.
        p += 2 + length;
        if (code == 0xDA)
            break;
    }
    std::vector<uint8_t> out(row.begin(), row.begin() + ptrdiff_t(p));
    // The height follows the marker, the length and the precision byte, so it sits at offsets 5
    // and 6, high byte first. Each copy adds 16 lines: 700 rows give 11200 = 0x2BC0, stored as 2B
    // C0. The 16-bit field limits rows to 4095.
    out[frame + 5] = uint8_t((16 * rows) >> 8);
    out[frame + 6] = uint8_t(16 * rows);
    for (uint32_t i = 0; i < rows; ++i) {
        // The last two bytes are left off because the end marker may appear just once, after the
        // final row.
        out.insert(out.end(), row.begin() + ptrdiff_t(p), row.end() - 2);
        // Restart markers count from D0 to D7 and begin again, so row 8 is followed by D0. They
        // reset the decoder's DC prediction, which lets identical bytes decode to the same picture
        // strip in each row. None follows the last row.
        if (i + 1 < rows)
            out.insert(out.end(), { 0xFF, uint8_t(0xD0 + i % 8) });
    }
    out.insert(out.end(), { 0xFF, 0xD9 });
    return out;
}

/// identify's answers and the bytes' size and SHA-256 from large_picture_samples.txt.
std::map<std::string, std::vector<std::string>> largePictureAnswers()
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/large_picture_samples.txt");
    std::map<std::string, std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string field;
        while (std::getline(fields, field, '\t'))
            row.push_back(field);
        // Keyed by the first column. The large picture test reads columns 1 and 2 as size and hash
        // and 4 to 6 as width, height and depth.
        rows[row.at(0)] = row;
    }
    return rows;
}

} // namespace

// The scan is compared with the builder's map first; then the bytes under each record are compared
// with the sample placed at that offset.
TEST(ContentScanPictureTest, EveryPictureComesBackExact)
{
    // Each at least its type's least size; enhanced metafiles are reported as metafiles.
    const std::vector<Picture> pictures {
        { "bmp3_rgb_64x48.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "gif89_64x48.gif", true, "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
            FileInf::ftGIF },
        { "psd_rle_40x30.psd", true, "PhotoShopData", &DefinitionPhotoShopData, FileInf::ftPSD },
        { "png_rgb8_64x48.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "pcx_pal8_40x30.pcx", true, "ZSoftPCX", &DefinitionZSoftPCX, FileInf::ftPCX },
        { "ico_16_32_48.ico", true, "IconCursor", &DefinitionIconCursor, FileInf::ftICO },
        { "psp_v5_palette.pspimage", false, "PaintShopPro", &DefinitionPaintShopPro, FileInf::ftPSP },
        { "wmf_placeable_polyline.wmf", false, "WindowsMetaFile", &DefinitionWindowsMetaFile,
            FileInf::ftWMF },
        { "bmp2_core_48x32.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "gif87_30x20.gif", true, "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
            FileInf::ftGIF },
        { "psd_raw_40x30.psd", true, "PhotoShopData", &DefinitionPhotoShopData, FileInf::ftPSD },
        { "png_gray1_33x17.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "pcx_rgb_96x64.pcx", false, "ZSoftPCX", &DefinitionZSoftPCX, FileInf::ftPCX },
        { "cur_32_hotspot.cur", true, "IconCursor", &DefinitionIconCursor, FileInf::ftCUR },
        { "emf_header88_100x50.emf", true, "WindowsMetaFile", &DefinitionWindowsMetaFile, FileInf::ftWMF },
        { "bmp3_topdown_64x48.bmp", false, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "ico_16_png256.ico", true, "IconCursor", &DefinitionIconCursor, FileInf::ftICO },
        { "png_pal_32x24.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "png_rgb16_32x24.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "im_ico_16_48.ico", true, "IconCursor", &DefinitionIconCursor, FileInf::ftICO },
        // ImageMagick's default bitmaps (version 5 headers: 32 bits with alpha in bit fields, a
        // colour profile after the pixels) and GIMP's (56-byte header, 32 bits in bit fields).
        { "bmp5_rgba_32x24.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "bmp5_icc_32x24.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "bmp5_rgb_64x48.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "gimp_rgba_40x30.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
    };

    // Each file, then a few blocks of random bytes that belong to no file; the last file ends
    // the image.
    std::vector<std::vector<uint8_t>> contents;
    uint64_t blocks = 0;
    for (const Picture& picture : pictures) {
        contents.push_back(readPicture(picture));
        // Rounds the size up to whole blocks and adds two for the gap: 1000 bytes take 2 + 2
        // blocks.
        blocks += (contents.back().size() + 511) / 512 + 2;
    }
    ImageBuilder image(blocks);
    // Leads from a record's start offset back to the index shared by pictures and contents, so the
    // byte check doesn't depend on the order of the records.
    std::map<uint64_t, size_t> byOffset;
    uint64_t block = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Stops here when a sample is too small, so that a bad fixture isn't mistaken for a scan
        // that missed a file.
        ASSERT_GE(contents[i].size(), pictures[i].Definition->MinAllowedSize) << pictures[i].Name;
        image.placeFile(
            block, contents[i], pictures[i].ClassSuffix, *pictures[i].Definition, pictures[i].Type);
        byOffset[block * 512] = i;
        block += (contents[i].size() + 511) / 512;
        if (i + 1 < pictures.size()) {
            // The seed changes with the index, giving each gap its own noise.
            image.placeRandom(block, 2, uint32_t(100 + i));
            block += 2;
        }
    }

    TestViews::MemoryDataView view(image.bytes(), 512, 1 << 20);
    ContentAnalyzer analyzer;
    std::vector<RecognizedFile> records;
    EXPECT_EQ(scanAll(analyzer, ContentTypeRegister::instance(), view, view.blockCount(), 0, 1, &records),
        image.expected());
    ASSERT_EQ(records.size(), pictures.size());
    for (const RecognizedFile& record : records) {
        const auto placed = byOffset.find(record.FLayout.beginPos());
        ASSERT_NE(placed, byOffset.end());
        const std::vector<uint8_t>& original = contents[placed->second];
        SCOPED_TRACE(pictures[placed->second].Name);
        // One extent means the file is contiguous, and the equal size keeps the comparison below
        // within the carved range; both must hold before the bytes are compared.
        ASSERT_EQ(record.FLayout.size(), 1u);
        ASSERT_EQ(record.FLayout.sum(), original.size());
        EXPECT_TRUE(std::equal(
            original.begin(), original.end(), image.bytes().begin() + ptrdiff_t(record.FLayout.beginPos())));
    }
}

// Pictures past the table's old largest sizes (16 MiB for PNG, 32 MiB for JPEG), with random
// data around them: each is carved whole and identified with identify's width, height and depth.
TEST(ContentScanPictureTest, LargePicturesComeBackExact)
{
    const auto answers = largePictureAnswers();
    // Catches a table that couldn't be opened, which would otherwise show up as an empty map.
    ASSERT_EQ(answers.size(), 2u);
    const std::vector<uint8_t> jpeg
        = largeJPEG(ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/large_jpeg_row_4096x16.jpg"), 700);
    const std::vector<uint8_t> png = largePNG(2600);
    // Bytes refers to the vectors built above, which have to stay alive and unchanged until the
    // last check.
    struct Large {
        const char* Name;
        const std::vector<uint8_t>& Bytes;
        const char* ClassSuffix;
        const ContentTypeDefinition* Definition;
        FileInf::EFileType Type;
        uint32_t ChannelsInBitsPerPixel; // identification's bits per pixel over identify's depth
    };
    const Large pictures[] = {
        { "large_png", png, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics, FileInf::ftPNG,
            1 },
        { "large_jpeg", jpeg, "ExifJPEG", &DefinitionExifJPEG, FileInf::ftExifJPEG, 3 },
    };

    // Eight foreign blocks before, between and after the two pictures; the sum must match the
    // steps of the loop below.
    ImageBuilder image(8 + (png.size() + 511) / 512 + 8 + (jpeg.size() + 511) / 512 + 8);
    uint64_t block = 0;
    image.placeRandom(block, 8, 7);
    block += 8;
    std::map<uint64_t, const Large*> byOffset;
    for (const Large& picture : pictures) {
        const std::vector<std::string>& answer = answers.at(picture.Name);
        // Size and hash are checked before scanning because the expected dimensions were measured
        // on exactly these bytes; a builder that drifts from the table fails here.
        ASSERT_EQ(std::to_string(picture.Bytes.size()), answer.at(1)) << picture.Name;
        ASSERT_EQ(TestHash::sha256(picture.Bytes.data(), picture.Bytes.size()), answer.at(2)) << picture.Name;
        image.placeFile(block, picture.Bytes, picture.ClassSuffix, *picture.Definition, picture.Type);
        byOffset[block * 512] = &picture;
        block += (picture.Bytes.size() + 511) / 512;
        image.placeRandom(block, 8, uint32_t(block));
        block += 8;
    }

    WholeView view(image.bytes());
    ContentAnalyzer analyzer;
    std::vector<RecognizedFile> records;
    EXPECT_EQ(scanAll(analyzer, ContentTypeRegister::instance(), view, view.blockCount(), 0, 1, &records),
        image.expected());
    ASSERT_EQ(records.size(), 2u);
    for (const RecognizedFile& record : records) {
        const Large& picture = *byOffset.at(record.FLayout.beginPos());
        SCOPED_TRACE(picture.Name);
        ASSERT_EQ(record.FLayout.sum(), picture.Bytes.size());
        const uint8_t* carved = image.bytes().data() + record.FLayout.beginPos();
        EXPECT_TRUE(std::equal(picture.Bytes.begin(), picture.Bytes.end(), carved));

        const std::vector<std::string>& answer = answers.at(picture.Name);
        // Identification reads the carved bytes in the image, not the vector they were built from.
        const std::unique_ptr<FileInf::FileInfo> info = FileInf::identifyBuffer(carved, picture.Bytes.size());
        EXPECT_EQ(info->fileType(), picture.Type);
        EXPECT_EQ(std::to_string(info->width()), answer.at(4));
        EXPECT_EQ(std::to_string(info->height()), answer.at(5));
        // A table depth of 8 with factor 3, for instance, asks for 24 bits per pixel.
        EXPECT_EQ(std::to_string(info->bitsPerPixel()),
            std::to_string(std::stoul(answer.at(6)) * picture.ChannelsInBitsPerPixel));
    }
}
