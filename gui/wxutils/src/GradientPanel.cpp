/*
 * Fills a panel's background with a gradient each time wx asks for an erase. The setters store a
 * colour or style and call Refresh(true), which requests that erase and so brings the new value to
 * the screen through OnEraseBackground and paintGradient. No picture is cached: the fill is
 * computed from the current client size.
 */
#include "gui/wxutils/src/GradientPanel.h"

#include "gui/wxutils/src/TabStops.h"

#include <wx/dc.h>

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::GradientPanel, wxPanel);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(GradientPanel, wxPanel)
    EVT_ERASE_BACKGROUND(GradientPanel::OnEraseBackground)
wxEND_EVENT_TABLE()

GradientPanel::GradientPanel(wxWindow* parent, wxWindowID id, const wxPoint&, const wxSize&, long, const wxString& name)
{
    // The gradient spans the whole panel, so repainting only the newly exposed strip after a
    // resize would leave outdated colours beside it.
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE, name);
    noTabStop(*this);
}

void GradientPanel::setGradientStyle(int style)
{
    FGradientStyle = style;
    Refresh(true);
}

void GradientPanel::setGradientStartColor(const wxColour& colour)
{
    FGradientStartColor = colour;
    Refresh(true);
}

void GradientPanel::setGradientEndColor(const wxColour& colour)
{
    FGradientEndColor = colour;
    Refresh(true);
}

void GradientPanel::paintGradient(wxDC& dc, const wxRect& rect) const
{
    const int x = rect.x;
    const int y = rect.y;
    const int width = rect.width;
    const int height = rect.height;
    switch (FGradientStyle) {
    case gsBackground:
        // Two equal colours make this a flat fill.
        dc.GradientFillLinear(rect, GetBackgroundColour(), GetBackgroundColour(), wxRIGHT);
        break;
    case gsHorizontal:
        dc.GradientFillLinear(rect, FGradientStartColor, FGradientEndColor, wxRIGHT);
        break;
    case gsVertical:
        dc.GradientFillLinear(rect, FGradientStartColor, FGradientEndColor, wxDOWN);
        break;
    case gsVerticalMirrored: {
        const int half = height / 2;
        dc.GradientFillLinear(wxRect(x, y, width, half), FGradientStartColor, FGradientEndColor, wxDOWN);
        // The lower half takes the odd row: height 101 gives 50 rows, then 51.
        dc.GradientFillLinear(wxRect(x, y + half, width, height - half), FGradientEndColor, FGradientStartColor, wxDOWN);
        break;
    }
    case gsHorizontalMirrored: {
        // The right half starts one column early, so the two halves meet without a seam.
        const int half = width / 2;
        // For width 101, half is 50: the left part covers columns 0 to 49, the right one 49 to
        // 100.
        dc.GradientFillLinear(wxRect(x, y, half, height), FGradientStartColor, FGradientEndColor, wxRIGHT);
        dc.GradientFillLinear(wxRect(x + half - 1, y, width - half + 1, height), FGradientEndColor, FGradientStartColor, wxRIGHT);
        break;
    }
    default:
        break;
    }
}

void GradientPanel::OnEraseBackground(wxEraseEvent& event)
{
    wxDC* dc = event.GetDC();
    if (!dc)
        return;
    // The event is not skipped, so the default erase does not follow and cover the gradient.
    paintGradient(*dc, wxRect(GetClientAreaOrigin(), GetClientSize()));
}

} // namespace WXUtils
