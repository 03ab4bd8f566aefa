// WindowBurn: the burn-to-disc dialog. This build records no discs, so the dialog has nothing
// to show and never opens.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

class WindowBurn {
public:
    WindowBurn(wxWindow* parent, const wxString& caption, const wxSize& size);
    /// Returns when the user closed the dialog; false when nothing was burned.
    bool run();
};
