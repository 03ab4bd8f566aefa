// TSL::ReportHTMLWindow: the report window's preview. The report names its pictures by bare file
// names, as they lie beside a saved report; the preview finds them in the application data
// folder, where the report window writes them for it. Its font shrinks so that the report's
// columns fit its width, also when the window is sized after the page was shown.
#pragma once

#include <wx/html/htmlwin.h>

#include <vector>

namespace TSL {

class ReportHTMLWindow : public wxHtmlWindow {
public:
    ReportHTMLWindow(
        wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);

    /// Shows the page, its fonts made smaller, down to a readable least size, until its widest
    /// line fits the window: every column of the report is seen without scrolling sideways.
    void setFittingPage(const wxString& html);
    /// The font size the page is shown at.
    int fontSize() const { return FFontSize; }

    /// A picture named by a bare file name ("NAME" or "file:NAME") is redirected into the
    /// application data folder; every other address opens as it is.
    wxHtmlOpeningStatus OnOpeningURL(
        wxHtmlURLType type, const wxString& url, wxString* redirect) const override;

private:
    void fit();
    void OnSize(wxSizeEvent& event);
    void OnIdle(wxIdleEvent& event);

    int FFontSize = 0; // 0: the standard size
    wxString FPage; // the page last shown, fitted again when the width changes
    std::vector<int> FFittedWidths; // the client widths it was fitted to, the last one last
    bool FRefitPending = false;
};

} // namespace TSL
