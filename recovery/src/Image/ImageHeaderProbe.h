// Image::ImageHeaderProbe: the format and the pixel count of a picture, read from its header
// before any decoder sees it. The image kit allocates by the sizes a header announces, so a
// damaged or crafted header is refused here, before anything is allocated.
#pragma once

#include <cstdint>
#include <functional>

namespace Image {

class ImageHeaderProbe {
public:
    /// Formats the image kit decodes for us.
    enum EFormat : int32_t { pfNone = 0, pfBMP, pfPNG, pfGIF, pfJPEG, pfTIFF };

    /// Reads up to length bytes at offset; answers how many it read.
    using Reader = std::function<uint64_t(uint64_t offset, void* buffer, uint64_t length)>;

    ImageHeaderProbe(Reader reader, uint64_t size);

    /// True when the content is one of the formats and its size could be read.
    bool probe();

    EFormat format() const { return FFormat; }
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    /// The pixels the decoder will hold: width × height, for a GIF the sum over its frames
    /// (the kit decodes every frame) and at least its logical screen.
    uint64_t pixelCount() const { return FPixelCount; }

private:
    bool probeBMP();
    bool probePNG();
    bool probeGIF();
    bool probeJPEG();
    bool probeTIFF();
    bool readAt(uint64_t offset, void* buffer, uint64_t length);

    Reader FReader;
    uint64_t FSize;
    EFormat FFormat = pfNone;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint64_t FPixelCount = 0;
};

} // namespace Image
