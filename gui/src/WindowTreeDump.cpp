#include "gui/src/WindowTreeDump.h"

#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

std::string escaped(const wxString& text)
{
    std::string result;
    for (const char c : text.utf8_string()) {
        if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\\')
            result += "\\\\";
        else
            result += c;
    }
    return result;
}

void writeWindow(std::ostream& out, wxWindow* window, int depth)
{
    if (!window->IsShown())
        return;
    const wxRect rect = window->GetScreenRect();
    wxString label = window->GetLabel();
    if (auto* text = dynamic_cast<wxTextCtrl*>(window))
        label = text->GetValue();
    out << depth << '\t' << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << '\t'
        << window->GetId() << '\t' << escaped(window->GetName()) << '\t' << escaped(label) << '\t' << rect.x
        << '\t' << rect.y << '\t' << rect.width << '\t' << rect.height << '\t'
        << (window->IsEnabled() ? 1 : 0) << '\t' << (window->IsShownOnScreen() ? 1 : 0) << '\n';
    // Dialogs and frames owned by this window have lines of their own, at depth 0.
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            writeWindow(out, child, depth + 1);
}

} // namespace

bool WindowTreeDump::write(const std::string& path)
{
    static unsigned count = 0;
    std::ostringstream out;
    out << "dump " << ++count << '\n';
    for (wxWindow* top : wxTopLevelWindows)
        writeWindow(out, top, 0);
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}
