// TSL::TSLWizardPageFormat: the page of a format, where the user chooses the new file system
// (FAT or NTFS) and whether the format is quick; every change goes into the operation at once.
#pragma once

#include "tsl/src/Wizard/TSLWizardPage.h"

class wxCheckBox;
class wxChoice;
class wxCommandEvent;

namespace TSL {

class OperationFormat;

class TSLWizardPageFormat : public TSLWizardPage {
public:
    static constexpr wxWindowID PageId = 10900;
    static constexpr wxWindowID ContentId = 10901;
    static constexpr wxWindowID ChoiceFileSystemId = 10902;
    static constexpr wxWindowID CheckQuickFormatId = 10903;
    static constexpr wxWindowID PanelId = 10904;

    TSLWizardPageFormat() = default;
    TSLWizardPageFormat(wxWindow* parent, const wxSize& size);
    bool Create(wxWindow* parent, const wxSize& size);

    void setOperation(OperationFormat* operation);
    void updateTexts() override;

    wxChoice* choiceFileSystem() const { return FChoiceFileSystem; }
    wxCheckBox* checkQuickFormat() const { return FCheckQuickFormat; }

private:
    void CreateControls();
    void OnFileSystemSelected(wxCommandEvent& event);
    void OnQuickFormatClick(wxCommandEvent& event);

    wxStaticText* FLabelFileSystem = nullptr;
    wxChoice* FChoiceFileSystem = nullptr;
    wxStaticText* FLabelQuickFormat = nullptr;
    wxCheckBox* FCheckQuickFormat = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPageFormat);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
