// The pictures of scan result items, with bitmaps of the full toolkit: decoded pictures turned
// into bitmaps (rows, channel order, alpha), pictures centred on the thumbnail size, the
// placeholders by state and category, and the picture states through the real caches: a JPEG
// becomes Loaded with the pixels ImageMagick decodes, also for a photo from a scanned FAT
// volume; a withdrawn request and expired data go back to Idle.
#include "recovery/src/KNApp/ScanResult.h"

#include "foundation/tests/ScratchFolder.h"
#include "recovery/src/Image/ImageCache.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/tests/ImageTesting.h"
#include "recovery/tests/ScanResultTesting.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

using namespace KNApp;
using namespace ScanResultTesting;
namespace fs = std::filesystem;

namespace {

using RGB = std::array<int, 3>;

// Coordinates count from the top left, as in wxImage. The whole bitmap is converted for each call,
// which suits a few probes on tiny pictures. The channels come back as int, so expected values can
// be written as plain arithmetic.
RGB pixelOf(const wxBitmap& bitmap, int x, int y)
{
    const wxImage image = bitmap.ConvertToImage();
    return { image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y) };
}

// Painting through a memory DC instead of writing raw pixels lets one helper serve both the 24-bit
// and the 32-bit bitmaps.
wxBitmap filled(int width, int height, const wxColour& colour, int depth = 32)
{
    wxBitmap bitmap(width, height, depth);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
    // Takes the bitmap out of the DC before it is returned, because a bitmap should not be used
    // elsewhere while it is still selected.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

/// Every pixel of the bitmap, top row first, red-green-blue.
std::vector<uint8_t> topDownRGB(const wxBitmap& bitmap)
{
    // wxImage keeps its colours packed at three bytes per pixel without row padding, and alpha in
    // a separate array. The copy therefore has exactly the layout of the raw .rgb samples: 37 x 23
    // x 3 = 2553 bytes for the JPEG sample.
    const wxImage image = bitmap.ConvertToImage();
    const uint8_t* data = image.GetData();
    return std::vector<uint8_t>(data, data + size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3);
}

// Bitmaps and DCs need a display, so each test is skipped where none can be had. The ScanResult is
// a local of each test body and so goes away before Folder, which holds the work files.
class ScanResultPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!ImageTest::ensureDisplay(reason))
            GTEST_SKIP() << reason;
    }

    /// A recovered item whose work file is a copy of the sample.
    ScanResultItem* recoveredItem(ScanResult& result, const std::string& sample, FileInf::EFileType type)
    {
        // The key is also the path of the work file. Count is raised first, so the names run KN1,
        // KN2 and so on; copy_file throws if the name is already taken, so a test that names its
        // own KN files must not mix them with this helper.
        const std::string key = Folder / ("KN" + std::to_string(++Count));
        fs::copy_file(ImageTest::samplePath(sample), key);
        // The content event makes the item known under its key, and the completed event then marks
        // it as recovered. Without the second one the item would stay in the not yet recovered
        // state, where showing a preview requests nothing.
        auto event = contentEvent(key, type);
        result.handleScanThreadEvent(event.get());
        result.handleScanThreadEvent(completedEvent(key, type).get());
        return result.itemByKey(key);
    }

    ScratchFolder Folder;
    // Number of the last work file. GoogleTest builds a new fixture for each test, so it starts
    // from 0 every time.
    int Count = 0;
};

} // namespace

