// Image::ImageRequest: one file to decode, with the boxes of the pictures wanted. Owned by the
// pool while queued, then by the response that answers it; the cache keeps its address only
// as the identity of the request in flight.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Image {

struct ImageRequest {
    ImageRequest() = default;
    ImageRequest(const ImageRequest& other)
        : FFilePath(other.FFilePath)
        , FFileType(other.FFileType)
        , FThumbnailWidth(other.FThumbnailWidth)
        , FThumbnailHeight(other.FThumbnailHeight)
        , FDataWidth(other.FDataWidth)
        , FDataHeight(other.FDataHeight)
        , FPriority(other.FPriority)
        , FCancelled(other.FCancelled.load())
    {
    }
    ImageRequest& operator=(const ImageRequest&) = delete;

    std::string FFilePath;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    /// No thumbnail is made when either is below 1.
    int32_t FThumbnailWidth = 0;
    int32_t FThumbnailHeight = 0;
    /// No full image is made when either is below 1.
    int32_t FDataWidth = 0;
    int32_t FDataHeight = 0;
    /// Lower values are served first.
    int32_t FPriority = 1;
    /// Set by the pool's cancel (GUI thread) or by a worker that gave up; workers read it
    /// between steps.
    std::atomic<bool> FCancelled { false };
};

} // namespace Image
