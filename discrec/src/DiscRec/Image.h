// DiscRec::Image: the finished image of one disc, produced while it is written. Made by
// DiscRec::FileSystem::createImage, written once by DiscRec::Device::record.
#pragma once

#include <cstdint>
#include <memory>

namespace DiscRec {

namespace Linux {
    class ImageImpl;
}

class Image {
public:
    explicit Image(std::unique_ptr<Linux::ImageImpl> impl);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    uint32_t getTotalBlocks() const;
    Linux::ImageImpl& impl() const { return *FImpl; }

private:
    std::unique_ptr<Linux::ImageImpl> FImpl;
};

} // namespace DiscRec
