#include "gui/wxutils/src/WindowFit.h"

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace WXUtils {

namespace {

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
    window.Centre(wxBOTH);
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
        window.Centre(wxBOTH);
    });
}

void keepOnScreen(wxTopLevelWindow& window)
{
    const auto fit = [&window] {
        const int index = wxDisplay::GetFromWindow(window.GetParent() ? window.GetParent() : &window);
        const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
        const wxRect now = window.GetRect();
        wxRect wanted(now.GetPosition(), wxSize(std::min(now.width, area.width), std::min(now.height, area.height)));
        // Centred on its parent as far as the area allows.
        if (wanted.GetSize() != now.GetSize() && window.GetParent()) {
            const wxRect parent = window.GetParent()->GetScreenRect();
            wanted.SetPosition(parent.GetPosition() + (parent.GetSize() - wanted.GetSize()) / 2);
        }
        wanted.x = std::max(area.x, std::min(wanted.x, area.GetRight() + 1 - wanted.width));
        wanted.y = std::max(area.y, std::min(wanted.y, area.GetBottom() + 1 - wanted.height));
        if (wanted != now)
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
}

} // namespace WXUtils
