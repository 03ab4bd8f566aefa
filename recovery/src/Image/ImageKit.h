// Image::ImageKit: the image kit (wxImage) behind the loader: BMP, PNG, GIF, JPEG and TIFF
// files, and JPEG streams in memory, decoded into Image::ImageData (32 bits, bottom row first,
// blue-green-red). The format comes from the content; the size its header announces is checked
// before the kit allocates anything.
#pragma once

#include "recovery/src/Image/EImageParseResult.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Image {

class ImageData;

class ImageKit {
public:
    /// While alive, the toolkit's log of the calling thread is off: a worker never raises a
    /// message box. Nests.
    class QuietLog {
    public:
        QuietLog();
        ~QuietLog();
        QuietLog(const QuietLog&) = delete;
        QuietLog& operator=(const QuietLog&) = delete;

    private:
        bool FWasEnabled = true;
    };

    /// Registers the kit's decoders once; call on the GUI thread before the first producer
    /// thread starts (the pool does). Later calls do nothing.
    static void initialize();

    /// ipSuccess, or ipFailed for an unknown or damaged format, a picture of more than
    /// ImageData::MaxPixels pixels, a failed allocation, or a cancellation seen between rows.
    /// With a box (fitWidth by fitHeight) a JPEG is decoded at 1/2, 1/4 or 1/8 of its size
    /// where that still covers what fits the box, which takes a fraction of the memory and time.
    static EImageParseResult decodeFile(const std::string& path, ImageData& data, const std::atomic<bool>& cancel,
        int32_t fitWidth = 0, int32_t fitHeight = 0);

    /// The same for a JPEG stream in memory, refusing more than maxPixels pixels.
    static EImageParseResult decodeJPEG(const uint8_t* bytes, uint64_t size, uint64_t maxPixels, ImageData& data,
        const std::atomic<bool>& cancel);
};

} // namespace Image
