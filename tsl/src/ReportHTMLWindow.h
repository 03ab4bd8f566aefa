// TSL::ReportHTMLWindow: the report window's preview. The report names its pictures by bare file
// names, as they lie beside a saved report; the preview finds them in the application data
// folder, where the report window writes them for it.
#pragma once

#include <wx/html/htmlwin.h>

namespace TSL {

class ReportHTMLWindow : public wxHtmlWindow {
public:
    ReportHTMLWindow(
        wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);

    /// A picture named by a bare file name ("NAME" or "file:NAME") is redirected into the
    /// application data folder; every other address opens as it is.
    wxHtmlOpeningStatus OnOpeningURL(
        wxHtmlURLType type, const wxString& url, wxString* redirect) const override;
};

} // namespace TSL
