// TSL::TSLWizardPageOperationList: the first page of every operation wizard, one check box per
// operation kind of the wizard's category. Ticking an entry that carries a warning (the kinds
// that write to the device) asks first, with No as the answer a key press gives; one Yes covers
// every warned entry while any of them stays ticked. An entry's label takes as many lines as the
// page's width leaves it. The controller supplies the texts and reads the ticks back; the page
// holds no operation.
#pragma once

#include "tsl/src/Wizard/TSLWizardPage.h"

#include <vector>

class wxCheckBox;
class wxCommandEvent;

namespace TSL {

class TSLWizardPageOperationList : public TSLWizardPage {
public:
    static constexpr wxWindowID PageId = 10400;
    static constexpr wxWindowID ContentId = 10401;
    static constexpr wxWindowID PanelId = 10402;
    static constexpr wxWindowID FirstCheckBoxId = 13000;

    struct Entry {
        wxCheckBox* FCheckBox = nullptr;
        std::string FWarning; // empty: ticking needs no confirmation
        std::string FLabel; // whole, before it is broken into lines
    };

    TSLWizardPageOperationList() = default;
    TSLWizardPageOperationList(wxWindow* parent, const wxSize& size);
    bool Create(wxWindow* parent, const wxSize& size);

    void setHeader(const std::string& text);
    /// Kept whole, so that every resize wraps it anew.
    void setFooter(const std::string& text);
    void addEntry(const std::string& label, bool checked, bool enabled, const std::string& warning);
    /// Throws std::out_of_range for an index not added.
    bool isEntryChecked(size_t index) const;

    const std::vector<Entry>& entries() const { return FEntries; }
    const std::string& footerText() const { return FFooterText; }

    void updateTexts() override;

private:
    void CreateControls();
    void OnCheckboxClick(wxCommandEvent& event);
    /// Each entry's label broken into the lines the content panel's width leaves it.
    void wrapEntries();

    std::string FHeaderText;
    std::string FFooterText;
    std::vector<Entry> FEntries;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPageOperationList);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