TEST_F(ScanResultPictureTest, BitmapsKeepTheDecodedPixels)
{
    auto result = makeResult();
    // The item only gives access to bitmapFromImageData; its path is never opened here.
    ScanResultItem* item = ScanResultItem::create(*result, *contentEvent("/w/1", FileInf::ftPNG));
    for (const uint32_t bits : { 24u, 32u }) {
        Image::ImageData data;
        // Three pixels at 24 bits take 9 bytes, not a multiple of four, so mixing up packed and
        // padded rows would show in the second row.
        ASSERT_TRUE(data.setSize(3, 2, bits));
        // Rows bottom first, blue-green-red; the fourth byte is no alpha.
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t x = 0; x < 3; ++x) {
                // Evaluated left to right, so the product is formed before the division: x = 2
                // gives 48 / 8 = 6 at 24 bits and 64 / 8 = 8 at 32 bits.
                uint8_t* pixel = data.row(row) + x * bits / 8;
                // The values encode the position: blue carries x, green the row, red both. The
                // pixel at x = 2, row = 1 is (12, 101, 212), so swapped channels, flipped rows or
                // shifted columns each give a different colour.
                pixel[0] = uint8_t(10 + x);
                pixel[1] = uint8_t(100 + row);
                pixel[2] = uint8_t(200 + x + 10 * row);
                // Zero would mean fully transparent if it were taken for alpha, and the check for
                // 255 below would fail.
                if (bits == 32)
                    pixel[3] = 0;
            }
        const wxBitmap bitmap = item->bitmapFromImageData(data, false);
        ASSERT_TRUE(bitmap.IsOk()) << bits;
        EXPECT_EQ(bitmap.GetWidth(), 3);
        EXPECT_EQ(bitmap.GetHeight(), 2);
        EXPECT_EQ(bitmap.GetDepth(), 32);
        const wxImage image = bitmap.ConvertToImage();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // wxImage counts from the top and the decoded rows from the bottom, so y = 0 is
                // compared with row 1: the top left pixel must be red 210, green 101, blue 10.
                const int row = 1 - y;
                EXPECT_EQ(pixelOf(bitmap, x, y), (RGB { 200 + x + 10 * row, 100 + row, 10 + x })) << bits << " " << x << "," << y;
                // GetAlpha may only be called on an image that has alpha; one without it counts as
                // opaque.
                EXPECT_EQ(image.HasAlpha() ? image.GetAlpha(x, y) : 255, 255);
            }
    }
    Image::ImageData empty;
    EXPECT_FALSE(item->bitmapFromImageData(empty, false).IsOk());
}

TEST_F(ScanResultPictureTest, PicturesAreCentredOnTheThumbnailSize)
{
    auto result = makeResult(8, 6);
    // Made with 24 bits, unlike the default of 32, so the depth check below would notice a canvas
    // that ignores its source.
    const wxBitmap red = filled(4, 2, *wxRED, 24);

    // Smaller: centred at ((8 - 4) / 2, (6 - 2) / 2), the source's depth kept.
    const wxBitmap centred = result->renderItemBitmap(red);
    ASSERT_TRUE(centred.IsOk());
    EXPECT_EQ(centred.GetWidth(), 8);
    EXPECT_EQ(centred.GetHeight(), 6);
    EXPECT_EQ(centred.GetDepth(), red.GetDepth());
    // The four corners of the picture, which covers x 2 to 5 and y 2 to 3. The first std::pair
    // fixes the element type for the bare braces after it.
    for (const auto& [x, y] : { std::pair { 2, 2 }, { 5, 2 }, { 2, 3 }, { 5, 3 } })
        EXPECT_EQ(pixelOf(centred, x, y), (RGB { 255, 0, 0 })) << x << "," << y;
    // One pixel outside each edge: left, right, top, bottom.
    for (const auto& [x, y] : { std::pair { 1, 2 }, { 6, 3 }, { 3, 1 }, { 3, 4 } })
        EXPECT_NE(pixelOf(centred, x, y), (RGB { 255, 0, 0 })) << x << "," << y;
    // An odd difference rounds towards the top left: (8 - 3) / 2 = 2, (6 - 3) / 2 = 1.
    const wxBitmap odd = result->renderItemBitmap(filled(3, 3, *wxBLUE));
    // The 3 x 3 picture covers x 2 to 4 and y 1 to 3, so the probes take its first and last corner
    // and the pixel just beside each.
    EXPECT_EQ(pixelOf(odd, 2, 1), (RGB { 0, 0, 255 }));
    EXPECT_NE(pixelOf(odd, 1, 1), (RGB { 0, 0, 255 }));
    EXPECT_EQ(pixelOf(odd, 4, 3), (RGB { 0, 0, 255 }));
    EXPECT_NE(pixelOf(odd, 5, 3), (RGB { 0, 0, 255 }));

    // The thumbnail size already: a copy of its own.
    wxBitmap exact = filled(8, 6, *wxGREEN);
    wxBitmap copy = result->renderItemBitmap(exact);
    {
        // wxBitmap handles can share their pixels, so painting the result black checks that the
        // source stays green.
        wxMemoryDC dc(copy);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
    }
    EXPECT_EQ(pixelOf(exact, 3, 3), (RGB { 0, 255, 0 }));
    EXPECT_FALSE(result->renderItemBitmap(wxNullBitmap).IsOk());

    // Decoded thumbnails are centred only when the result forces the size.
    ScanResultItem* item = ScanResultItem::create(*result, *contentEvent("/w/1", FileInf::ftPNG));
    Image::ImageData data;
    ASSERT_TRUE(data.setSize(4, 2, 32));
    // One value in all bytes makes the expected grey independent of channel order.
    std::fill(data.pixels(), data.pixels() + data.byteSize(), uint8_t(0x80));
    EXPECT_EQ(item->bitmapFromImageData(data, true).GetWidth(), 4);
    // The setting takes effect at the next conversion: the same item and data now give another
    // size.
    result->setForceThumbSize(true);
    const wxBitmap forced = item->bitmapFromImageData(data, true);
    EXPECT_EQ(forced.GetWidth(), 8);
    EXPECT_EQ(forced.GetHeight(), 6);
    EXPECT_EQ(pixelOf(forced, 3, 2), (RGB { 0x80, 0x80, 0x80 }));
    EXPECT_EQ(item->bitmapFromImageData(data, false).GetWidth(), 4) << "previews keep their size";
}

