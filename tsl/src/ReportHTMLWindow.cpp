#include "tsl/src/ReportHTMLWindow.h"

#include "application/src/Application/Controller.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/html/htmlcell.h>

#include <algorithm>

using namespace TSL;

ReportHTMLWindow::ReportHTMLWindow(
    wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
    : wxHtmlWindow(parent, id, position, size, style)
{
    Bind(wxEVT_SIZE, &ReportHTMLWindow::OnSize, this);
    Bind(wxEVT_IDLE, &ReportHTMLWindow::OnIdle, this);
}

void ReportHTMLWindow::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // A window manager sizes the window after it is shown, often after the first page: a page
    // fitted to the width before would stay at the least size in a window that is wide enough.
    if (!FFittedWidths.empty() && GetClientSize().GetWidth() != FFittedWidths.back())
        FRefitPending = true;
}

void ReportHTMLWindow::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!FRefitPending)
        return;
    FRefitPending = false;
    // Each width once per page: a scroll bar that comes and goes with the font size must not
    // fit the page back and forth.
    const int width = GetClientSize().GetWidth();
    if (std::find(FFittedWidths.begin(), FFittedWidths.end(), width) != FFittedWidths.end())
        return;
    int x = 0;
    int y = 0;
    GetViewStart(&x, &y);
    Freeze();
    fit();
    Scroll(x, y);
    Thaw();
}

void ReportHTMLWindow::setFittingPage(const wxString& html)
{
    FPage = html;
    FFittedWidths.clear();
    FRefitPending = false;
    fit();
}

void ReportHTMLWindow::fit()
{
    const wxString& html = FPage;
    // Smaller than this is no longer read on a screen; the page then scrolls.
    constexpr int LeastFontSize = 6;
    const int standard = wxNORMAL_FONT->GetPointSize();
    if (FFontSize != 0 && FFontSize != standard) {
        FFontSize = 0;
        SetStandardFonts();
    }
    SetPage(html);
    int size = standard;
    // A table's cells can reach past the width its container reports: every word is measured.
    const auto fits = [this] {
        const wxHtmlContainerCell* root = GetInternalRepresentation();
        if (!root)
            return true;
        const int width = GetClientSize().GetWidth();
        for (wxHtmlTerminalCellsInterator cell(root->GetFirstTerminal(), nullptr); cell; ++cell)
            if (cell->GetAbsPos().x + cell->GetWidth() > width)
                return false;
        return true;
    };
    while (!fits() && size > LeastFontSize) {
        --size;
        FFontSize = size;
        // Lays the page out again at the new size.
        SetStandardFonts(size);
    }
    FFittedWidths.push_back(GetClientSize().GetWidth());
}

wxHtmlOpeningStatus ReportHTMLWindow::OnOpeningURL(
    wxHtmlURLType type, const wxString& url, wxString* redirect) const
{
    if (type != wxHTML_URL_IMAGE || !Application::Controller::instance)
        return wxHTML_OPEN;
    wxString name;
    if (url.StartsWith("file:") && url.Find('/') == wxNOT_FOUND)
        name = url.Mid(5);
    else if (url.find_first_of(":/\\") == wxString::npos)
        name = url;
    if (name.empty())
        return wxHTML_OPEN;
    // A file URL of the folder's path, escaped where the path needs it; a '\' is part of a name
    // here, not a separator.
    const wxString folder = wxString::FromUTF8(Application::Controller::instance->appUserDataPath());
    *redirect = wxFileSystem::FileNameToURL(wxFileName(folder, name));
    return wxHTML_REDIRECT;
}
