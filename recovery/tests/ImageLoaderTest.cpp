// Image::ImageLoader: pictures decoded by the image kit equal ImageMagick's pixels; the decoder
// table sends each file type to the kit, the converter or nowhere; a thumbnail of a large photo
// is decoded near the size it is shown at; two loaders never decode one file at once.
#include "recovery/src/Image/ImageLoader.h"

#include "foundation/tests/LogCapture.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/src/Image/ImageKit.h"
#include "recovery/tests/ImageTesting.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

using namespace FileInf;
using namespace Image;
using namespace ImageTest;

namespace {

// A substring match, so a test names the fixed part of a log line and ignores what surrounds it.
// An empty list gives false.
bool anyContains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

// The reference for each sample is the raw file beside it: 37 × 23 × 3 = 2553 bytes,
// red-green-blue, top row first. The samples mix types the decoder table gives to the kit alone
// with types it shares with the converter.
TEST(ImageLoaderTest, KitPicturesEqualImageMagick)
{
    const struct {
        const char* file;
        EFileType type;
    } samples[] = {
        { "sample.png", ftPNG },
        { "sample.jpg", ftJFIFJPEG },
        { "sample.gif", ftGIF },
        { "sample.bmp", ftBMP },
        { "sample.tif", ftTIFF },
        // Its transparent parts white, never the kit's stand-in colour for them.
        { "transparent.gif", ftGIF },
    };
    // No program exists at this path, so a JPEG or TIFF, for which the converter is allowed too,
    // can succeed here through the kit alone.
    ImageLoader loader("/nonexistent/rawvex");
    for (const auto& sample : samples) {
        ImageData data;
        ASSERT_EQ(loader.load(samplePath(sample.file), sample.type, data, ImageLoader::FullImageMode), ipSuccess)
            << sample.file;
        EXPECT_EQ(data.width(), 37u);
        EXPECT_EQ(data.height(), 23u);
        EXPECT_EQ(data.bitsPerPixel(), 32u);
        EXPECT_EQ(topDownRGB(data), readBytes(samplePath(std::string(sample.file) + ".rgb"))) << sample.file;
        // topDownRGB leaves out the fourth byte of a pixel, so the comparison above can't see it.
        // This checks it on the first pixel of row 0, which is the bottom row.
        EXPECT_EQ(data.row(0)[3], 0);
    }
}

// decodersFor needs neither a loader nor a file: the choice rests on the type alone. Where both
// flags are true, the load mode settles which decoder goes first, as the JPEG thumbnail test below
// shows.
TEST(ImageLoaderTest, DecoderTable)
{
    struct Case {
        EFileType type;
        bool kit, converter;
    } cases[] = {
        { ftBMP, true, false },
        { ftPNG, true, false },
        { ftGIF, true, false },
        { ftWMF, true, false },
        { ftEMF, true, false },
        { ftExifJPEG, true, true },
        { ftJFIFJPEG, true, true },
        { ftGenericJPEG, true, true },
        { ftMPO, true, true },
        { ftTIFF, true, true },
        { ftCR2, false, true },
        { ftNEF, false, true },
        { ftDNG, false, true },
        { ftPCX, false, false },
        { ftPSD, false, false },
        { ftICO, false, false },
        { ftWEBP, false, false },
        { ftCUR, false, false },
        { ftMP3, false, false },
        { ftAVI, false, false },
        { ftZIP, false, false },
        { ftPDF, false, false },
        { ftUnknown, false, false },
        { ftNone, false, false },
    };
    for (const Case& c : cases) {
        const ImageLoader::Decoders decoders = ImageLoader::decodersFor(c.type);
        EXPECT_EQ(decoders.FImageKit, c.kit) << fileTypeName(c.type);
        EXPECT_EQ(decoders.FConverter, c.converter) << fileTypeName(c.type);
    }
}

// The file is a real PNG that the kit can decode, so ipUnsupported must come from the type passed
// in and not from the contents.
TEST(ImageLoaderTest, FilesWithoutDecoderAreUnsupportedAndNeverConverted)
{
    ScratchFolder folder;
    const std::string file = folder.path("picture");
    std::filesystem::copy_file(samplePath("sample.png"), file);
    ImageLoader loader(fakeConverterPath());
    for (EFileType type : { ftPCX, ftPSD, ftICO, ftWEBP, ftMP3, ftAVI, ftZIP, ftDOC, ftUnknown }) {
        ImageData data;
        EXPECT_EQ(loader.load(file, type, data, ImageLoader::ThumbnailMode), ipUnsupported) << fileTypeName(type);
        EXPECT_EQ(loader.load(file, type, data, ImageLoader::FullImageMode), ipUnsupported) << fileTypeName(type);
    }
    // A PNG goes to the kit alone, also for a thumbnail.
    ImageData data;
    EXPECT_EQ(loader.load(file, ftPNG, data, ImageLoader::ThumbnailMode), ipSuccess);
    // The fake converter records its runs in a file beside the picture. Without a run there is no
    // record and the list is empty, which covers the unsupported loads above as well.
    EXPECT_TRUE(folder.calls("picture").empty());
    // No kit decodes WMF or EMF here.
    writeBytes(file, std::string("\xD7\xCD\xC6\x9A", 4) + std::string(200, '\0'));
    // The table does send WMF to the kit, so the answer is ipFailed (a decoder was tried) and not
    // ipUnsupported (the type has none).
    EXPECT_EQ(loader.load(file, ftWMF, data, ImageLoader::FullImageMode), ipFailed);
    EXPECT_TRUE(folder.calls("picture").empty());
}

TEST(ImageLoaderTest, JPEGThumbnailTriesTheConverterFirstAndPreviewTheKit)
{
    ScratchFolder folder;
    const std::string file = folder.path("photo");
    std::filesystem::copy_file(samplePath("sample.jpg"), file);
    // The half-size picture is 4 × 2 while the JPEG itself is 37 × 23, so the width of a result
    // tells which decoder made it.
    writeBytes(file + ".half", pixmap(4, 2));
    ImageLoader loader(fakeConverterPath());
    LogTest::LogCapture log;

    // No embedded thumbnail: the first run prints nothing, the half-size run gives the picture.
    ImageData thumbnail;
    ASSERT_EQ(loader.load(file, ftExifJPEG, thumbnail, ImageLoader::ThumbnailMode), ipSuccess);
    EXPECT_EQ(thumbnail.width(), 4u);
    EXPECT_EQ(thumbnail.height(), 2u);
    const std::vector<std::string> calls = folder.calls("photo");
    // Must hold before the two calls are indexed below. Their order matters too: the embedded
    // thumbnail is asked for first, the half-size decode second.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "-c -e -o 2 -p embed " + file);
    EXPECT_EQ(calls[1], "-c -h -o 2 -p embed " + file);
    EXPECT_TRUE(anyContains(log.messages(), "Didn't get enough data from rawvex: 0 256"));

    ImageData preview;
    // The full image of the same type goes to the kit first: the width is the JPEG's own and the
    // count of converter runs stays at 2.
    ASSERT_EQ(loader.load(file, ftExifJPEG, preview, ImageLoader::FullImageMode), ipSuccess);
    EXPECT_EQ(preview.width(), 37u);
    EXPECT_EQ(folder.calls("photo").size(), 2u);

    // Both converter runs failing leaves the thumbnail to the kit.
    std::filesystem::remove(file + ".half");
    ImageData fallback;
    ASSERT_EQ(loader.load(file, ftExifJPEG, fallback, ImageLoader::ThumbnailMode), ipSuccess);
    EXPECT_EQ(fallback.width(), 37u);
}

// A thumbnail of a 2400 x 1600 photo is decoded at 1/2, 1/4 or 1/8 of its size (the memory of
// a full decode is 15 MB a picture, twice), never smaller than what fits the box it is shown
// in: fitted into the box it is the picture the full decode gives.
TEST(ImageLoaderTest, LargeJPEGThumbnailIsDecodedNearTheSizeShown)
{
    // The test saves a JPEG through wxImage before any loader has run, and SaveFile needs a
    // handler for the format to be registered by then.
    ImageKit::initialize();
    ScratchFolder folder;
    const std::string file = folder.path("large.jpg");
    {
        // The block frees this picture, 2400 × 1600 × 3 = 11.5 MB, before the decoding starts.
        wxImage picture(2400, 1600);
        unsigned char* rgb = picture.GetData();
        for (int y = 0; y < 1600; ++y)
            for (int x = 0; x < 2400; ++x, rgb += 3) {
                // The divisors keep each channel within a byte: 2399 / 10 = 239, 1599 / 7 = 228
                // and 3998 / 16 = 249. Smooth gradients also lose little to JPEG and to scaling,
                // which the tolerance at the end relies on.
                rgb[0] = static_cast<unsigned char>(x / 10);
                rgb[1] = static_cast<unsigned char>(y / 7);
                rgb[2] = static_cast<unsigned char>((x + y) / 16);
            }
        ImageKit::QuietLog quiet;
        ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8(file.c_str()), wxBITMAP_TYPE_JPEG));
    }
    LogTest::LogCapture log;
    ImageLoader loader("/nonexistent/rawvex"); // the kit decodes
    ImageData full;
    // Without a box even a thumbnail is decoded whole; this picture is the reference for the cases
    // below.
    ASSERT_EQ(loader.load(file, ftJFIFJPEG, full, ImageLoader::ThumbnailMode), ipSuccess);
    ASSERT_EQ(full.width(), 2400u);
    // The decoded size is the smallest step that still covers the fitted picture. For 700 × 500
    // the photo fits as about 700 × 467; 1/4 would give a width of 600, too small, so 1/2 with
    // 1200 is taken.
    struct Case {
        int32_t boxWidth, boxHeight;
        uint32_t width, height; // as decoded
    } cases[] = {
        { 160, 120, 300, 200 }, // 1/8
        { 400, 400, 600, 400 }, // 1/4
        { 700, 500, 1200, 800 }, // 1/2
        { 3000, 3000, 2400, 1600 }, // whole: smaller than the box
    };
    for (const Case& c : cases) {
        ImageData thumbnail;
        ASSERT_EQ(loader.load(file, ftJFIFJPEG, thumbnail, ImageLoader::ThumbnailMode, c.boxWidth, c.boxHeight),
            ipSuccess);
        EXPECT_EQ(thumbnail.width(), c.width) << c.boxWidth;
        EXPECT_EQ(thumbnail.height(), c.height) << c.boxWidth;
        // fitInto changes the picture it is called on, so each case scales a copy and leaves the
        // full decode intact for the next one.
        ImageData expected;
        ASSERT_TRUE(expected.setSize(full.width(), full.height(), 32));
        std::memcpy(expected.pixels(), full.pixels(), full.byteSize());
        ASSERT_TRUE(expected.fitInto(c.boxWidth, c.boxHeight));
        ASSERT_TRUE(thumbnail.fitInto(c.boxWidth, c.boxHeight));
        // The byte loop below indexes both pictures by the size of one, so the sizes must agree
        // first.
        ASSERT_EQ(thumbnail.width(), expected.width()) << c.boxWidth;
        ASSERT_EQ(thumbnail.height(), expected.height()) << c.boxWidth;
        uint64_t difference = 0;
        for (uint64_t i = 0; i < expected.byteSize(); ++i)
            difference += uint64_t(std::abs(int(thumbnail.pixels()[i]) - int(expected.pixels()[i])));
        // The mean difference per byte may be 2 of 255. Exact equality can't be asked for, since
        // one picture was reduced in two stages and the other in one.
        EXPECT_LE(double(difference) / double(expected.byteSize()), 2.0) << c.boxWidth;
    }
}

