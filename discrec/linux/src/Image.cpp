// The handle of a disc image; its stream lives in the platform part.
#include "discrec/src/DiscRec/Image.h"

#include "discrec/linux/src/ImageImpl.h"

using namespace DiscRec;

Image::Image(std::unique_ptr<Linux::ImageImpl> impl)
    : FImpl(std::move(impl))
{
}

Image::~Image() = default;

uint32_t Image::getTotalBlocks() const { return FImpl->totalBlocks(); }