TEST_F(ScanResultPictureTest, PlaceholdersFollowStateAndCategory)
{
    auto result = makeResult(8, 6);
    // One colour per row and category: red carries the row, green the category.
    const auto colourOf = [](int row, int category) { return RGB { 40 * row, 30 * category, 7 }; };
    // Only two categories get pictures; video is left out on purpose for the check at the end. The
    // largest red is 40 * 5 = 200, which still fits a byte, and the constant blue keeps even row 0
    // from being plain black.
    for (int row = 0; row < 6; ++row)
        for (const int category : { int(FileInf::fcImage), int(FileInf::fcAudio) }) {
            const RGB rgb = colourOf(row, category);
            result->setPlaceholder(ScanResult::EPlaceholder(row), FileInf::EFileCategory(category),
                filled(4, 4, wxColour(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]))));
        }
    const auto shows = [&](wxBitmap bitmap, ScanResult::EPlaceholder row, FileInf::EFileCategory category) {
        // The 4 x 4 placeholder is centred at (2, 1) on 8 x 6 and covers x 2 to 5 and y 1 to 4, so
        // (4, 3) lies inside it. The width shows that the thumbnail size was applied.
        return bitmap.IsOk() && bitmap.GetWidth() == 8 && pixelOf(bitmap, 4, 3) == colourOf(row, category);
    };

    const std::string jpeg = Folder / "KN1";
    fs::copy_file(ImageTest::samplePath("sample.jpg"), jpeg);
    auto event = contentEvent(jpeg, FileInf::ftJFIFJPEG);
    result->handleScanThreadEvent(event.get());
    ScanResultItem* item = result->itemByKey(jpeg);
    // Not recovered yet: idle pictures, and nothing is asked for.
    EXPECT_TRUE(shows(item->getThumbnailBitmap(), ScanResult::phThumbnailIdle, FileInf::fcImage));
    EXPECT_TRUE(shows(item->getPreviewBitmap(), ScanResult::phPreviewIdle, FileInf::fcImage));
    EXPECT_EQ(item->getPreviewState(), ScanResultItem::isIdle);
    result->handleScanThreadEvent(completedEvent(jpeg, FileInf::ftJFIFJPEG).get());
    // Recovered: showing the preview asks for it.
    EXPECT_TRUE(shows(item->getPreviewBitmap(), ScanResult::phPreviewIdle, FileInf::fcImage));
    // The getter has a side effect: the call that returned the Idle picture has also started a
    // request.
    EXPECT_EQ(item->getPreviewState(), ScanResultItem::isGenerating);
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isIdle) << "showing a thumbnail never asks";
    // The answers are handed in directly and the caches are never ticked in this test, so the
    // outcome does not depend on decoding.
    item->handleThumbnailData(Image::ipFailed, nullptr);
    item->handlePreviewData(Image::ipUnsupported, nullptr);
    EXPECT_TRUE(shows(item->getThumbnailBitmap(), ScanResult::phThumbnailFailed, FileInf::fcImage));
    EXPECT_TRUE(shows(item->getPreviewBitmap(), ScanResult::phPreviewUnsupported, FileInf::fcImage));

    // A completed audio file: the Unsupported pictures of its category.
    const std::string song = Folder / "KN2";
    // The bytes are those of a bitmap, yet the item counts as audio: the name and the reported
    // type decide, not the content.
    fs::copy_file(ImageTest::samplePath("sample.bmp"), song);
    auto songEvent = fileSystemEvent(song, "song.mp3");
    result->handleScanThreadEvent(songEvent.get());
    result->handleScanThreadEvent(completedEvent(song, FileInf::ftMP3).get());
    ScanResultItem* audio = result->itemByKey(song);
    EXPECT_TRUE(shows(audio->getThumbnailBitmap(), ScanResult::phThumbnailUnsupported, FileInf::fcAudio));
    EXPECT_TRUE(shows(audio->getPreviewBitmap(), ScanResult::phPreviewUnsupported, FileInf::fcAudio));

    // A canceled one: the Failed pictures until the listener deletes it.
    auto lostEvent = fileSystemEvent(Folder / "KN3", "lost.wav");
    result->handleScanThreadEvent(lostEvent.get());
    // No file exists under this key. The item must still be found after the cancellation, as the
    // lookup below relies on it.
    ScanThreadEventFileRecoveryCanceled canceled(Folder / "KN3");
    result->handleScanThreadEvent(&canceled);
    ScanResultItem* lost = result->itemByKey(Folder / "KN3");
    EXPECT_TRUE(shows(lost->getThumbnailBitmap(), ScanResult::phThumbnailFailed, FileInf::fcAudio));
    EXPECT_TRUE(shows(lost->getPreviewBitmap(), ScanResult::phPreviewIdle, FileInf::fcAudio))
        << "a preview is shown only for recovered files";

    // Categories without pictures, and categories out of range, have none.
    EXPECT_FALSE(result->getPlaceholder(ScanResult::phThumbnailIdle, FileInf::fcVideo).IsOk());
    EXPECT_FALSE(result->getPlaceholder(ScanResult::phThumbnailIdle, FileInf::EFileCategory(7)).IsOk());
}

