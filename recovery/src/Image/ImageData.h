// Image::ImageData: a decoded picture as the producer threads hand it on: rows bottom first,
// pixels blue, green, red (and a fourth byte, 0), each row exactly (width × bits + 7) ÷ 8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace Image {

class ImageData {
public:
    /// Larger widths and heights are refused by setSize.
    static constexpr uint32_t MaxSide = 100000;
    /// Pictures of more pixels are refused by setSize: a damaged header must not make the
    /// program allocate gigabytes (2^27 pixels are 512 MiB at 32 bits).
    static constexpr uint64_t MaxPixels = uint64_t(1) << 27;

    /// Three channel values in their byte order.
    using Colour = std::array<uint8_t, 3>;

    ImageData() = default;
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    /// 0 × 0 with 24 bits per pixel, no buffer.
    void clear();

    /// Makes room for a picture; the contents are undefined, and the buffer is reallocated only
    /// when the byte size changes. A side above MaxSide, more than MaxPixels pixels, bits
    /// other than 24 or 32, or a failed allocation leave 0 × 0 with 32 bits and answer false.
    bool setSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

    /// The row's first byte; null for index ≥ height.
    uint8_t* row(uint32_t index);
    const uint8_t* row(uint32_t index) const;

    void flipVertical();
    void swapRedBlue();
    /// 24-bit data becomes 32-bit with a fourth byte of 0; anything else stays.
    void to32Bit();

    /// Shrinks the picture into the box keeping its proportions; never enlarges. False when
    /// the shrunk picture would be empty or there is no picture.
    bool fitInto(int32_t boxWidth, int32_t boxHeight);
    /// Area-averaging scale to the new size.
    bool resize(uint32_t newWidth, uint32_t newHeight);
    /// Mean of the source rectangle [x0, x1) × [y0, y1), partial pixels weighted by their share.
    Colour averageArea(double x0, double y0, double x1, double y1) const;

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    uint64_t rowBytes() const { return (uint64_t(FWidth) * FBitsPerPixel + 7) / 8; }
    uint64_t byteSize() const { return uint64_t(FHeight) * rowBytes(); }
    uint8_t* pixels() { return FPixels.get(); }
    const uint8_t* pixels() const { return FPixels.get(); }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    std::unique_ptr<uint8_t[]> FPixels;
};

} // namespace Image
