// Image::ImageKit: wxImage with its handlers. Producer threads call it; the toolkit's log is
// switched off for the calling thread around every decoding, so that no message box is ever
// raised from a worker.
#include "recovery/src/Image/ImageKit.h"

#include "recovery/src/Image/ImageData.h"
#include "recovery/src/Image/ImageHeaderProbe.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>

using namespace Image;

namespace {

wxBitmapType bitmapTypeOf(ImageHeaderProbe::EFormat format)
{
    switch (format) {
    case ImageHeaderProbe::pfBMP:
        return wxBITMAP_TYPE_BMP;
    case ImageHeaderProbe::pfPNG:
        return wxBITMAP_TYPE_PNG;
    case ImageHeaderProbe::pfGIF:
        return wxBITMAP_TYPE_GIF;
    case ImageHeaderProbe::pfJPEG:
        return wxBITMAP_TYPE_JPEG;
    case ImageHeaderProbe::pfTIFF:
        return wxBITMAP_TYPE_TIFF;
    case ImageHeaderProbe::pfNone:
        break;
    }
    return wxBITMAP_TYPE_INVALID;
}

bool withinLimits(const ImageHeaderProbe& probe, uint64_t maxPixels)
{
    return probe.width() <= ImageData::MaxSide && probe.height() <= ImageData::MaxSide
        && probe.pixelCount() <= maxPixels;
}

// The kit's rows are top first, red-green-blue; ours bottom first, blue-green-red-0.
EImageParseResult copyPicture(const wxImage& image, uint64_t maxPixels, ImageData& data,
    const std::atomic<bool>& cancel)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const unsigned char* rgb = image.GetData();
    if (width <= 0 || height <= 0 || !rgb || uint64_t(width) * uint64_t(height) > maxPixels
        || !data.setSize(uint32_t(width), uint32_t(height), 32)) {
        data.clear();
        return ipFailed;
    }
    // Transparent parts (a GIF's mask colour, a PNG's alpha) are shown on white: the kit's
    // stand-in colour for them means nothing in the picture.
    const bool masked = image.HasMask();
    const unsigned char maskRed = masked ? image.GetMaskRed() : 0;
    const unsigned char maskGreen = masked ? image.GetMaskGreen() : 0;
    const unsigned char maskBlue = masked ? image.GetMaskBlue() : 0;
    const unsigned char* alphas = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (int y = 0; y < height; ++y) {
        const uint64_t first = uint64_t(height - 1 - y) * uint64_t(width);
        const unsigned char* source = rgb + first * 3;
        const unsigned char* alpha = alphas ? alphas + first : nullptr;
        uint8_t* target = data.row(uint32_t(y));
        for (int x = 0; x < width; ++x, source += 3, target += 4) {
            if (masked && source[0] == maskRed && source[1] == maskGreen && source[2] == maskBlue) {
                target[0] = target[1] = target[2] = 255;
            } else if (alpha) {
                const unsigned a = alpha[x];
                for (int c = 0; c < 3; ++c)
                    target[c] = uint8_t((source[2 - c] * a + 255 * (255 - a) + 127) / 255);
            } else {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
            }
            target[3] = 0;
        }
        if (cancel) {
            data.clear();
            return ipFailed;
        }
    }
    return ipSuccess;
}

// The toolkit creates a thread's log record, and on first use the lock of the list of all
// records, without a lock of its own; threads make their first switch one at a time.
std::mutex& toolkitThreadLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

ImageKit::QuietLog::QuietLog()
{
    std::lock_guard<std::mutex> lock(toolkitThreadLock());
    FWasEnabled = wxLog::EnableLogging(false);
}

ImageKit::QuietLog::~QuietLog()
{
    // Before the toolkit is initialised every thread counts as its main thread and shares one flag.
    std::lock_guard<std::mutex> lock(toolkitThreadLock());
    wxLog::EnableLogging(FWasEnabled);
}

void ImageKit::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Handlers already registered are kept; the kit drops the duplicates.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG) || !wxImage::FindHandler(wxBITMAP_TYPE_JPEG)
            || !wxImage::FindHandler(wxBITMAP_TYPE_TIFF) || !wxImage::FindHandler(wxBITMAP_TYPE_GIF)) {
            QuietLog quiet;
            wxInitAllImageHandlers();
        }
    });
}

EImageParseResult ImageKit::decodeFile(
    const std::string& path, ImageData& data, const std::atomic<bool>& cancel, int32_t fitWidth, int32_t fitHeight)
{
    ImageHeaderProbe::EFormat format = ImageHeaderProbe::pfNone;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return ipFailed;
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        if (size <= 0)
            return ipFailed;
        ImageHeaderProbe probe(
            [&file](uint64_t offset, void* buffer, uint64_t length) -> uint64_t {
                file.clear();
                file.seekg(std::streamoff(offset));
                file.read(static_cast<char*>(buffer), std::streamsize(length));
                return uint64_t(file.gcount());
            },
            uint64_t(size));
        if (!probe.probe() || !withinLimits(probe, ImageData::MaxPixels))
            return ipFailed;
        format = probe.format();
    }
    try {
        QuietLog quiet;
        wxImage image;
        if (format == ImageHeaderProbe::pfJPEG && fitWidth > 0 && fitHeight > 0) {
            // The kit halves the picture while it is larger than these (libjpeg scales while
            // decoding), so it stays larger than the box on one side at least and fitting it
            // loses nothing.
            image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, int(std::min<int64_t>(int64_t(fitWidth) * 2, INT32_MAX)));
            image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, int(std::min<int64_t>(int64_t(fitHeight) * 2, INT32_MAX)));
        }
        if (!image.LoadFile(wxString::FromUTF8(path.c_str()), bitmapTypeOf(format)) || !image.IsOk())
            return ipFailed;
        return copyPicture(image, ImageData::MaxPixels, data, cancel);
    } catch (const std::bad_alloc&) {
        data.clear();
        return ipFailed;
    }
}

EImageParseResult ImageKit::decodeJPEG(const uint8_t* bytes, uint64_t size, uint64_t maxPixels, ImageData& data,
    const std::atomic<bool>& cancel)
{
    ImageHeaderProbe probe(
        [bytes, size](uint64_t offset, void* buffer, uint64_t length) -> uint64_t {
            if (offset >= size)
                return 0;
            const uint64_t count = std::min(length, size - offset);
            std::memcpy(buffer, bytes + offset, count);
            return count;
        },
        size);
    if (!probe.probe() || probe.format() != ImageHeaderProbe::pfJPEG
        || !withinLimits(probe, std::min(maxPixels, ImageData::MaxPixels)))
        return ipFailed;
    try {
        QuietLog quiet;
        wxMemoryInputStream stream(bytes, size_t(size));
        wxImage image;
        if (!image.LoadFile(stream, wxBITMAP_TYPE_JPEG) || !image.IsOk())
            return ipFailed;
        return copyPicture(image, maxPixels, data, cancel);
    } catch (const std::bad_alloc&) {
        data.clear();
        return ipFailed;
    }
}
