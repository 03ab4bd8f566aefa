#include "gui/wxutils/src/TransparentBitmap.h"

#include <wx/dcclient.h>

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::TransparentBitmap, wxStaticBitmap);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(TransparentBitmap, wxStaticBitmap)
    EVT_ERASE_BACKGROUND(TransparentBitmap::OnEraseBackground)
    EVT_PAINT(TransparentBitmap::OnPaint)
wxEND_EVENT_TABLE()

// GTK draws a static bitmap itself, on top of what its parent painted, so on screen the
// parent's background shows around the picture already; the handlers serve toolkits that
// give the control a window of its own.
TransparentBitmap::TransparentBitmap(wxWindow* parent, wxWindowID, const wxBitmap&, const wxPoint&, const wxSize&, long,
    const wxString& name)
    : FBackground(this)
{
    Create(parent, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, name);
}

void TransparentBitmap::drawBitmap(wxDC& dc)
{
    const wxBitmap bitmap = GetBitmap();
    if (!bitmap.IsOk())
        return;
    const wxSize size = GetSize();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawBitmap(bitmap, (size.x - bitmap.GetWidth()) / 2, (size.y - bitmap.GetHeight()) / 2, true);
}

void TransparentBitmap::OnEraseBackground(wxEraseEvent& event)
{
    wxDC* dc = event.GetDC();
    if (!dc)
        return;
    FBackground.paint(*dc, true);
    drawBitmap(*dc);
}

void TransparentBitmap::OnPaint(wxPaintEvent&)
{
    if (!GetBitmap().IsOk())
        return;
    wxPaintDC dc(this);
    drawBitmap(dc);
}

} // namespace WXUtils
