// Image::ImageCacheItem: the cache's entry for one registered name.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "recovery/src/Image/EImageParseResult.h"
#include "recovery/src/Image/ImageData.h"

#include <list>
#include <memory>
#include <optional>
#include <string>

namespace Image {

struct ImageRequest;

struct ImageCacheItem {
    std::string FName;
    std::string FFileName;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    /// A result has arrived and not expired.
    bool FResultKnown = false;
    /// Present only with the result ipSuccess.
    std::unique_ptr<ImageData> FData;
    /// The request in flight, as identity only: the pool or a worker owns it.
    ImageRequest* FPendingRequest = nullptr;
    EImageParseResult FLastResult = ipCanceled;
    /// Position in the cache's use order while the entry holds data.
    std::optional<std::list<ImageCacheItem*>::iterator> FUsePosition;
};

} // namespace Image
