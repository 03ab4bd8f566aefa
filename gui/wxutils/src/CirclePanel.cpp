/*
 * Shows a filled disc with a ring inside it, drawn once into an off-screen bitmap and copied to
 * the window whenever its background is erased. The setters store a value and queue one redraw,
 * which drops the bitmap; the next erase renders it again at the current client size. All drawing
 * goes through paintTo, which decides whether the bitmap can be reused.
 */
#include "gui/wxutils/src/CirclePanel.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::CirclePanel, wxPanel);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(CirclePanel, wxPanel)
    EVT_ERASE_BACKGROUND(CirclePanel::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {
    bool sameColour(const wxColour& a, const wxColour& b)
    {
        // Components are compared only when both colours are valid; two invalid ones count as
        // equal, so setting an unset colour again causes no redraw.
        if (a.IsOk() != b.IsOk())
            return false;
        if (!a.IsOk())
            return true;
        return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue() && a.Alpha() == b.Alpha();
    }
} // namespace

CirclePanel::CirclePanel(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, position, size, style, name)
{
}

void CirclePanel::setBorderThickness(int thickness)
{
    if (thickness == FBorderThickness)
        return;
    FBorderThickness = thickness;
    scheduleRedraw();
}

void CirclePanel::setRingThickness(int thickness)
{
    if (thickness == FRingThickness)
        return;
    FRingThickness = thickness;
    scheduleRedraw();
}

void CirclePanel::setRingColor(const wxColour& colour)
{
    if (sameColour(colour, FRingColor))
        return;
    FRingColor = colour;
    scheduleRedraw();
}

void CirclePanel::setCircleColor(const wxColour& colour)
{
    if (sameColour(colour, FCircleColor))
        return;
    FCircleColor = colour;
    scheduleRedraw();
}

// Several setters called in one event handler lead to a single refresh, as the flag stays set
// until the queued call runs.
void CirclePanel::scheduleRedraw()
{
    if (FRedrawPending)
        return;
    FRedrawPending = true;
    // Queued on the panel itself, so a panel destroyed first takes the call with it.
    CallAfter([this] {
        // Cleared first, so that a later change can queue a new redraw.
        FRedrawPending = false;
        // paintTo compares only sizes, so without this a new colour or thickness would not show.
        FBuffer = wxNullBitmap;
        Refresh(true);
    });
}

// Leaves one pixel free on each side. For 102 x 52 the centre is (51, 26) and the radius 25; a
// border of 3 and a ring of 5 give ring radii of 22 and 17.
CirclePanel::Geometry CirclePanel::geometry(int width, int height) const
{
    const int w2 = width - 2;
    const int h2 = height - 2;
    Geometry result {};
    result.FCenterX = w2 * 0.5 + 1;
    result.FCenterY = h2 * 0.5 + 1;
    result.FRadius = std::min(w2, h2) * 0.5;
    result.FOuterRingRadius = result.FRadius - FBorderThickness;
    result.FInnerRingRadius = result.FRadius - FBorderThickness - FRingThickness;
    return result;
}

// Needs a positive width and height, which paintTo checks. The bitmap is stored and cleared before
// the early returns, so it holds at least the background.
void CirclePanel::renderBuffer(int width, int height)
{
    FBuffer = wxBitmap(width, height, 24);
    wxMemoryDC memory(FBuffer);
    const wxColour background = GetBackgroundColour();
    // The outline of the filled rectangle leaves the edge pixels half covered on GTK: clear
    // the whole bitmap first.
    memory.SetBackground(wxBrush(background, wxBRUSHSTYLE_SOLID));
    memory.Clear();
    memory.SetPen(wxPen(background, 1, wxPENSTYLE_SOLID));
    memory.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    memory.DrawRectangle(0, 0, width, height);

    const Geometry circle = geometry(width, height);
    // A panel too small for its border and ring (a radius at or below zero) shows only its
    // background: a ring cannot be drawn there.
    if (circle.FRadius <= 0 || circle.FOuterRingRadius <= 0 || circle.FInnerRingRadius <= 0)
        return;
    // Declared after the memory context it draws on, so it is destroyed first, while that context
    // still exists.
    std::unique_ptr<wxGraphicsContext> graphics(wxGraphicsContext::Create(memory));
    if (!graphics)
        return;
    graphics->SetPen(wxPen(FCircleColor, 1, wxPENSTYLE_SOLID));
    graphics->SetBrush(wxBrush(FCircleColor, wxBRUSHSTYLE_SOLID));
    graphics->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    graphics->SetInterpolationQuality(wxINTERPOLATION_BEST);
    const double diameter = std::min(width - 2, height - 2);
    graphics->DrawEllipse(circle.FCenterX - circle.FRadius, circle.FCenterY - circle.FRadius, diameter, diameter);

    const double outer = circle.FOuterRingRadius;
    const double inner = circle.FInnerRingRadius;
    graphics->SetPen(wxPen(FRingColor, 1, wxPENSTYLE_SOLID));
    graphics->SetBrush(wxBrush(FRingColor, wxBRUSHSTYLE_SOLID));
    wxGraphicsPath path = graphics->CreatePath();
    // The outer arc runs from start to end and the inner one back again, so the path outlines a
    // band instead of two separate shapes.
    path.AddArc(circle.FCenterX, circle.FCenterY, outer, FStartAngle, FEndAngle, true);
    path.AddArc(circle.FCenterX, circle.FCenterY, inner, FEndAngle, FStartAngle, false);
    path.CloseSubpath();
    graphics->DrawPath(path, wxODDEVEN_RULE);
}

void CirclePanel::paintTo(wxDC& dc)
{
    const wxSize size = GetClientSize();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return;
    // Covers the first paint, a queued redraw and a changed size, so resizing needs no call to
    // scheduleRedraw.
    if (!FBuffer.IsOk() || FBuffer.GetWidth() != size.GetWidth() || FBuffer.GetHeight() != size.GetHeight())
        renderBuffer(size.GetWidth(), size.GetHeight());
    dc.DrawBitmap(FBuffer, GetClientAreaOrigin(), false);
}

void CirclePanel::OnEraseBackground(wxEraseEvent& event)
{
    // The event is not skipped, so the default erase does not follow and paint over the disc.
    if (wxDC* dc = event.GetDC())
        paintTo(*dc);
}

} // namespace WXUtils