TEST_F(ScanResultPictureTest, AJPEGBecomesLoaded)
{
    auto result = makeResult();
    RecordingListener listener;
    result->setEventHandler(&listener);
    ScanResultItem* item = recoveredItem(*result, "sample.jpg", FileInf::ftJFIFJPEG);
    ASSERT_NE(item, nullptr);
    // Drops the calls caused by the recovery events, so the counts below cover only the pictures.
    listener.FCalls.clear();

    item->requestThumbnail();
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isGenerating);
    (void)item->getPreviewBitmap();
    EXPECT_EQ(item->getPreviewState(), ScanResultItem::isGenerating);
    // Waits for both pictures to leave Generating, not for Loaded, so a failed decoding ends the
    // wait and shows up in the state checks below.
    ASSERT_TRUE(ImageTest::until(
        [&] {
            return item->getThumbnailState() != ScanResultItem::isGenerating
                && item->getPreviewState() != ScanResultItem::isGenerating;
        },
        [&] { result->tickCaches(); }));
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isLoaded);
    EXPECT_EQ(item->getPreviewState(), ScanResultItem::isLoaded);
    // Told once each: requests change the state silently.
    EXPECT_EQ(std::count(listener.FCalls.begin(), listener.FCalls.end(), "thumbnail " + item->getKey()), 1);
    EXPECT_EQ(std::count(listener.FCalls.begin(), listener.FCalls.end(), "preview " + item->getKey()), 1);

    // The sample fits both boxes: the pixels ImageMagick decodes, in both pictures.
    const std::vector<uint8_t> oracle = ImageTest::readBytes(ImageTest::samplePath("sample.jpg.rgb"));
    const wxBitmap thumbnail = item->getThumbnailBitmap();
    const wxBitmap preview = item->getPreviewBitmap();
    ASSERT_TRUE(thumbnail.IsOk() && preview.IsOk());
    EXPECT_EQ(thumbnail.GetWidth(), 37);
    EXPECT_EQ(thumbnail.GetHeight(), 23);
    // Comparing whole vectors also compares their lengths, and no tolerance is allowed for any
    // byte.
    EXPECT_EQ(topDownRGB(thumbnail), oracle);
    EXPECT_EQ(topDownRGB(preview), oracle);

    // Expired from its cache: back to Idle, without its bitmap.
    result->handleImageDataExpired(result->getThumbnailCache(), item->getKey());
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isIdle);
    EXPECT_FALSE(item->getLoadedThumbnail().IsOk());
    // An expiry is reported with the same call as an arrival, so a listener has to read the state
    // to tell them apart.
    EXPECT_EQ(listener.FCalls.back(), "thumbnail " + item->getKey());
    // The listener was declared after the result and is destroyed before it, so it is detached
    // while both still exist.
    result->setEventHandler(nullptr);
}

