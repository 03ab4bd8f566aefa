/*
 * Shows what its parent paints behind it by answering both erase and paint events with a copy of
 * the parent's background.
 */
#include "gui/wxutils/src/TransparentPanel.h"

#include "gui/wxutils/src/TabStops.h"

#include <wx/dcclient.h>

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::TransparentPanel, wxPanel);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(TransparentPanel, wxPanel)
    EVT_ERASE_BACKGROUND(TransparentPanel::OnEraseBackground)
    EVT_PAINT(TransparentPanel::OnPaint)
wxEND_EVENT_TABLE()

TransparentPanel::TransparentPanel(wxWindow* parent, wxWindowID id, const wxPoint&, const wxSize&, long, const wxString& name)
    : FBackground(this)
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, name);
    noTabStop(*this);
}

void TransparentPanel::OnEraseBackground(wxEraseEvent& event)
{
    if (wxDC* dc = event.GetDC())
        FBackground.paint(*dc, true);
}

void TransparentPanel::OnPaint(wxPaintEvent& event)
{
    {
        wxPaintDC dc(this);
        // Forced, because the cache compares only rectangles and would miss a parent that changed
        // its colours without moving.
        FBackground.paint(dc, true);
    }
    // Lets the handlers after this one see the event too.
    event.Skip();
}

} // namespace WXUtils
