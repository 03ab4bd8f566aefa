// WXUtils::TransparentButton: a borderless picture button over its parent's background; its
// pictures come from a push-button controller.
#pragma once

#include "gui/wxutils/src/TransparentBackground.h"

#include <wx/bmpbuttn.h>

namespace WXUtils {

class TransparentButton : public wxBitmapButton {
public:
    TransparentButton() : FBackground(this) { }
    /// Only the parent, the id and the name are used: no picture, no border, default place.
    TransparentButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap = wxNullBitmap,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
        const wxValidator& validator = wxDefaultValidator, const wxString& name = wxButtonNameStr);
    bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap = wxNullBitmap,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
        const wxValidator& validator = wxDefaultValidator, const wxString& name = wxButtonNameStr);

private:
    void OnEraseBackground(wxEraseEvent& event);

    TransparentBackground FBackground;

    wxDECLARE_DYNAMIC_CLASS(TransparentButton);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
