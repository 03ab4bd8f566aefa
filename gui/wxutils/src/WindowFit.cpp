#include "gui/wxutils/src/WindowFit.h"

#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace WXUtils {

namespace {

    // Centred on the parent's client area as the server has it (the toolkit's own idea of a
    // moved window's frame can be off by its title bar), else on the screen; kept on the
    // parent's screen.
    void centre(wxTopLevelWindow& window)
    {
        wxWindow* parent = window.GetParent();
        if (!parent || !parent->IsShownOnScreen()) {
            // A hidden parent is nowhere the user could see.
            window.CentreOnScreen(wxBOTH);
            return;
        }
        const wxRect around(parent->ClientToScreen(wxPoint(0, 0)), parent->GetClientSize());
        const int index = wxDisplay::GetFromWindow(parent);
        const wxRect screen = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
        const wxSize size = window.GetSize();
        wxPoint at = around.GetPosition() + (around.GetSize() - size) / 2;
        at.x = std::max(screen.x, std::min(at.x, screen.GetRight() + 1 - size.x));
        at.y = std::max(screen.y, std::min(at.y, screen.GetBottom() + 1 - size.y));
        window.Move(at);
    }

    void forgetBestSizes(wxWindow& window)
    {
        window.InvalidateBestSize();
        for (wxWindow* child : window.GetChildren())
            if (!child->IsTopLevel())
                forgetBestSizes(*child);
    }

} // namespace

void fitToContent(wxTopLevelWindow& window)
{
    forgetBestSizes(window);
    if (wxSizer* sizer = window.GetSizer()) {
        // Not Fit(): that sets the outer size from the frame the toolkit guessed, and where the
        // window manager's frame turns out larger once the window is mapped, the client area
        // loses the difference (buttons squeezed to bars, the last line gone). The size hints
        // are a client size that GTK applies again once the window is shown.
        sizer->SetSizeHints(&window);
    } else {
        window.Fit();
    }
    centre(window);
    // Centred with the frame the toolkit expects; a window manager's frame learnt once the
    // window is mapped changes the outer size, and the window is centred again with it. A
    // user's resize leaves the frame as it is.
    wxSize frame = window.GetSize() - window.GetClientSize();
    window.Bind(wxEVT_SIZE, [&window, frame](wxSizeEvent& event) mutable {
        event.Skip();
        const wxSize now = window.GetSize() - window.GetClientSize();
        if (now == frame || !window.IsShown())
            return;
        frame = now;
        centre(window);
    });
}

void keepOnScreen(wxTopLevelWindow& window)
{
    // GTK's file and folder choosers size themselves and tells the toolkit nothing, whose SetSize it ignores:
    // it is measured and placed through GTK.
    const bool native = dynamic_cast<wxFileDialog*>(&window) != nullptr || dynamic_cast<wxDirDialog*>(&window) != nullptr;
    const auto fit = [&window, native] {
        const int index = wxDisplay::GetFromWindow(window.GetParent() ? window.GetParent() : &window);
        const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
        wxRect now = window.GetRect();
        if (native && !Linux::nativeRect(window, now))
            return;
        wxRect wanted(
            now.GetPosition(), wxSize(std::min(now.width, area.width), std::min(now.height, area.height)));
        // Centred on its parent as far as the area allows.
        if (wanted.GetSize() != now.GetSize() && window.GetParent()) {
            const wxRect parent = window.GetParent()->GetScreenRect();
            wanted.SetPosition(parent.GetPosition() + (parent.GetSize() - wanted.GetSize()) / 2);
        }
        wanted.x = std::max(area.x, std::min(wanted.x, area.GetRight() + 1 - wanted.width));
        wanted.y = std::max(area.y, std::min(wanted.y, area.GetBottom() + 1 - wanted.height));
        if (wanted == now)
            return;
        if (native)
            Linux::setNativeRect(window, wanted);
        else
            window.SetSize(wanted);
    };
    window.Bind(wxEVT_SIZE, [fit](wxSizeEvent& event) {
        event.Skip();
        fit();
    });
    window.Bind(wxEVT_SHOW, [fit](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            fit();
    });
    if (native)
        Linux::onNativeConfigure(window, fit);
}

} // namespace WXUtils
