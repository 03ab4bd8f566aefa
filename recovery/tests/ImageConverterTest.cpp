// The raw converter protocol: Debian's dcraw on a real CR2 as the converter, and a fake
// converter printing exact bytes for the header, length, line-end, time-limit and cancel rules.
#include "recovery/src/Image/ImageLoader.h"

#include "foundation/tests/LogCapture.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/tests/ImageTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

using namespace FileInf;
using namespace Image;
using namespace ImageTest;

namespace {

// Checks how ImageLoader judges what a converter prints. Most tests write a raw file with side
// files next to it, .half or .thumb, holding the bytes for the fake converter to print; they then
// load the file and compare result, size, pixels and the command lines that folder.calls returns.
// The parameterised test at the end uses real converters instead and compares the loader's pixels
// with files made by running dcraw directly. It is skipped where dcraw or the CR2 sample is not
// installed.
constexpr const char* CR2Sample = "/usr/share/doc/rawtran/IMG_5952.CR2";
constexpr const char* Dcraw = "/usr/bin/dcraw";

bool anyContains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The bytes expected from topDownRGB for pixmap(width, height), three for each pixel: 4 × 2 gives
// 24. The cast makes the product 64 bits wide, so it cannot wrap.
std::vector<uint8_t> pixmapPixels(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels;
    for (uint64_t i = 0; i < uint64_t(width) * height * 3; ++i)
        pixels.push_back(pixmapByte(i));
    return pixels;
}

// A string rather than bytes, so the sample can serve as a Case output and be cut short with
// substr.
std::string jpegSample()
{
    const std::vector<uint8_t> bytes = readBytes(samplePath("sample.jpg"));
    return std::string(bytes.begin(), bytes.end());
}

// Width and height stay 0 in the failing rows, as the tests compare them only after a success.
struct Case {
    const char* name;
    std::string output;
    EImageParseResult expected;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace

TEST(ImageConverterTest, HalfSizePictureHeaderAndLength)
{
    // 35 bytes: 11 of header and 4 × 2 × 3 = 24 of pixels. The length must match exactly, so one
    // byte more fails just as one byte fewer does.
    const std::string picture = pixmap(4, 2);
    // The max_65535 and grey_p5 rows carry as many pixel bytes as their headers call for (4 × 2 ×
    // 3 × 2 = 48 and 4 × 2 = 8), so their length is not what fails them. Line ends of CR LF and a
    // setDispatcher line before the header are accepted.
    const Case cases[] = {
        { "exact", picture, ipSuccess, 4, 2 },
        { "one_byte_more", picture + "x", ipFailed },
        { "one_byte_fewer", picture.substr(0, picture.size() - 1), ipFailed },
        { "crlf", pixmap(4, 2, "\r\n"), ipSuccess, 4, 2 },
        { "set_dispatcher", "setDispatcher\n" + picture, ipSuccess, 4, 2 },
        { "three_parts", "P6\n4 2 1\n255\n" + std::string(24, 'a'), ipFailed },
        { "zero_width", "P6\n0 2\n255\n", ipFailed },
        { "too_large", "P6\n100000 200\n255\n", ipFailed },
        { "max_65535", "P6\n4 2\n65535\n" + std::string(48, 'a'), ipFailed },
        { "grey_p5", "P5\n4 2\n255\n" + std::string(8, 'a'), ipFailed },
        { "empty", "", ipFailed },
        { "message", "Cannot decode file\n", ipFailed },
        { "no_line_end", std::string(5000, 'x'), ipFailed },
    };
    ScratchFolder folder;
    ImageLoader loader(fakeConverterPath());
    for (const Case& c : cases) {
        const std::string file = folder.path(c.name);
        writeBytes(file, "raw");
        writeBytes(file + ".half", c.output);
        // This text accompanies each case, and the good ones still succeed, so it must not be
        // counted among the picture's bytes.
        writeBytes(file + ".half.err", "has no embedded profile.\n");
        ImageData data;
        ASSERT_EQ(loader.load(file, ftCR2, data, ImageLoader::FullImageMode), c.expected) << c.name;
        // One entry means one run: in FullImageMode a failed picture is not tried again, unlike in
        // ThumbnailMode.
        EXPECT_EQ(folder.calls(c.name), std::vector<std::string> { "-c -h -o 2 -p embed " + file }) << c.name;
        if (c.expected != ipSuccess)
            continue;
        EXPECT_EQ(data.width(), c.width);
        EXPECT_EQ(data.height(), c.height);
        EXPECT_EQ(data.bitsPerPixel(), 32u);
        EXPECT_EQ(topDownRGB(data), pixmapPixels(4, 2)) << c.name;
    }
}

TEST(ImageConverterTest, EmbeddedThumbnail)
{
    const std::string picture = pixmap(16, 8); // 396 bytes: more than the 256 that decide
    // One byte over 64 MiB, beginning with the JPEG marker FF D8, so that it is taken for a JPEG
    // and not refused as unknown data.
    std::string cap(64 << 20, '\0');
    cap[0] = char(0xFF);
    cap[1] = char(0xD8);
    cap += "x";
    // The rules differ from the half-size ones: CR LF line ends fail here, and short_pixmap fails
    // although its picture is complete, because its 35 bytes are fewer than 256.
    const Case cases[] = {
        { "pixmap", picture, ipSuccess, 16, 8 },
        { "jpeg", jpegSample(), ipSuccess, 37, 23 },
        { "short_pixmap", pixmap(4, 2), ipFailed },
        { "crlf", pixmap(16, 8, "\r\n"), ipFailed },
        { "one_byte_more", picture + "x", ipFailed },
        { "one_byte_fewer", picture.substr(0, picture.size() - 1), ipFailed },
        { "max_65535", "P6\n16 8\n65535\n" + std::string(768, 'a'), ipFailed },
        { "other", std::string(300, 'x'), ipFailed },
        { "damaged_jpeg", jpegSample().substr(0, 300), ipFailed },
        { "jpeg_over_cap", cap, ipFailed },
    };
    ScratchFolder folder;
    ImageLoader loader(fakeConverterPath());
    LogTest::LogCapture log;
    for (const Case& c : cases) {
        const std::string file = folder.path(c.name);
        writeBytes(file, "raw");
        writeBytes(file + ".thumb", c.output);
        ImageData data;
        // Called directly and not through load, which would go on to a half-size run after a
        // failure and add a second call.
        ASSERT_EQ(loader.readThumbnailDCRAW(file, data), c.expected) << c.name;
        EXPECT_EQ(folder.calls(c.name), std::vector<std::string> { "-c -e -o 2 -p embed " + file }) << c.name;
        if (c.expected != ipSuccess)
            continue;
        EXPECT_EQ(data.width(), c.width);
        EXPECT_EQ(data.height(), c.height);
        EXPECT_EQ(data.bitsPerPixel(), 32u);
        // Only the pixmap case is 16 wide; the other success is the JPEG sample, whose pixels are
        // compared with the stored .rgb file.
        if (c.width == 16)
            EXPECT_EQ(topDownRGB(data), pixmapPixels(16, 8));
        else
            EXPECT_EQ(topDownRGB(data), readBytes(samplePath("sample.jpg.rgb")));
    }
    // The message comes from the short_pixmap case: 35 bytes received, 256 needed.
    EXPECT_TRUE(anyContains(log.messages(), "Didn't get enough data from rawvex: 35 256"));
}

TEST(ImageConverterTest, ThumbnailModeRuns)
{
    ScratchFolder folder;
    ImageLoader loader(fakeConverterPath());
    const std::string file = folder.path("raw");
    writeBytes(file, "raw");
    const std::string thumbnailRun = "-c -e -o 2 -p embed " + file;
    const std::string halfRun = "-c -h -o 2 -p embed " + file;

    // An embedded thumbnail: one run.
    writeBytes(file + ".thumb", pixmap(16, 8));
    // The two outputs differ in size, so the width alone tells which one was loaded: 16 for the
    // thumbnail, 4 for the half-size picture.
    writeBytes(file + ".half", pixmap(4, 2));
    ImageData data;
    ASSERT_EQ(loader.load(file, ftCR2, data, ImageLoader::ThumbnailMode), ipSuccess);
    EXPECT_EQ(data.width(), 16u);
    EXPECT_EQ(folder.calls("raw"), std::vector<std::string> { thumbnailRun });

    // Without one: the half-size picture.
    std::filesystem::remove(file + ".calls");
    // With the record of calls removed as well, the next list holds only the runs of the next
    // load.
    std::filesystem::remove(file + ".thumb");
    ASSERT_EQ(loader.load(file, ftCR2, data, ImageLoader::ThumbnailMode), ipSuccess);
    EXPECT_EQ(data.width(), 4u);
    EXPECT_EQ(folder.calls("raw"), (std::vector<std::string> { thumbnailRun, halfRun }));

    // A half-size run whose first line is no pixmap is tried once more.
    std::filesystem::remove(file + ".calls");
    writeBytes(file + ".half", "garbage\n");
    EXPECT_EQ(loader.load(file, ftCR2, data, ImageLoader::ThumbnailMode), ipFailed);
    // Three runs in all: the thumbnail, which is still missing, then the half-size picture twice.
    EXPECT_EQ(folder.calls("raw"), (std::vector<std::string> { thumbnailRun, halfRun, halfRun }));
}

TEST(ImageConverterTest, ConverterThatNeverEndsIsStopped)
{
    ScratchFolder folder;
    const std::string file = folder.path("raw");
    writeBytes(file, "raw");
    writeBytes(file + ".hang", "");

    // Complete output but no end: the time limit fails the run.
    writeBytes(file + ".thumb", pixmap(16, 8));
    writeBytes(file + ".half", "P6\n4 2\n");
    ImageLoader limited(fakeConverterPath());
    limited.setConverterTimeLimit(200);
    ImageData data;
    EXPECT_EQ(limited.readThumbnailDCRAW(file, data), ipFailed);
    EXPECT_EQ(limited.load(file, ftCR2, data, ImageLoader::FullImageMode), ipFailed);

    // An abort terminates the child at its next poll, whatever the time limit.
    ImageLoader loader(fakeConverterPath());
    // Far longer than the test should take, so that only the abort can end the run.
    loader.setConverterTimeLimit(3600 * 1000);
    // The runs above left their calls here. Without this the wait below would end at once, perhaps
    // before the new child has started, and the abort could come too early.
    std::filesystem::remove(file + ".calls");
    auto result = std::async(std::launch::async, [&] {
        ImageData picture;
        return loader.load(file, ftCR2, picture, ImageLoader::FullImageMode);
    });
    ASSERT_TRUE(until([&] { return !folder.calls("raw").empty(); }));
    loader.abort();
    EXPECT_EQ(result.get(), ipFailed);
}

// dcraw's own output is the oracle; the loader runs dcraw itself and then the product's rawvex,
// which must give the loader exactly what dcraw gives.
class ConverterOnCanonRawTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConverterOnCanonRawTest, PicturesEqualDcrawsOwn)
{
    // Compared as std::string, since == on two const char* compares addresses. The parameter
    // changes only the loader's converter; the expected files below come from dcraw in both cases.
    const std::string converter = std::string(GetParam()) == "rawvex" ? std::string(RAWVEX_PROGRAM) : std::string(Dcraw);
    if (!std::filesystem::exists(CR2Sample) || !std::filesystem::exists(Dcraw))
        GTEST_SKIP() << "needs dcraw and the CR2 sample of rawtran-doc";
    ScratchFolder folder;
    const std::string sample = CR2Sample;
    ASSERT_EQ(run(std::string(Dcraw) + " -c -e -o 2 -p embed " + sample + " > " + folder.path("thumb.jpg")), 0);
    // Unpacks the JPEG to bare 8-bit RGB without a header, the form topDownRGB returns.
    ASSERT_EQ(run("convert " + folder.path("thumb.jpg") + " -depth 8 rgb:" + folder.path("thumb.rgb")), 0);
    ASSERT_EQ(run(std::string(Dcraw) + " -c -h -o 2 -p embed " + sample + " > " + folder.path("half.ppm") + " 2>/dev/null"), 0);

    ImageLoader loader(converter);
    ImageData thumbnail;
    ASSERT_EQ(loader.load(sample, ftCR2, thumbnail, ImageLoader::ThumbnailMode), ipSuccess);
    EXPECT_EQ(thumbnail.width(), 1728u);
    EXPECT_EQ(thumbnail.height(), 1152u);
    // EXPECT_TRUE with == keeps a mismatch from printing both vectors, each 1728 × 1152 × 3 =
    // 5971968 bytes when the size is right.
    EXPECT_TRUE(topDownRGB(thumbnail) == readBytes(folder.path("thumb.rgb")));

    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(readPPM(readBytes(folder.path("half.ppm")), width, height, pixels));
    ImageData half;
    ASSERT_EQ(loader.load(sample, ftCR2, half, ImageLoader::FullImageMode), ipSuccess);
    EXPECT_EQ(half.width(), width);
    EXPECT_EQ(half.height(), height);
    EXPECT_TRUE(topDownRGB(half) == pixels);
}

// The generator puts the converter's name in the test name instead of an index; such names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Converters, ConverterOnCanonRawTest, ::testing::Values("dcraw", "rawvex"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
