// Image::ImageData: the record's limits, its layout changes, and the area-averaging scaler
// against netpbm's pamscale (pixel mixing).
#include "recovery/src/Image/ImageData.h"

#include "recovery/src/Image/ImageKit.h"
#include "recovery/tests/ImageTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

using namespace Image;
using namespace ImageTest;

namespace {

// Tests ImageData on small pictures whose results can be worked out by hand, and on a decoded
// sample. A picture gets its size from setSize and its bytes through pixels or row; the layout
// calls and the scaler then change it in place, and the tests compare the bytes left. This helper
// sets every byte, the fourth of a 32-bit pixel included, and does nothing for a picture without
// pixels. averageArea is checked first by itself and later serves to check resize pixel by pixel.
void fill(ImageData& data, uint8_t value)
{
    if (data.pixels())
        std::memset(data.pixels(), value, data.byteSize());
}

} // namespace

TEST(ImageDataTest, SetSizeRefusesWhatNoPictureNeeds)
{
    struct Case {
        uint32_t width, height, bits;
        // The longest side allowed is 100000: one more fails in either direction. The last row
        // keeps both sides within that, so only its pixel count can refuse it.
        bool accepted;
    } cases[] = {
        { 100000, 3, 24, true },
        { 100001, 10, 24, false },
        { 10, 100001, 32, false },
        { 10, 10, 16, false },
        { 10, 10, 8, false },
        { 20000, 20000, 32, false }, // 4 × 10^8 pixels: over the pixel limit
    };
    for (const Case& c : cases) {
        ImageData data;
        EXPECT_EQ(data.setSize(c.width, c.height, c.bits), c.accepted) << c.width << "x" << c.height;
        if (c.accepted) {
            EXPECT_EQ(data.width(), c.width);
            // Rows are rounded up to whole bytes and not padded further: 100000 pixels of 24 bits
            // make 300000 bytes, and three rows 900000.
            EXPECT_EQ(data.byteSize(), uint64_t(c.height) * ((uint64_t(c.width) * c.bits + 7) / 8));
            EXPECT_NE(data.row(c.height - 1), nullptr);
            EXPECT_EQ(data.row(c.height), nullptr);
        } else {
            EXPECT_EQ(data.width(), 0u);
            EXPECT_EQ(data.height(), 0u);
            // A refused size leaves an empty picture that reports 32 bits, whatever was asked for.
            // A new picture reports 0, and clear keeps the depth it had.
            EXPECT_EQ(data.bitsPerPixel(), 32u);
            EXPECT_EQ(data.pixels(), nullptr);
        }
    }
    ImageData data;
    EXPECT_EQ(data.bitsPerPixel(), 0u);
    ASSERT_TRUE(data.setSize(3, 3, 24));
    data.clear();
    EXPECT_EQ(data.bitsPerPixel(), 24u);
    EXPECT_EQ(data.pixels(), nullptr);
}

