// WXUtils::TransparentText: a label drawn over its parent's background, with word wrapping,
// line alignment (style bits wxALIGN_CENTRE_HORIZONTAL or wxALIGN_CENTRE_VERTICAL centre each
// line, wxALIGN_RIGHT right-aligns it) and vertical centring. Unless wxST_NO_AUTORESIZE is
// set it takes its best size whenever the label, the font or the layout switches change.
#pragma once

#include "gui/wxutils/src/TransparentBackground.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <vector>

namespace WXUtils {

class TransparentText : public wxWindow {
public:
    TransparentText();
    /// The id and position are not used: the window is a static control at the default place.
    TransparentText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("TransparentText"));
    /// False (and no label) when the toolkit refuses the window.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("TransparentText"));

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return FLabel; }
    bool SetFont(const wxFont& font) override;
    bool AcceptsFocus() const override { return false; }
    /// A disabled text is drawn faded (the caption of a disabled picture button).
    bool Enable(bool enable = true) override;
    bool HasTransparentBackground() override { return true; }

    /// The label is from now on also the name screen readers give the window (a picture
    /// button it captions), whenever it changes.
    void nameWindow(wxWindow& window);
    void setWordWrap(bool wordWrap);
    /// The least size follows the width the layout gives: as high as the text wrapped to that
    /// width, no width of its own (for a label that takes the width of its row).
    void setHeightForWidth(bool heightForWidth);
    void setVerticalCenter(bool verticalCenter);
    bool wordWrap() const { return FWordWrap; }
    bool verticalCenter() const { return FVerticalCenter; }

    /// Lays the label out for the width and makes the text block the best and minimum size.
    void fitToWidth(int width);

    /// The label's lines for a layout width (20 at least), measured with dc in the window's font.
    std::vector<wxString> layoutLines(wxDC& dc, int width) const;
    /// The layout itself, on the width of each character of the label.
    static std::vector<wxString> layoutLines(const wxString& label, const std::vector<int>& charWidths, int width,
        bool wordWrap);
    static bool isBreakChar(wxUniChar c);

    /// The parent's background, then the lines, into rect of dc.
    void drawText(wxDC& dc, const wxRect& rect);
    /// Widest line by line count x (tallest line + 1); (0, 0) without lines.
    wxSize textBlockSize(int width) const;

protected:
    wxSize DoGetBestSize() const override;
    wxBorder GetDefaultBorder() const override { return wxBORDER_NONE; }

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void fitHeight();
    wxFont layoutFont() const;
    void resizeToBest();

    TransparentBackground FBackground;
    bool FWordWrap = true;
    bool FVerticalCenter = true;
    bool FHeightForWidth = false;
    int FFittedWidth = -1;
    // A plain window of this toolkit keeps no label of its own.
    wxString FLabel;
    wxWeakRef<wxWindow> FNamed;

    wxDECLARE_DYNAMIC_CLASS(TransparentText);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
