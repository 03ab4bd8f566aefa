#include "gui/wxutils/src/WindowFit.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>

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

} // namespace WXUtils
