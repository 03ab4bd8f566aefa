// Image::ImageData: layout changes and the area-averaging scaler.
#include "recovery/src/Image/ImageData.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace Image;

// Holds one picture in a single buffer of unpadded rows and converts, mirrors or scales it.
// FWidth, FHeight and FBitsPerPixel describe the layout of FPixels, and row addresses are computed
// from them, so they must change together with the buffer. Operations that need a second buffer
// therefore fill it completely from the old one and only then move it into FPixels. fitInto works
// out a target size and leaves the scaling to resize, whose arithmetic mirrors that of
// averageArea.
void ImageData::clear()
{
    FPixels.reset();
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 24;
}

bool ImageData::setSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    // The product is taken in 64 bits: 100000 × 100000 passes both side limits, yet its 10^10
    // pixels would overflow 32 bits and are far above MaxPixels.
    if (width > MaxSide || height > MaxSide || (bitsPerPixel != 24 && bitsPerPixel != 32)
        || uint64_t(width) * height > MaxPixels) {
        FPixels.reset();
        FWidth = 0;
        FHeight = 0;
        FBitsPerPixel = 32;
        return false;
    }
    const uint64_t oldSize = byteSize();
    const uint64_t newSize = uint64_t(height) * ((uint64_t(width) * bitsPerPixel + 7) / 8);
    // Only the byte size decides: 4 × 3 at 32 bits and 8 × 2 at 24 bits both take 48 bytes and
    // share a buffer. A picture with a zero side gets no buffer, and row then answers null.
    if (newSize != oldSize || (!FPixels && newSize != 0)) {
        // The old buffer is released first, so the two never exist side by side.
        FPixels.reset();
        if (newSize != 0) {
            // The nothrow form answers null on failure, which becomes a false result instead of an
            // exception.
            FPixels.reset(new (std::nothrow) uint8_t[newSize]);
            if (!FPixels) {
                FWidth = 0;
                FHeight = 0;
                FBitsPerPixel = 32;
                return false;
            }
        }
    }
    FWidth = width;
    FHeight = height;
    FBitsPerPixel = bitsPerPixel;
    return true;
}

uint8_t* ImageData::row(uint32_t index)
{
    if (index >= FHeight || !FPixels)
        return nullptr;
    return FPixels.get() + uint64_t(index) * rowBytes();
}

const uint8_t* ImageData::row(uint32_t index) const
{
    if (index >= FHeight || !FPixels)
        return nullptr;
    return FPixels.get() + uint64_t(index) * rowBytes();
}

// Reverses the row order, turning bottom-first rows into top-first ones and back. Fewer than two
// rows are their own mirror image.
void ImageData::flipVertical()
{
    if (!FPixels || FHeight < 2)
        return;
    const uint64_t stride = rowBytes();
    std::unique_ptr<uint8_t[]> flipped(new uint8_t[byteSize()]);
    for (uint32_t y = 0; y < FHeight; ++y)
        std::memcpy(flipped.get() + uint64_t(y) * stride, row(FHeight - 1 - y), stride);
    FPixels = std::move(flipped);
}

// Exchanges bytes 0 and 2 of each pixel, so a second call restores the picture; green and a fourth
// byte stay untouched.
void ImageData::swapRedBlue()
{
    if (!FPixels || FBitsPerPixel < 24)
        return;
    const uint32_t step = FBitsPerPixel / 8;
    for (uint32_t y = 0; y < FHeight; ++y) {
        uint8_t* pixel = row(y);
        for (uint32_t x = 0; x < FWidth; ++x, pixel += step)
            std::swap(pixel[0], pixel[2]);
    }
}

void ImageData::to32Bit()
{
    if (FBitsPerPixel != 24 || !FPixels || byteSize() == 0)
        return;
    std::unique_ptr<uint8_t[]> wide(new uint8_t[uint64_t(FWidth) * FHeight * 4]);
    uint8_t* target = wide.get();
    for (uint32_t y = 0; y < FHeight; ++y) {
        const uint8_t* source = row(y);
        for (uint32_t x = 0; x < FWidth; ++x, source += 3, target += 4) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = 0;
        }
    }
    // row() above still had to compute 24-bit addresses, so the buffer and the bit count change
    // only after the last row is read.
    FPixels = std::move(wide);
    FBitsPerPixel = 32;
}