TEST_F(ScanResultPictureTest, WithdrawnRequestsGoBackToIdle)
{
    auto result = makeResult();
    ScanResultItem* item = recoveredItem(*result, "sample.png", FileInf::ftPNG);
    item->requestThumbnail();
    // Withdrawn before any tick of the caches. The second call below finds the item already Idle
    // and must change nothing.
    item->cancelThumbnail();
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isIdle);
    item->cancelThumbnail();
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isIdle);
    // A cancelled answer, and values no decoder gives.
    struct Delivery {
        Image::EImageParseResult Result;
        ScanResultItem::EImageState State;
    };
    // clang-format off
    const Delivery deliveries[] = {
        { Image::ipFailed,                     ScanResultItem::isFailed },
        { Image::ipCanceled,                   ScanResultItem::isIdle },
        { Image::ipUnsupported,                ScanResultItem::isUnsupported },
        { Image::EImageParseResult(9),         ScanResultItem::isUnsupported }, // ignored
        { Image::ipSuccess,                    ScanResultItem::isFailed },      // but no picture
    };
    // clang-format on
    for (const Delivery& delivery : deliveries) {
        // The rows run in order on one item, so each starts from the state the row before left.
        // The value 9 expects Unsupported only because that is what the preceding row set. No
        // preview was ever requested, yet its answers are applied all the same.
        item->handleThumbnailData(delivery.Result, nullptr);
        EXPECT_EQ(item->getThumbnailState(), delivery.State) << int(delivery.Result);
        item->handlePreviewData(delivery.Result, nullptr);
        EXPECT_EQ(item->getPreviewState(), delivery.State) << int(delivery.Result);
    }
    // Requested again after the withdrawal, the picture still comes.
    item->handleThumbnailData(Image::ipCanceled, nullptr);
    // The last row of the table left the thumbnail Failed; the Canceled answer above returns it to
    // Idle, so this request starts from there.
    item->requestThumbnail();
    ASSERT_TRUE(ImageTest::until(
        [&] { return item->getThumbnailState() != ScanResultItem::isGenerating; }, [&] { result->tickCaches(); }));
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isLoaded);
}

TEST_F(ScanResultPictureTest, APhotoFromAScannedVolumeBecomesLoaded)
{
    const std::string image = Folder / "deleted.img";
    std::string reason;
    if (!makeImage("deleted", image, reason))
        GTEST_SKIP() << reason;
    // Declared before the result, so the scan outlives it.
    FileSystemScan scan(image);
    auto result = makeResult();
    scan.run(*result);
    ScanResultItem* photo = nullptr;
    // The keys of scanned files are not known here, so the photo is found by its name on the
    // volume.
    for (uint64_t i = 0; i < result->getItemCount(); ++i)
        if (result->getItem(i)->getTargetFileName() == "DSC01234.JPG")
            photo = result->getItem(i);
    ASSERT_NE(photo, nullptr);
    photo->requestThumbnail();
    ASSERT_TRUE(ImageTest::until(
        [&] { return photo->getThumbnailState() != ScanResultItem::isGenerating; }, [&] { result->tickCaches(); }));
    EXPECT_EQ(photo->getThumbnailState(), ScanResultItem::isLoaded);
    // Matching the same pixels as the plain copy shows that the deleted photo was recovered intact
    // from the image.
    EXPECT_EQ(topDownRGB(photo->getThumbnailBitmap()), ImageTest::readBytes(ImageTest::samplePath("sample.jpg.rgb")));
}

TEST_F(ScanResultPictureTest, AfterASaveThePicturesComeFromTheSavedFile)
{
    auto result = makeResult();
    ScanResultItem* item = recoveredItem(*result, "sample.jpg", FileInf::ftJFIFJPEG);
    // Copied before the switch, since it is needed afterwards as the path of the old work file.
    const std::string key = item->getKey();
    const std::string saved = Folder / "saved.jpg";
    fs::copy_file(key, saved);
    // The save moved the file: the work file is gone.
    item->setWorkFileName(saved);
    EXPECT_FALSE(fs::exists(key));
    // Nothing was requested before the switch and the work file no longer exists, so a Loaded
    // picture can only have been read from the saved path.
    item->requestThumbnail();
    (void)item->getPreviewBitmap();
    ASSERT_TRUE(ImageTest::until(
        [&] {
            return item->getThumbnailState() != ScanResultItem::isGenerating
                && item->getPreviewState() != ScanResultItem::isGenerating;
        },
        [&] { result->tickCaches(); }));
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isLoaded);
    EXPECT_EQ(item->getPreviewState(), ScanResultItem::isLoaded);
    (void)item->destroy();
    // Only the path is used from here on; the item is not touched after destroy().
    EXPECT_TRUE(fs::exists(saved)) << "a saved file is never the item's to delete";
}
