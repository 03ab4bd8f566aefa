// DialogSave: the modal dialog that copies the device selected on the device page into an
// image file. It runs one BackupThread, shows its progress every 100 ms, offers Cancel, and
// refuses every close until it has told the user how the copy ended. Used for one backup.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "gui/wxutils/src/WXPushButtonController.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>

class BackupThread;
class wxBitmapButton;
class wxGauge;
namespace KN {
class DeviceRef;
}
namespace WXUtils {
class TransparentText;
}

class DialogSave : public wxDialog {
public:
    static constexpr wxWindowID WindowId = 11100;
    static constexpr wxWindowID GaugeId = 11101;
    static constexpr wxWindowID CancelId = 11102;

    /// Creates no window.
    DialogSave();
    /// The id, position and style are fixed (11100, centred, caption without close box).
    DialogSave(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
        const wxSize& size, long style);
    ~DialogSave() override;

    /// True when the selected device was copied completely into the file at the path.
    bool run(const std::string& targetPath);

    /// The setting that names an image whose copy was cut before its end was told (the
    /// program ended meanwhile); empty otherwise.
    static constexpr const char* IncompleteImageKey = "IncompleteImage";

    wxGauge* gauge() const { return FGauge; }
    wxBitmapButton* cancelButton() const { return FCancelButton; }
    WXUtils::TransparentText* headerText() const { return FHeaderText; }

protected:
    /// The copy of the device into the file (tests give others).
    virtual std::unique_ptr<BackupThread> createThread(KN::DeviceRef* device, const std::string& targetPath);

private:
    void createControls();
    /// Shows how the copy ended and lets the dialog close.
    void report(ErrorCodes::EResult result);

    void onClose(wxCloseEvent& event);
    void onCancel(wxCommandEvent& event);
    void onTimer(wxTimerEvent& event);

    WXUtils::TransparentText* FHeaderText = nullptr;
    wxGauge* FGauge = nullptr;
    wxBitmapButton* FCancelButton = nullptr;
    WXUtils::TransparentText* FCancelCaption = nullptr;
    wxTimer FTimer;
    std::unique_ptr<BackupThread> FThread;
    // Set when no copy could run at all; reported in place of the thread's result.
    ErrorCodes::EResult FStartFailure = ErrorCodes::resOK;
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    bool FFinished = false;
    std::string FTargetPath;
    WXUtils::WXPushButtonController FCancelButtonController;

    wxDECLARE_DYNAMIC_CLASS(DialogSave);
    wxDECLARE_EVENT_TABLE();
};
