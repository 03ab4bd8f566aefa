// Image::ImageResponse: a worker's answer to one request, carried through the pool's response
// ring to the cache's tick, which deletes it.
#pragma once

#include "recovery/src/Image/EImageParseResult.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/src/Image/ImageRequest.h"

#include <memory>

namespace Image {

struct ImageResponse {
    std::unique_ptr<ImageRequest> FRequest;
    std::unique_ptr<ImageData> FThumbnailData;
    std::unique_ptr<ImageData> FImageData;
    EImageParseResult FThumbnailResult = ipCanceled;
    EImageParseResult FDataResult = ipCanceled;
};

} // namespace Image
