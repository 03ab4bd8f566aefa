#include "discrec/src/DialogSave.h"

#include "application/src/Application/UnfinishedFile.h"
#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "discrec/src/BackupThread.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/SystemError.h"
#include "foundation/src/Utils/TextFormat.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WindowFit.h"

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(DialogSave, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(DialogSave, wxDialog)
    EVT_CLOSE(DialogSave::onClose)
    EVT_BUTTON(DialogSave::CancelId, DialogSave::onCancel)
wxEND_EVENT_TABLE()
    // clang-format on

    DialogSave::DialogSave()
    = default;

DialogSave::DialogSave(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(
        parent, WindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

DialogSave::~DialogSave()
{
    FTimer.Stop();
    // Never reached with a running copy by run; a thread left over is stopped and joined.
    FThread.reset();
}

void DialogSave::createControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    top->Add(inner, 0, wxGROW | wxALL, 5);
    auto* headerRow = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(headerRow, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    FHeaderText = new WXUtils::TransparentText(
        this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    headerRow->Add(FHeaderText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FGauge = new wxGauge(
        this, GaugeId, 100, wxDefaultPosition, wxSize(400, -1), wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    FGauge->SetValue(0);
    inner->Add(FGauge, 0, wxGROW | wxALL, 5);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(buttonRow, 0, wxALIGN_RIGHT, 0);
    auto* buttonBox = new wxBoxSizer(wxVERTICAL);
    buttonRow->Add(buttonBox, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FCancelButton = new wxBitmapButton(this, CancelId, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
        wxBORDER_NONE, wxDefaultValidator, "button");
    buttonBox->Add(FCancelButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FCancelCaption = new WXUtils::TransparentText(
        this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    buttonBox->Add(FCancelCaption, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Escape and the caption are Cancel; the keyboard is the window's also without a window manager.
    SetEscapeId(CancelId);
    WXUtils::clickAsButton(*FCancelCaption, *FCancelButton);
    WXUtils::takeKeyboardWhenShown(*this, FCancelButton);
}

std::unique_ptr<BackupThread> DialogSave::createThread(KN::DeviceRef* device, const std::string& targetPath)
{
    return std::make_unique<BackupThread>(device, targetPath);
}

bool DialogSave::run(const std::string& targetPath)
{
    KNController& program = *KNController::instance;
    FFinished = false;
    FStartFailure = ErrorCodes::resOK;
    FTargetPath = targetPath;
    program.applyControlStyle(this, "Main");
    program.applyControlStyle(FHeaderText, "GenericText");
    GUI::applyButtonLabelStyle(*FCancelCaption, "Main");
    FCancelButtonController.setGraphics(program.getOEM().group("UI/Graphics/DialogSave/ButtonCancel"));
    FCancelButtonController.attach(FCancelButton);

    const std::string name = program.getSelectedDeviceName();
    KN::DeviceRef* device = program.findDevice(name);
    Translation::VariableSet variables;
    program.fillInDeviceVars(device, variables);
    FCancelCaption->SetLabel(program.text("DialogSave.LabelCancel"));
    SetTitle(program.text("DialogSave.Title"));
    FHeaderText->SetLabel(program.text("DialogSave.LabelHeader", variables));
    WXUtils::fitToContent(*this);

    // A device that went since the page listed it, or a copy that cannot start, ends at the
    // first tick with its failure: waiting on a thread that never runs would never end, and
    // its untouched result would read as success.
    if (!device) {
        LOG_ERROR(this) << "Selected device " << name << " not found";
        FStartFailure = ErrorCodes::resNotFound;
    } else {
        FThread = createThread(device, targetPath);
        if (!FThread->start()) {
            LOG_ERROR(this) << "Backup thread of " << name << " did not start";
            FStartFailure = ErrorCodes::resInternalError;
        }
    }

    // Kept until the copy's end is told: a copy cut by the end of the program leaves a part
    // of the image, which the next start names as incomplete.
    Application::UnfinishedFile(program, IncompleteImageKey).begin(targetPath);
    FTimer.Bind(wxEVT_TIMER, &DialogSave::onTimer, this);
    FTimer.Start(100, wxTIMER_CONTINUOUS);
    ShowModal();

    const ErrorCodes::EResult result = FResult;
    const bool whole = FThread && FStartFailure == ErrorCodes::resOK && FThread->completedWithErrors();
    if (FThread && FThread->isRunning()) {
        // Ended before the copy, by the program's end: the part written stays for the next start.
        LOG_WARNING(this) << "Stopping the drive copy before its end";
        FThread->requestStop();
    }
    FThread.reset();
    return result == ErrorCodes::resOK || whole;
}

void DialogSave::onTimer(wxTimerEvent&)
{
    if (FThread) {
        FGauge->SetValue(FThread->getProgress());
        if (FStartFailure == ErrorCodes::resOK && FThread->isRunning())
            return;
    }
    FTimer.Stop();
    FTimer.Unbind(wxEVT_TIMER, &DialogSave::onTimer, this);
    report(FStartFailure != ErrorCodes::resOK ? FStartFailure : FThread->getResult());
}

void DialogSave::report(ErrorCodes::EResult result)
{
    KNController& program = *KNController::instance;
    FResult = result;
    // The copy has ended: a kill while its message is open leaves nothing to name at the next
    // start, and the message itself says whether the image is whole.
    Application::UnfinishedFile(program, IncompleteImageKey).end();
    Translation::VariableSet variables;
    program.fillInDeviceVars(program.findDevice(program.getSelectedDeviceName()), variables);
    // The user learns where the image is, whole or not.
    variables.replace("Filename", Utils::displayText(FTargetPath));
    if (FThread && FStartFailure == ErrorCodes::resOK && FThread->completedWithErrors()) {
        // Whole to the end, with zeros where the device could not be read: the best copy there
        // is of a failing disk, and the user learns which blocks it lacks.
        variables.setUInt64("UnreadableBlocks", FThread->unreadableBlockCount());
        variables.set("UnreadableRanges", BackupThread::rangesText(FThread->unreadableRanges()));
        program.showMessage(program.text("DialogSave.SaveCompletedWithErrorsMessage", variables),
            program.text("DialogSave.SaveCompletedWithErrorsTitle", variables), wxOK, this);
    } else if (result != ErrorCodes::resOK && FThread && FThread->createError() != 0) {
        // No image file: the user learns why it could not be made, and that nothing was copied.
        variables.setResult("Error", result);
        variables.set("Reason", Utils::systemErrorText(int32_t(FThread->createError())));
        program.showMessage(program.text("DialogSave.CreateFailedMessage", variables),
            program.text("DialogSave.SaveFailedTitle", variables), wxOK, this);
    } else if (result != ErrorCodes::resOK) {
        variables.setResult("Error", result);
        if (result == ErrorCodes::resOutOfSpace && FThread && FThread->missingSpace() > 0)
            variables.setUInt64("MissingSpace", FThread->missingSpace());
        // A part of the image is spoken of only where one was written.
        const bool part = FThread && FStartFailure == ErrorCodes::resOK && FThread->bytesWritten() > 0;
        program.showMessage(
            program.text(part ? "DialogSave.SaveFailedMessage" : "DialogSave.SaveFailedNothingCopiedMessage", variables),
            program.text("DialogSave.SaveFailedTitle", variables), wxOK, this);
    } else {
        program.showMessage(program.text("DialogSave.SaveCompletedMessage", variables),
            program.text("DialogSave.SaveCompletedTitle", variables), wxOK, this);
    }
    FFinished = true;
    Close(false);
}

void DialogSave::onCancel(wxCommandEvent&)
{
    if (FThread)
        FThread->requestStop();
    FCancelButton->Disable();
}

void DialogSave::onClose(wxCloseEvent& event)
{
    if (FFinished) {
        // Ended here: the dialog's own close would click its escape button, Cancel, which only
        // asks the copy that has already ended to stop, and the window would stay forever.
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            Hide();
        return;
    }
    if (event.CanVeto())
        event.Veto();
}