// The type passed in decides the outcome, not the contents, which are a JPEG throughout. As ftCR2
// the converter is the sole decoder and its absence is final; as ftExifJPEG the kit takes over.
TEST(ImageLoaderTest, MissingConverter)
{
    LogTest::LogCapture log;
    ImageLoader loader("/nonexistent/rawvex");
    ImageData data;
    EXPECT_EQ(loader.load(samplePath("sample.jpg"), ftCR2, data, ImageLoader::ThumbnailMode), ipFailed);
    EXPECT_TRUE(anyContains(log.messages(), "Could not start rawvex process:"));
    EXPECT_EQ(loader.load(samplePath("sample.jpg"), ftCR2, data, ImageLoader::FullImageMode), ipFailed);
    ASSERT_EQ(loader.load(samplePath("sample.jpg"), ftExifJPEG, data, ImageLoader::ThumbnailMode), ipSuccess);
    EXPECT_EQ(data.width(), 37u);
}

TEST(ImageLoaderTest, HugeOrDamagedPicturesFailBeforeDecoding)
{
    ScratchFolder folder;
    ImageLoader loader("/nonexistent/rawvex");
    ImageData data;
    // The header announces 20000 × 20000 pixels.
    EXPECT_EQ(loader.load(samplePath("big_header.png"), ftPNG, data, ImageLoader::FullImageMode), ipFailed);
    // No pixel buffer was made: at 32 bits the announced size would take 20000 × 20000 × 4 = 1.6
    // GB.
    EXPECT_EQ(data.pixels(), nullptr);

    const std::vector<uint8_t> png = readBytes(samplePath("sample.png"));
    const std::string bytes(png.begin(), png.end());
    // The cases fail at different depths: nothing to read, no PNG signature, a PNG that breaks off
    // after 600 bytes, and the start of another format under the PNG type.
    const struct {
        const char* name;
        std::string content;
    } damaged[] = {
        { "empty", "" },
        { "garbage", "1234567" },
        { "cut_png", bytes.substr(0, 600) },
        { "pcx_as_png", std::string("\x0A\x05\x01\x08", 4) + std::string(300, '\0') },
    };
    for (const auto& file : damaged) {
        writeBytes(folder.path(file.name), file.content);
        EXPECT_EQ(loader.load(folder.path(file.name), ftPNG, data, ImageLoader::FullImageMode), ipFailed) << file.name;
    }
    // A file that doesn't exist is ipFailed too, since its type does have a decoder.
    EXPECT_EQ(loader.load(folder.path("missing"), ftPNG, data, ImageLoader::FullImageMode), ipFailed);
}

