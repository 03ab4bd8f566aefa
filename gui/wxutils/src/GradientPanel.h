// WXUtils::GradientPanel: a panel that paints a two-colour gradient as its background; the
// base of the wizard pages and the main window's header and footer.
#pragma once

#include <wx/panel.h>

namespace WXUtils {

class GradientPanel : public wxPanel {
public:
    enum EGradientStyle : int {
        gsBackground = 0,
        gsHorizontal = 1,
        gsVertical = 2,
        gsVerticalMirrored = 3,
        gsHorizontalMirrored = 4,
    };

    /// For two-step creation with wxPanel::Create.
    GradientPanel() = default;
    /// Position, size and style are not used: the panel takes the default place and size and
    /// always repaints fully on resize.
    GradientPanel(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL, const wxString& name = wxPanelNameStr);

    void setGradientStyle(int style);
    void setGradientStartColor(const wxColour& colour);
    void setGradientEndColor(const wxColour& colour);

    int gradientStyle() const { return FGradientStyle; }
    const wxColour& gradientStartColor() const { return FGradientStartColor; }
    const wxColour& gradientEndColor() const { return FGradientEndColor; }

    /// Paints the gradient over (origin, size) of dc.
    void paintGradient(wxDC& dc, const wxRect& rect) const;

private:
    void OnEraseBackground(wxEraseEvent& event);

    int FGradientStyle = gsBackground;
    wxColour FGradientStartColor { 255, 255, 255 };
    wxColour FGradientEndColor { 0, 0, 0 };

    wxDECLARE_DYNAMIC_CLASS(GradientPanel);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