bool ImageData::fitInto(int32_t boxWidth, int32_t boxHeight)
{
    if (!FPixels || FWidth == 0 || FHeight == 0)
        return false;
    // The smaller ratio makes both sides fit: 400 × 200 into 100 × 100 gives ratios 0.5 and 0.25,
    // so the result is 100 × 50.
    const float factor = std::min(float(boxHeight) / float(FHeight), float(boxWidth) / float(FWidth));
    if (factor >= 1.0f)
        return true;
    const float width = float(FWidth) * factor;
    const float height = float(FHeight) * factor;
    // A negative box side gives a negative size, whose conversion to uint32_t would be undefined.
    if (!(width >= 0.0f) || !(height >= 0.0f))
        return false;
    // The conversion cuts off fractions: 1000 × 2 into 100 × 100 leaves a height of 0.2, which
    // becomes 0 and is refused by resize.
    return resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

namespace {

// The source pixels one target column (or row) averages, with their weights, as averageArea
// weighs them; computed once per column instead of once per pixel.
struct Span {
    // The initial values describe an empty range, as FLast lies before FFirst.
    int64_t FFirst = 0;
    int64_t FLast = -1;
    std::vector<double> FWeights;
    // The length of the range in source pixels, fractions included; sums are divided by it to give
    // a mean.
    double FExtent = 1;
};

Span spanOf(double from, double to, uint32_t size)
{
    Span span;
    const double first = std::floor(from);
    const double last = std::ceil(to) - 1;
    // The loop range is clamped to the picture, but the weights below compare with the unclamped
    // edges. If rounding puts the end just past 5, last is 5, the loop stops at pixel 4, and that
    // pixel keeps its full weight.
    span.FFirst = std::max<int64_t>(int64_t(first), 0);
    span.FLast = std::min<int64_t>(int64_t(last), int64_t(size) - 1);
    span.FExtent = to - from;
    for (int64_t k = span.FFirst; k <= span.FLast; ++k) {
        double weight = 1.0;
        if (double(k) == first)
            weight = 1.0 - (from - first);
        else if (double(k) == last)
            weight = 1.0 - (std::ceil(to) - to);
        span.FWeights.push_back(weight);
    }
    return span;
}

} // namespace

// Every refusal comes before the members are touched, so a false answer leaves the picture
// unchanged.
bool ImageData::resize(uint32_t newWidth, uint32_t newHeight)
{
    if (!FPixels || newWidth == 0 || newHeight == 0)
        return false;
    if (newWidth == FWidth && newHeight == FHeight)
        return true;
    if (newWidth > MaxSide || newHeight > MaxSide || uint64_t(newWidth) * newHeight > MaxPixels)
        return false;
    const uint32_t step = FBitsPerPixel / 8;
    const uint64_t stride = (uint64_t(newWidth) * FBitsPerPixel + 7) / 8;
    std::unique_ptr<uint8_t[]> scaled(new (std::nothrow) uint8_t[stride * newHeight]);
    if (!scaled)
        return false;
    // The same arithmetic as averageArea, in the same order, so both give the same bytes.
    std::vector<Span> columns;
    // A column's span depends only on m, so one set serves all target rows; the row span is
    // computed once per target row.
    columns.reserve(newWidth);
    for (uint32_t m = 0; m < newWidth; ++m)
        columns.push_back(spanOf(double(m) / newWidth * FWidth, double(m + 1) / newWidth * FWidth, FWidth));
    // Holds each possible byte value divided by 255.0, the same quotient averageArea computes per
    // pixel.
    double unit[256];
    for (int value = 0; value < 256; ++value)
        unit[value] = value / 255.0;
    for (uint32_t i = 0; i < newHeight; ++i) {
        const Span rows = spanOf(double(i) / newHeight * FHeight, double(i + 1) / newHeight * FHeight, FHeight);
        uint8_t* target = scaled.get() + uint64_t(i) * stride;
        for (uint32_t m = 0; m < newWidth; ++m, target += step) {
            const Span& span = columns[m];
            double total[3] = { 0, 0, 0 };
            for (int64_t j = rows.FFirst; j <= rows.FLast; ++j) {
                const uint8_t* pixel = row(uint32_t(j)) + uint64_t(span.FFirst) * step;
                double rowSum[3] = { 0, 0, 0 };
                for (double weight : span.FWeights) {
                    rowSum[0] += unit[pixel[0]] * weight;
                    rowSum[1] += unit[pixel[1]] * weight;
                    rowSum[2] += unit[pixel[2]] * weight;
                    pixel += step;
                }
                const double weight = rows.FWeights[size_t(j - rows.FFirst)];
                // Dividing by the column extent gives the mean of this source row, which then
                // counts by the row's own weight. The row extent divides the total at the end.
                for (int c = 0; c < 3; ++c)
                    total[c] += rowSum[c] / span.FExtent * weight;
            }
            for (int c = 0; c < 3; ++c) {
                // Adding 0.5 before floor rounds to the nearest value: a mean of 0.5 gives 127.5
                // and becomes 128.
                const double value = std::floor(total[c] / rows.FExtent * 255.0 + 0.5);
                target[c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
            }
            if (step == 4)
                target[3] = 0;
        }
    }
    // The source rows were addressed through the old width and height, so the new size is set only
    // now.
    FPixels = std::move(scaled);
    FWidth = newWidth;
    FHeight = newHeight;
    return true;
}

ImageData::Colour ImageData::averageArea(double x0, double y0, double x1, double y1) const
{
    Colour colour { 0, 0, 0 };
    // The negated comparisons also catch NaN, so an empty, reversed or undefined rectangle gives
    // 0, 0, 0.
    if (!FPixels || FWidth == 0 || FHeight == 0 || !(x1 > x0) || !(y1 > y0))
        return colour;
    const uint32_t step = FBitsPerPixel / 8;
    const double firstColumn = std::floor(x0);
    const double lastColumn = std::ceil(x1) - 1;
    const double firstRow = std::floor(y0);
    const double lastRow = std::ceil(y1) - 1;
    // Rounding of the callers' fractions may reach just past the picture.
    const int64_t columnEnd = std::min<int64_t>(int64_t(lastColumn), int64_t(FWidth) - 1);
    const int64_t rowEnd = std::min<int64_t>(int64_t(lastRow), int64_t(FHeight) - 1);
    double total[3] = { 0, 0, 0 };
    for (int64_t j = std::max<int64_t>(int64_t(firstRow), 0); j <= rowEnd; ++j) {
        const uint8_t* source = row(uint32_t(j));
        double rowSum[3] = { 0, 0, 0 };
        for (int64_t k = std::max<int64_t>(int64_t(firstColumn), 0); k <= columnEnd; ++k) {
            double weight = 1.0;
            if (double(k) == firstColumn)
                weight = 1.0 - (x0 - firstColumn);
            else if (double(k) == lastColumn)
                weight = 1.0 - (std::ceil(x1) - x1);
            const uint8_t* pixel = source + uint64_t(k) * step;
            for (int c = 0; c < 3; ++c)
                rowSum[c] += pixel[c] / 255.0 * weight;
        }
        double weight = 1.0;
        if (double(j) == firstRow)
            weight = 1.0 - (y0 - firstRow);
        else if (double(j) == lastRow)
            weight = 1.0 - (std::ceil(y1) - y1);
        // The order of divisions and multiplications matches resize. Floating-point results depend
        // on it, so a change here needs the same change there.
        for (int c = 0; c < 3; ++c)
            total[c] += rowSum[c] / (x1 - x0) * weight;
    }
    for (int c = 0; c < 3; ++c) {
        const double value = std::floor(total[c] / (y1 - y0) * 255.0 + 0.5);
        colour[c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return colour;
}

void ImageData::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FWidth", FWidth).member("FHeight", FHeight).member("FBitsPerPixel", FBitsPerPixel);
}
