// WXUtils::TransparentBackground: how a transparent widget shows its parent's background. The
// parent paints its background into an off-screen bitmap, clipped to the widget, and the
// widget copies its part of it; the bitmap is kept until the widget or the parent moves or
// changes size, or a repaint is forced.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

class wxDC;
class wxWindow;

namespace WXUtils {

class TransparentBackground {
public:
    explicit TransparentBackground(wxWindow* owner) : FOwner(owner) { }
    TransparentBackground(const TransparentBackground&) = delete;
    TransparentBackground& operator=(const TransparentBackground&) = delete;

    /// Draws the part of the parent's background behind the owner into dc at the owner's
    /// client origin. Nothing for an owner without a parent, at a negative x or y, or wholly
    /// right of or below the parent's client area.
    void paint(wxDC& dc, bool force);

    /// Asks the window to paint its background, in its own client coordinates, into dc: a
    /// window that paints its background on the toolkit's erase request (a gradient panel,
    /// a transparent panel asking its own parent) paints it; any other shows its background
    /// colour.
    static void requestBackground(wxWindow& window, wxDC& dc);

    const wxBitmap& cache() const { return FCache; }

private:
    wxWindow* FOwner;
    wxRect FParentRect;
    wxRect FOwnRect;
    wxBitmap FCache;
};

} // namespace WXUtils
