// WXUtils::TransparentPanel: a panel that shows its parent's background; its children that
// show their parent's background show this one's parent's through it.
#pragma once

#include "gui/wxutils/src/TransparentBackground.h"

#include <wx/panel.h>

namespace WXUtils {

class TransparentPanel : public wxPanel {
public:
    /// GTK sends the erase event, which shows the parent's background, only to windows of the
    /// erase background style: set here, before the window exists.
    TransparentPanel() : FBackground(this) { SetBackgroundStyle(wxBG_STYLE_ERASE); }
    /// Position, size and style are not used.
    TransparentPanel(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL, const wxString& name = wxPanelNameStr);

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);

    TransparentBackground FBackground;

    wxDECLARE_DYNAMIC_CLASS(TransparentPanel);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