TEST(ImageDataTest, LayoutChanges)
{
    // Two rows of two 24-bit pixels; rows are 6 bytes, no padding.
    ImageData data;
    ASSERT_TRUE(data.setSize(2, 2, 24));
    const uint8_t bytes[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    std::memcpy(data.pixels(), bytes, sizeof bytes);
    data.swapRedBlue();
    data.flipVertical();
    data.to32Bit();
    ASSERT_EQ(data.bitsPerPixel(), 32u);
    // Swapping gives 3 2 1 6 5 4 and 9 8 7 12 11 10, flipping puts the second row first, and
    // to32Bit adds a zero after each pixel.
    const uint8_t expected[] = { 9, 8, 7, 0, 12, 11, 10, 0, 3, 2, 1, 0, 6, 5, 4, 0 };
    EXPECT_EQ(0, std::memcmp(data.pixels(), expected, sizeof expected));
    data.to32Bit(); // already 32 bits
    EXPECT_EQ(data.byteSize(), 16u);
}

TEST(ImageDataTest, AverageAreaOfOneRow)
{
    ImageData data;
    ASSERT_TRUE(data.setSize(3, 1, 32));
    fill(data, 0);
    // Sets the three colour bytes of the middle pixel and leaves its fourth at 0. The mean over
    // three pixels is 255 / 3 = 85.
    std::memset(data.row(0) + 4, 255, 3);
    const ImageData::Colour colour = data.averageArea(0, 0, 3, 1);
    EXPECT_EQ(colour, (ImageData::Colour { 85, 85, 85 }));
    ASSERT_TRUE(data.resize(1, 1));
    EXPECT_EQ(data.row(0)[0], 85);
    EXPECT_EQ(data.row(0)[3], 0);
    // A partial column counts by its share: half of the 255 pixel over 1.5 columns.
    ImageData again;
    ASSERT_TRUE(again.setSize(3, 1, 24));
    fill(again, 0);
    std::memset(again.row(0) + 3, 255, 3);
    // (0 × 1 + 255 × 0.5) / 1.5 = 85.
    EXPECT_EQ(again.averageArea(0, 0, 1.5, 1)[1], 85);
}

TEST(ImageDataTest, FitIntoKeepsProportionsAndNeverEnlarges)
{
    struct Case {
        uint32_t width, height;
        int32_t boxWidth, boxHeight;
        // The tighter side sets the scale: 4000 × 3000 into 200 × 200 shrinks by 20 to 200 × 150,
        // and 3000 × 4000 into 160 × 120 by 33.3 to 90 × 120.
        uint32_t fittedWidth, fittedHeight;
    } cases[] = {
        { 4000, 3000, 160, 120, 160, 120 },
        { 4000, 3000, 200, 200, 200, 150 },
        { 100, 50, 160, 120, 100, 50 },
        { 3000, 4000, 160, 120, 90, 120 },
    };
    for (const Case& c : cases) {
        ImageData data;
        ASSERT_TRUE(data.setSize(c.width, c.height, 32));
        fill(data, 200);
        EXPECT_TRUE(data.fitInto(c.boxWidth, c.boxHeight));
        EXPECT_EQ(data.width(), c.fittedWidth);
        EXPECT_EQ(data.height(), c.fittedHeight);
        EXPECT_EQ(data.row(data.height() / 2)[0], 200);
    }
    // A picture too thin to keep a pixel cannot be fitted.
    ImageData thin;
    ASSERT_TRUE(thin.setSize(4000, 1, 32));
    fill(thin, 1);
    // The width calls for a scale of 1/40, which leaves the single row 0.025 pixels high.
    EXPECT_FALSE(thin.fitInto(100, 100));
    ImageData empty;
    EXPECT_FALSE(empty.fitInto(100, 100));
    EXPECT_FALSE(empty.resize(10, 10));
}

TEST(ImageDataTest, ResizeMatchesPamscale)
{
    ImageData source;
    std::atomic<bool> cancel { false };
    ASSERT_EQ(ImageKit::decodeFile(samplePath("sample.png"), source, cancel), ipSuccess);
    for (const char* oracle : { "sample.png.16x10.ppm", "sample.png.11x17.ppm" }) {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(readPPM(readBytes(samplePath(oracle)), width, height, expected)) << oracle;
        ImageData data;
        // Works on a copy, because resize changes the picture in place and the source is needed
        // for averageArea and for the next oracle.
        ASSERT_TRUE(data.setSize(source.width(), source.height(), 32));
        std::memcpy(data.pixels(), source.pixels(), source.byteSize());
        ASSERT_TRUE(data.resize(width, height));
        // Every pixel is averageArea of its source rectangle.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // The edges are computed as doubles: they may fall inside a source pixel, which
                // then counts by its share.
                const ImageData::Colour colour = source.averageArea(double(x) / width * source.width(),
                    double(y) / height * source.height(), double(x + 1) / width * source.width(),
                    double(y + 1) / height * source.height());
                ASSERT_EQ(0, std::memcmp(data.row(y) + x * 4, colour.data(), 3)) << x << "," << y;
            }
        const std::vector<uint8_t> actual = topDownRGB(data);
        ASSERT_EQ(actual.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < actual.size(); ++i)
            worst = std::max(worst, std::abs(int(actual[i]) - int(expected[i])));
        // One step of difference per byte is allowed, as the two scalers may round differently.
        EXPECT_LE(worst, 1) << oracle;
    }
}
