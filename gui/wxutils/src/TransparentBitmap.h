// WXUtils::TransparentBitmap: a picture centred over its parent's background.
#pragma once

#include "gui/wxutils/src/TransparentBackground.h"

#include <wx/statbmp.h>

namespace WXUtils {

class TransparentBitmap : public wxStaticBitmap {
public:
    TransparentBitmap() : FBackground(this) { }
    /// Only the parent and the name are used; the picture is given with SetBitmap.
    TransparentBitmap(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap = wxNullBitmap,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
        const wxString& name = wxT("staticBitmap"));

    /// The picture, with its mask or alpha, centred on the window's full size.
    void drawBitmap(wxDC& dc);

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);

    TransparentBackground FBackground;

    wxDECLARE_DYNAMIC_CLASS(TransparentBitmap);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