// The lock belongs to the path and is shared between loaders: holder takes it, waiter has to wait
// for it, and the static unlockFile releases it.
TEST(ImageLoaderTest, OneFileIsDecodedByOneLoaderAtATime)
{
    const std::string file = samplePath("sample.png");
    ImageLoader holder("/nonexistent/rawvex");
    ImageLoader waiter("/nonexistent/rawvex");
    LogTest::LogCapture log;
    ASSERT_TRUE(holder.lockFile(file));
    // load blocks while the lock is held, so it needs a thread of its own; std::launch::async
    // guarantees one.
    auto decoded = std::async(std::launch::async, [&] {
        ImageData data;
        return waiter.load(file, ftPNG, data, ImageLoader::FullImageMode);
    });
    std::vector<std::string> messages;
    // The log line proves that the waiter has reached the lock, without guessing at a delay. Lines
    // are gathered over the rounds, so one seen earlier still counts.
    ASSERT_TRUE(until([&] {
        for (const std::string& message : log.messages())
            messages.push_back(message);
        return anyContains(messages, "Waiting for " + file);
    }));
    ImageLoader::unlockFile(file);
    EXPECT_EQ(decoded.get(), ipSuccess);

    // A loader cancelled while it waits gives up.
    ASSERT_TRUE(holder.lockFile(file));
    auto cancelled = std::async(std::launch::async, [&] {
        ImageData data;
        return waiter.load(file, ftPNG, data, ImageLoader::FullImageMode);
    });
    // The line from the first wait would otherwise end the second one at once, before the new load
    // is waiting.
    messages.clear();
    ASSERT_TRUE(until([&] {
        for (const std::string& message : log.messages())
            messages.push_back(message);
        return anyContains(messages, "Waiting for " + file);
    }));
    waiter.abort();
    // The lock is still held here, so the load can have ended only through abort.
    EXPECT_EQ(cancelled.get(), ipFailed);
    ImageLoader::unlockFile(file);
}
