// TSL::TSLWizardPageBackupRestore: the page of a backup or a restore, where the user chooses
// the image file: a file to write (asking before an existing one is replaced) for a backup, a
// file to read for a restore. The path goes into the operation at once, in UTF-8; its folder is
// kept in the setting "ImagePath", where the next search without a path starts.
#pragma once

#include "tsl/src/Wizard/TSLWizardPage.h"

#include "gui/wxutils/src/WXPushButtonController.h"

#include <functional>
#include <string>

class wxBitmapButton;
class wxCommandEvent;
class wxTextCtrl;

namespace TSL {

class OperationBackupRestore;

class TSLWizardPageBackupRestore : public TSLWizardPage {
public:
    static constexpr wxWindowID PageId = 10700;
    static constexpr wxWindowID ContentId = 10701;
    static constexpr wxWindowID TextFileNameId = 10702;
    static constexpr wxWindowID ButtonBrowseId = 10703;
    static constexpr wxWindowID PanelId = 10704;

    /// What the page asks the file selector.
    struct FileRequest {
        std::string FTitle;
        std::string FFilter;
        std::string FFolder; // start folder, UTF-8
        std::string FName; // start name, UTF-8
        std::string FExtension;
        long FFlags = 0; // wxFD_SAVE | wxFD_OVERWRITE_PROMPT or wxFD_OPEN
    };
    /// The chosen path, empty when cancelled; the toolkit's selector unless a test gives another.
    using FileSelector = std::function<std::string(const FileRequest&)>;
    static void setFileSelector(FileSelector selector);

    TSLWizardPageBackupRestore() = default;
    TSLWizardPageBackupRestore(wxWindow* parent, const wxSize& size);
    bool Create(wxWindow* parent, const wxSize& size);

    /// Binds the page to a backup or restore (not owned), gives the browse button its pictures
    /// ("UI/Graphics/WizardRepair/PageBackup/ButtonBrowse" or ".../PageRestore/...") and shows
    /// the path.
    void setOperation(OperationBackupRestore* operation);
    void updateTexts() override;
    /// Asks for the image file; a cancelled search changes nothing.
    void browse();

    bool isBackup() const;
    wxTextCtrl* textFileName() const { return FTextFileName; }
    wxBitmapButton* buttonBrowse() const { return FButtonBrowse; }

private:
    void CreateControls();
    void OnBrowseClick(wxCommandEvent& event);
    void OnFileNameText(wxCommandEvent& event);

    wxStaticText* FLabelFileName = nullptr;
    wxTextCtrl* FTextFileName = nullptr;
    wxBitmapButton* FButtonBrowse = nullptr;
    WXUtils::WXPushButtonController FButtonController;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPageBackupRestore);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
