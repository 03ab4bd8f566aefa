// Image::ImageCacheEventHandler: hears, during the cache's tick on the GUI thread, of pictures
// delivered and of pictures dropped to keep the cache within its limit.
#pragma once

#include "recovery/src/Image/EImageParseResult.h"

#include <string>

namespace Image {

class ImageCache;
class ImageData;

class ImageCacheEventHandler {
public:
    virtual ~ImageCacheEventHandler() = default;
    /// The data belongs to the cache and is valid during the call only; null without a picture.
    virtual void handleImageData(ImageCache* cache, const std::string& name, EImageParseResult result,
        const ImageData* data)
        = 0;
    virtual void handleImageDataExpired(ImageCache* cache, const std::string& name) = 0;
};

} // namespace Image
