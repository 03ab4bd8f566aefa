// WXUtils::WXThumbnailsLook: sizes, colours and font of a thumbnail strip, copied by value.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>

namespace WXUtils {

struct WXThumbnailsLook {
    int FOuterFrame = 5;
    int FButtonToImage = 5;
    int FImageSpacing = 10;
    int FImageWidth = 256;
    int FImageHeight = 200;
    int FSelectionFrame = 5;
    int FLabelHeight = 25;
    wxColour FColorImageBackground { 128, 135, 227 };
    wxColour FColorImageBackgroundHover { 146, 152, 231 };
    wxColour FColorFrame { 179, 124, 228 };
    wxColour FColorFrameHover { 193, 150, 233 };
    wxColour FColorFrameSelected { 7, 24, 237 };
    wxColour FColorFrameSelectedHover { 32, 48, 249 };
    wxColour FColorLabel { 0, 0, 0 };
    wxColour FColorLabelHover { 49, 49, 49 };
    wxColour FColorLabelInvalidName { 255, 0, 0 };
    wxColour FColorBackgroundGradientLeft { 0, 0, 0 };
    wxColour FColorBackgroundGradientRight { 255, 255, 255 };
    wxFont FFont;

    /// A copy whose sizes the strip can lay out: image width and height at least 1, the
    /// other sizes at least 0, none above MaxSize, so that the pitch is positive and no
    /// position overflows. A number read from a configuration of another type is -1.
    WXThumbnailsLook bounded() const;

    static constexpr int MaxSize = 1 << 16;
};

} // namespace WXUtils
