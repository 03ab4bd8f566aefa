#include "gui/wxutils/src/TransparentButton.h"

#include "gui/wxutils/linux/src/GTKLook.h"

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::TransparentButton, wxBitmapButton);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(TransparentButton, wxBitmapButton)
    EVT_ERASE_BACKGROUND(TransparentButton::OnEraseBackground)
wxEND_EVENT_TABLE()

TransparentButton::TransparentButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, const wxPoint& position,
    const wxSize& size, long style, const wxValidator& validator, const wxString& name)
    : FBackground(this)
{
    Create(parent, id, bitmap, position, size, style, validator, name);
}

bool TransparentButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap&, const wxPoint&, const wxSize&, long,
    const wxValidator&, const wxString& name)
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    if (!wxBitmapButton::Create(parent, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
            wxDefaultValidator, name))
        return false;
    // GTK draws the button over its parent's window, so only its own frame and shading could
    // cover the parent's background: take them away.
    Linux::flattenButton(*this);
    return true;
}

void TransparentButton::OnEraseBackground(wxEraseEvent& event)
{
    event.Skip();
    if (wxDC* dc = event.GetDC())
        FBackground.paint(*dc, true);
    event.StopPropagation();
}

} // namespace WXUtils
