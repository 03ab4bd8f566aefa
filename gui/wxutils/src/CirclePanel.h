// WXUtils::CirclePanel: a filled disc with a coloured ring inside it, drawn once into an
// off-screen buffer per size or setting change and copied on every other erase.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

namespace WXUtils {

class CirclePanel : public wxPanel {
public:
    CirclePanel() = default;
    CirclePanel(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL, const wxString& name = wxPanelNameStr);

    void setBorderThickness(int thickness);
    void setRingThickness(int thickness);
    void setRingColor(const wxColour& colour);
    void setCircleColor(const wxColour& colour);

    /// Queues one deferred rebuild of the buffer; requests while one is queued add nothing.
    void scheduleRedraw();

    bool redrawPending() const { return FRedrawPending; }
    const wxBitmap& buffer() const { return FBuffer; }

    /// The circle's geometry for a client area of width x height.
    struct Geometry {
        double FCenterX;
        double FCenterY;
        double FRadius;
        double FOuterRingRadius;
        double FInnerRingRadius;
    };
    Geometry geometry(int width, int height) const;

    /// Draws the panel into dc at the client origin, rebuilding the buffer when its size is stale.
    void paintTo(wxDC& dc);

private:
    void OnEraseBackground(wxEraseEvent& event);
    void renderBuffer(int width, int height);

    bool FRedrawPending = false;
    wxBitmap FBuffer;
    int FRingThickness = 10;
    int FBorderThickness = 4;
    wxColour FRingColor { 255, 0, 0, 255 };
    wxColour FCircleColor { 0, 0, 0, 255 };
    double FStartAngle = 0.0;
    double FEndAngle = 6.283185307179586;

    wxDECLARE_DYNAMIC_CLASS(CirclePanel);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
