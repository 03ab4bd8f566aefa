// WXUtils::WXThumbnailsLook.
#include "gui/wxutils/src/WXThumbnailsLook.h"

#include <algorithm>

using namespace WXUtils;

// Clamps a copy and leaves the original untouched: a spacing of -1 becomes 0, an image width of -1
// becomes 1, and 70000 becomes 65536 for either.
WXThumbnailsLook WXThumbnailsLook::bounded() const
{
    WXThumbnailsLook look = *this;
    for (int* size : { &look.FOuterFrame, &look.FButtonToImage, &look.FImageSpacing, &look.FSelectionFrame,
             &look.FLabelHeight })
        *size = std::clamp(*size, 0, MaxSize);
    look.FImageWidth = std::clamp(look.FImageWidth, 1, MaxSize);
    look.FImageHeight = std::clamp(look.FImageHeight, 1, MaxSize);
    return look;
}
