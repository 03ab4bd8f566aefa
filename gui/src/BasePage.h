// BasePage: a wizard page of the recovery program's main window. The controller builds,
// labels, enables, refreshes, ticks and leaves a page through these operations; the main
// window asks it whether Previous and Next are enabled.
#pragma once

#include "gui/wxutils/src/GradientPanel.h"

class BasePage : public WXUtils::GradientPanel {
public:
    /// Constructs the panel only; the page creates it with Create.
    BasePage() = default;
    BasePage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    /// Creates the panel (named "panel"), green until the look is applied, centred in its parent.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);

    /// Applies the OEM look; runs again after the options were confirmed, so it only sets
    /// properties and never adds controls.
    virtual void CreateControls() = 0;
    virtual void updateTexts() = 0;
    virtual void updateControls() = 0;
    virtual void refreshPage() = 0;
    virtual bool isPreviousEnabled() { return true; }
    virtual bool isNextEnabled() { return true; }
    /// False keeps the page.
    virtual bool onPrevious() { return true; }
    virtual bool onNext() { return true; }
    virtual void tick() { }
    /// The control that takes the keyboard when the page is entered and when a window over it
    /// closes (a list); none: the main window's Next, where Return goes on.
    virtual wxWindow* mainControl() { return nullptr; }

    wxDECLARE_ABSTRACT_CLASS(BasePage);
};
