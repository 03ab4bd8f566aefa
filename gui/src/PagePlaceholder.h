// PagePlaceholder: stands for wizard pages 1 to 6 until each has its own class: an empty page
// of the main look that never vetoes and enables both buttons.
#pragma once

#include "gui/src/BasePage.h"

class PagePlaceholder : public BasePage {
public:
    /// The page of the index (1 to 6) in the given size, with the id its page would have.
    PagePlaceholder(wxWindow* parent, int index, const wxSize& size);

    void CreateControls() override;
    void updateTexts() override { }
    void updateControls() override { }
    void refreshPage() override { }

    int index() const { return FIndex; }

private:
    int FIndex;

    wxDECLARE_CLASS(PagePlaceholder);
};
