// Application::ModalWindows: the modal windows whose loops run now, innermost last, as the
// toolkit reports them (the system's file choosers too). A program that must end ends them
// from the innermost out, one at a time, and lets no new one open meanwhile.
#pragma once

#include <wx/modalhook.h>

#include <vector>

class wxDialog;

namespace Application {

class ModalWindows : public wxModalDialogHook {
public:
    /// From now on a modal window answers Cancel at once instead of opening.
    void refuse() { FRefusing = true; }
    bool refusing() const { return FRefusing; }
    bool empty() const { return FOpen.empty(); }
    /// The innermost modal window, or none.
    wxDialog* innermost() const { return FOpen.empty() ? nullptr : FOpen.back(); }
    /// Ends the innermost modal window with Cancel, unless it is ending already; false when
    /// no modal loop runs.
    bool endInnermost();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    // A window whose loop has several levels of its own (a file chooser) is here once a level.
    std::vector<wxDialog*> FOpen;
    bool FRefusing = false;
};

} // namespace Application
