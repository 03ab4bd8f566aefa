// Tests of FileInf::FileTypeJPEG: the type precedence (MP index, Exif, JFIF, generic), the
// picture's details and the Exif metadata, on built files and on a file exiftool wrote.
#include "fileinf/src/FileTypeJPEG.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/tests/TiffSamples.h"
#include "fileinf/tests/TiffWriter.h"

#include <gtest/gtest.h>

using namespace FileInf;
using TiffTest::TiffWriter;

namespace {

// Builds small JPEG files from chosen segments and checks what the handler records for them. Parts
// selects the segments, build() joins them in file order with appendSegment(), and identifyJPEG()
// runs the handler directly on the bytes. The table test covers the choice of type, and the later
// tests cover a missing end marker, a zero width and a file with known metadata.
bool identifyJPEG(std::vector<uint8_t> bytes, FileInfo& info)
{
    // Taken before the move below, which leaves the vector without its contents.
    const uint64_t size = bytes.size();
    TestViews::MemoryDataView view(std::move(bytes), 512, 1u << 20);
    FileTypeJPEG handler(view, size, info);
    return handler.identify();
}

// The big-endian length counts itself and the body but not the marker: the 14-byte JFIF body gives
// 16, stored as 00 10. A body over 65533 bytes would not fit the field.
void appendSegment(std::vector<uint8_t>& j, uint8_t marker, const std::vector<uint8_t>& body)
{
    j.push_back(0xFF);
    j.push_back(marker);
    j.push_back(uint8_t((body.size() + 2) >> 8));
    j.push_back(uint8_t(body.size() + 2));
    j.insert(j.end(), body.begin(), body.end());
}

std::vector<uint8_t> withPrefix(const std::string& prefix, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> body(prefix.begin(), prefix.end());
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// The value 60 in tag 34665 must match the position given to the second directory. The first one
// has three entries and takes 2 + 3 * 12 + 4 = 42 bytes, so it ends at 50, before the second
// begins.
std::vector<uint8_t> exifTIFF()
{
    TiffWriter w(true);
    w.header(8);
    w.ifd(8, { w.ascii(271, "Canon"), w.ascii(272, "Canon PowerShot"), w.longs(34665, { 60 }) });
    w.ifd(60, { w.rational(33434, 1, 250), w.ascii(36867, "2018:03:04 05:06:07") });
    return w.bytes();
}

// Only the image count varies, because the type depends on it: an index of one image leaves an
// Exif file as it is, while two make it an MPO.
std::vector<uint8_t> mpIndex(uint32_t images)
{
    TiffWriter w(true);
    w.header(8);
    w.ifd(8, { w.undefined(0xB000, { '0', '1', '0', '0' }), w.longs(0xB001, { images }) });
    return w.bytes();
}

// The defaults give a complete generic JPEG. damagedExif has an effect only together with exif,
// and mpImages of 0 leaves the index segment out altogether.
struct Parts {
    bool jfif = false;
    bool exif = false;
    bool damagedExif = false;
    int mpImages = 0;
    uint16_t width = 640;
    bool complete = true;
};

std::vector<uint8_t> build(const Parts& p)
{
    std::vector<uint8_t> j { 0xFF, 0xD8 };
    if (p.jfif)
        appendSegment(j, 0xE0, { 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 });
    if (p.exif) {
        std::vector<uint8_t> tiff = exifTIFF();
        // Spoils the TIFF byte-order mark but keeps the Exif prefix and the segment length, so the
        // segment can still be stepped over and the type falls back to JFIF or generic.
        if (p.damagedExif)
            tiff[0] = 'X';
        // The explicit length keeps the two zero bytes, at which a plain literal would end.
        appendSegment(j, 0xE1, withPrefix(std::string("Exif\0\0", 6), tiff));
    }
    if (p.mpImages > 0)
        appendSegment(j, 0xE2, withPrefix(std::string("MPF\0", 4), mpIndex(uint32_t(p.mpImages))));
    // Frame header: 8 bits per sample, height 0x01E0 = 480, the width in two bytes, then 3
    // components. This gives the 24 bits per pixel that the table test expects.
    appendSegment(j, 0xC0,
        { 8, 0x01, 0xE0, uint8_t(p.width >> 8), uint8_t(p.width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 });
    appendSegment(j, 0xDA, { 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0 });
    // The values climb to 252 and wrap to 3, 10 and 17, never reaching 0xFF, so the scan data
    // holds nothing that looks like a marker.
    for (int i = 0; i < 40; ++i)
        j.push_back(uint8_t(i * 7));
    if (p.complete) {
        j.push_back(0xFF);
        j.push_back(0xD9);
    }
    return j;
}

struct TypeCase {
    const char* name;
    Parts parts;
    EFileType type;
};

// clang-format off
const TypeCase TypeCases[] = {
    { "Generic", { }, ftGenericJPEG },
    { "JFIF", { .jfif = true }, ftJFIFJPEG },
    { "Exif", { .jfif = true, .exif = true }, ftExifJPEG },
    { "DamagedExifWithJFIF", { .jfif = true, .exif = true, .damagedExif = true }, ftJFIFJPEG },
    { "DamagedExif", { .exif = true, .damagedExif = true }, ftGenericJPEG },
    { "OneImageIndex", { .exif = true, .mpImages = 1 }, ftExifJPEG },
    { "MPO", { .exif = true, .mpImages = 2 }, ftMPO },
    { "MPOWithoutExif", { .mpImages = 3 }, ftMPO },
};
// clang-format on

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class FileTypeJPEGTableTest : public testing::TestWithParam<TypeCase> { };

} // namespace

TEST_P(FileTypeJPEGTableTest, DecidesTheType)
{
    const TypeCase& c = GetParam();
    const std::vector<uint8_t> bytes = build(c.parts);
    FileInfo info;
    ASSERT_TRUE(identifyJPEG(bytes, info));
    EXPECT_EQ(info.fileType(), c.type);
    EXPECT_EQ(info.estimatedFileSize(), bytes.size());
    EXPECT_EQ(info.byteOrder(), boMSB);
    EXPECT_EQ(info.resolutionText(), "640x480");
    EXPECT_EQ(info.bitsPerPixel(), 24u);
    // The brand comes from the Exif block alone, so an MPO without one must give an empty string.
    if (c.type == ftExifJPEG || c.type == ftMPO) {
        EXPECT_EQ(info.deviceBrand(), c.parts.exif ? "Canon" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Precedence, FileTypeJPEGTableTest, testing::ValuesIn(TypeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileTypeJPEGTest, CutOffAndZeroWidth)
{
    // Without the end marker the size is present but 0, which differs from an element that was
    // never set.
    FileInfo cut;
    ASSERT_TRUE(identifyJPEG(build({ .complete = false }), cut));
    EXPECT_TRUE(cut.isPresent(ieEstimatedFileSize));
    EXPECT_EQ(cut.estimatedFileSize(), 0u);

    // A zero width removes the width and the resolution, yet the height is still reported.
    FileInfo noWidth;
    ASSERT_TRUE(identifyJPEG(build({ .width = 0 }), noWidth));
    EXPECT_FALSE(noWidth.isPresent(ieWidth));
    EXPECT_FALSE(noWidth.isPresent(ieResolution));
    EXPECT_EQ(noWidth.height(), 480u);

    // The start marker is right but the segment after it is 0xCC, so the first bytes alone do not
    // make a JPEG.
    FileInfo notJPEG;
    EXPECT_FALSE(identifyJPEG({ 0xFF, 0xD8, 0xFF, 0xCC, 0, 4, 0, 0 }, notJPEG));
}

TEST(FileTypeJPEGTest, ExifOfToolMadeSampleMatchesExiftool)
{
    const TiffTest::Samples samples = TiffTest::loadSamples();
    const auto& values = samples.values.at("exif_camera.jpg");
    const std::vector<uint8_t> bytes = TiffTest::readSample(TiffTest::samplePath("exif_camera.jpg"));
    FileInfo info;
    ASSERT_TRUE(identifyJPEG(bytes, info));
    EXPECT_EQ(info.fileType(), ftExifJPEG);
    EXPECT_EQ(info.estimatedFileSize(), bytes.size());
    TiffTest::expectExifValues(info, values);
}
