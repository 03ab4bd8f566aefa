#include "tsl/src/ReportHTMLWindow.h"

#include "application/src/Application/Controller.h"

#include <wx/filename.h>
#include <wx/filesys.h>

using namespace TSL;

ReportHTMLWindow::ReportHTMLWindow(
    wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
    : wxHtmlWindow(parent, id, position, size, style)
{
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
