/*
 * Shows the devices found by the last rescan in a one-column grid and keeps the controller's
 * selected device in step with the row the user picks. Each cell holds a device's identifier,
 * which is all that links a row to its device, so the selection survives a refill even when the
 * rows move. The constructor builds bare windows, CreateControls gives them their look and
 * updateTexts their words. After that, refreshDeviceList rebuilds the rows and refreshPage marks
 * the selected one again. Opening or saving an image file ends in startDeviceRescan, and
 * showImageFileResult turns that rescan's result into a selection or a message.
 */
#include "gui/src/PageDevice.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Utils/TextFormat.h"
#include "gui/src/GridCellRendererDevice.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/GridRowKeys.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TransparentBitmap.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/DeviceRescanThread.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <strings.h>

#include <filesystem>

wxIMPLEMENT_DYNAMIC_CLASS(PageDevice, BasePage);

// clang-format off
wxBEGIN_EVENT_TABLE(PageDevice, BasePage)
    EVT_IDLE(PageDevice::openFileAsSource)
    EVT_GRID_SELECT_CELL(PageDevice::onDeviceSelected)
    EVT_GRID_CELL_LEFT_CLICK(PageDevice::onDeviceSelected)
    EVT_BUTTON(PageDevice::ButtonShowAllDevicesId, PageDevice::onShowAllDevices)
    EVT_BUTTON(PageDevice::ButtonOpenFileId, PageDevice::onOpenFile)
    EVT_BUTTON(PageDevice::ButtonSaveFileId, PageDevice::onSaveFile)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // A value of any other type, such as a number or a text, counts as false, and asBool is
    // reached only for a boolean.
    bool isTrue(const OEM::Value& value)
    {
        return value.content().type() == OEM::vtBool && value.content().asBool();
    }

} // namespace

// The labels get placeholder texts and the buttons no pictures here. CreateControls and
// updateTexts use these windows without null checks, so they may run only on a page built by this
// constructor.
PageDevice::PageDevice(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    // Command events, which include the grid's events, stop at this page instead of travelling on
    // to the parent windows, even when a handler here skips them.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    BasePage::Create(parent, PageId, wxDefaultPosition, size,
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    FLabelDeviceListHeader = new WXUtils::TransparentText(this, wxID_STATIC, _("LabelDeviceListHeader"));
    FImage = new WXUtils::TransparentBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    FDeviceGrid = new wxGrid(this, DeviceGridId, wxDefaultPosition, wxSize(200, 150),
        wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL, "grid");
    FDeviceGrid->SetDefaultColSize(50);
    FDeviceGrid->SetDefaultRowSize(25);
    FDeviceGrid->SetColLabelSize(25);
    FDeviceGrid->SetRowLabelSize(50);
    // The single column is the one every GetCellValue(row, 0) reads. The single row is a filler
    // that the first refreshDeviceList deletes.
    FDeviceGrid->CreateGrid(1, 1, wxGrid::wxGridSelectCells);
    const auto button = [this](wxWindowID id) {
        return new wxBitmapButton(this, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
            wxDefaultValidator, "button");
    };
    const auto caption = [this] { return new WXUtils::TransparentText(this, wxID_STATIC, _("Static text")); };
    FButtonShowAllDevices = button(ButtonShowAllDevicesId);
    FLabelShowAllDevices = caption();
    FButtonOpenFile = button(ButtonOpenFileId);
    FLabelOpenFile = caption();
    FButtonSaveFile = button(ButtonSaveFileId);
    FLabelSaveFile = caption();
    FFooterImage = new wxStaticBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    FLabelDeviceListFooter = new WXUtils::TransparentText(this, wxID_STATIC, _("LabelDeviceListFooter"));

    auto* page = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(page);
    auto* column = new wxBoxSizer(wxVERTICAL);
    page->Add(column, 1, wxEXPAND | wxALL, 5);
    column->Add(FLabelDeviceListHeader, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* list = new wxBoxSizer(wxHORIZONTAL);
    column->Add(list, 1, wxEXPAND, 5);
    list->Add(FImage, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    list->Add(FDeviceGrid, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_RIGHT, 5);
    // Each button stands above its own caption in a box of its own, so hiding one pair in
    // CreateControls leaves the other two aligned.
    for (auto [picture, label] :
        { std::pair<wxWindow*, wxWindow*> { FButtonShowAllDevices, FLabelShowAllDevices },
            { FButtonOpenFile, FLabelOpenFile }, { FButtonSaveFile, FLabelSaveFile } }) {
        auto* box = new wxBoxSizer(wxVERTICAL);
        buttons->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        box->Add(picture, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        box->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    }
    auto* footer = new wxBoxSizer(wxHORIZONTAL);
    column->Add(footer, 0, wxEXPAND | wxALL, 5);
    footer->Add(FFooterImage, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    footer->Add(FLabelDeviceListFooter, 1, wxEXPAND | wxALL, 5);
    Centre(wxBOTH);
    WXUtils::clickAsButton(*FLabelShowAllDevices, *FButtonShowAllDevices);
    WXUtils::clickAsButton(*FLabelOpenFile, *FButtonOpenFile);
    WXUtils::clickAsButton(*FLabelSaveFile, *FButtonSaveFile);

    // Return is Next, never a move to another drive: a user who confirms with it scans the
    // drive highlighted.
    FRowKeys = std::make_unique<WXUtils::GridRowKeys>(
        *FDeviceGrid,
        [this](int row) {
            // The cell's text is the device's identifier, so the keyboard stores the same name as
            // a click does in onDeviceSelected.
            KNApp::KNBaseController::setSelectedDevice(FDeviceGrid->GetCellValue(row, 0).utf8_string());
        },
        [] { KNController::instance->nextPageByKey(); });
}

// The dynamic class macro creates objects through this constructor. It makes no child windows, so
// all the window pointers stay null.
PageDevice::PageDevice() = default;

// Defined here and not in the header because FRowKeys can delete its GridRowKeys only where that
// class is complete; the header merely declares it.
PageDevice::~PageDevice() = default;

// Reads the look from the OEM settings of the controller, so KNController::instance must exist
// before this call.
void PageDevice::CreateControls()
{
    KNController& controller = *KNController::instance;
    const OEM::Group& oem = controller.getOEM();
    controller.applyControlStyle(this, "Main");

    // The grid takes ownership of the renderer in SetDefaultRenderer below, so nothing here
    // deletes it. It is configured before its FItemHeight is used for the rows and the scroll
    // step.
    auto* renderer = new GridCellRendererDevice;
    renderer->configure(oem.group("UI/Config/DeviceList"), "PageDevice.");
    FDeviceGrid->SetColLabelSize(0);
    FDeviceGrid->SetRowLabelSize(0);
    FDeviceGrid->EnableEditing(false);
    // The second argument resizes the rows that already exist too; without it the row made by
    // CreateGrid would keep its 25 pixels.
    FDeviceGrid->SetDefaultRowSize(renderer->FItemHeight, true);
    // Whole rows a step: in the toolkit's steps of 15 pixels the last row may stay cut.
    FDeviceGrid->SetScrollLineY(renderer->FItemHeight);
    FDeviceGrid->EnableGridLines(false);
    FDeviceGrid->SetSelectionMode(wxGrid::wxGridSelectRows);
    // Without the frame around the current cell only the row selection shows, so the user sees one
    // mark and not two.
    FDeviceGrid->SetCellHighlightPenWidth(0);
    FDeviceGrid->SetCellHighlightROPenWidth(0);
    FDeviceGrid->SetDefaultRenderer(renderer);
    controller.applyControlStyle(FDeviceGrid, "DeviceList");

    FImage->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/PageDevice/Image")));
    FFooterImage->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/PageDevice/DeviceListFooter")));
    controller.applyControlStyle(FLabelDeviceListHeader, "GenericTitle");
    controller.applyControlStyle(FLabelDeviceListFooter, "GenericText");
    FPushOpenFile.setGraphics(oem.group("UI/Graphics/PageDevice/ButtonOpenFile"));
    FPushOpenFile.attach(FButtonOpenFile);
    FPushSaveFile.setGraphics(oem.group("UI/Graphics/PageDevice/ButtonSaveFile"));
    FPushSaveFile.attach(FButtonSaveFile);
    FToggleShowAllDevices.setGraphics(oem.group("UI/Graphics/PageDevice/ButtonShowAllDevices"));
    FToggleShowAllDevices.attach(FButtonShowAllDevices);
    for (wxWindow* label : { FLabelOpenFile, FLabelSaveFile, FLabelShowAllDevices })
        GUI::applyButtonLabelStyle(*label, "Main");
    for (auto [button, label, key] : { std::tuple<wxWindow*, wxWindow*, const char*> { FButtonShowAllDevices,
                                           FLabelShowAllDevices, "Settings/ShowShowAllDevices" },
             { FButtonOpenFile, FLabelOpenFile, "Settings/ShowOpenFile" },
             { FButtonSaveFile, FLabelSaveFile, "Settings/ShowSaveFile" } }) {
        // A setting that is not a boolean true hides the button together with its caption. The
        // sizers skip hidden windows, and the Layout at the end closes the gap.
        const bool shown = isTrue(oem.value(key));
        button->Show(shown);
        label->Show(shown);
    }
    FLabelDeviceListFooter->setVerticalCenter(true);
    FLabelDeviceListFooter->setWordWrap(true);
    // The footer's text is long: wrapped to the row's width, it takes the lines' height.
    FLabelDeviceListFooter->setHeightForWidth(true);
    Layout();
}

// New texts may be longer or shorter than the old ones, so the page is laid out again after the
// last label is set.
void PageDevice::updateTexts()
{
    KNController& controller = *KNController::instance;
    FLabelDeviceListHeader->SetLabel(controller.text("PageDevice.LabelDeviceListHeader"));
    FLabelDeviceListFooter->SetLabel(controller.text("PageDevice.LabelDeviceListFooter"));
    FLabelOpenFile->SetLabel(controller.text("PageDevice.LabelOpenFile"));
    FLabelSaveFile->SetLabel(controller.text("PageDevice.LabelSaveFile"));
    FLabelShowAllDevices->SetLabel(controller.text("PageDevice.LabelShowAllDevices"));
    Layout();
    // The rows are drawn by the renderer and have no label to set; a repaint brings them up to
    // date.
    FDeviceGrid->Refresh(true);
}

// Saving needs a device that is still listed, is not virtual and is ready. If findDevice returns
// null, the button and its caption are disabled.
void PageDevice::updateControls()
{
    KNController& controller = *KNController::instance;
    KN::DeviceRef* device = controller.findDevice(controller.getSelectedDeviceName());
    // Asked before Enable, because disabling the focused button can take the focus away and the
    // answer would be lost.
    const bool hadKeyboard = wxWindow::FindFocus() == FButtonSaveFile;
    FButtonSaveFile->Enable(device && device->getDeviceClass() != Devices::dcVirtual && device->isReady());
    // IsThisEnabled reads the button's own state. IsEnabled would also be false while a parent
    // window is disabled, and the caption would then be greyed with a usable button.
    FLabelSaveFile->Enable(FButtonSaveFile->IsThisEnabled());
    // The image a save made is chosen after the save, which disables the button that opened it:
    // the list takes the keyboard, on that row. Without a window manager nobody else would.
    if (hadKeyboard && !FButtonSaveFile->IsThisEnabled() && FDeviceGrid->IsShownOnScreen())
        FDeviceGrid->SetFocus();
}

// Brings the toggle, the column width and the marked row in line with the controller, then has the
// window and the current page update themselves. The current page may be another one than this. If
// no row carries the selected name, the grid's cursor and selection stay as they are.
void PageDevice::refreshPage()
{
    KNController& controller = *KNController::instance;
    const bool all = controller.getShowAllDevices();
    if (FToggleShowAllDevices.getValue() != all)
        FToggleShowAllDevices.setValue(all);
    // The client width leaves out a vertical scroll bar, so it is measured on each refresh: the
    // bar may have come or gone with the number of rows.
    FDeviceGrid->SetColSize(0, FDeviceGrid->GetClientSize().GetWidth());
    const wxString selected = wxString::FromUTF8(controller.getSelectedDeviceName());
    for (int row = 0; row < FDeviceGrid->GetNumberRows(); ++row)
        if (FDeviceGrid->GetCellValue(row, 0) == selected) {
            // The keys move on from the chosen row, wherever the grid's cursor was left.
            if (FDeviceGrid->GetGridCursorRow() != row) {
                // SetGridCursor reports the new cell to onDeviceSelected before it returns. The
                // flag makes that handler leave at once, so a refresh does not store the selection
                // it has just read.
                FFilling = true;
                FDeviceGrid->SetGridCursor(row, 0);
                FFilling = false;
            }
            FDeviceGrid->SelectRow(row);
            FDeviceGrid->MakeCellVisible(row, 0);
            break;
        }
    if (WindowMain* window = controller.mainWindow())
        window->updateButtons();
    if (BasePage* current = controller.page())
        current->updateControls();
}

// The test differs from the one for saving: a virtual device passes, and isReady is not asked. A
// readable disk that is not ready therefore allows Next while its save button is disabled.
bool PageDevice::isNextEnabled()
{
    KNController& controller = *KNController::instance;
    // A greyed drive, which this user may not read, cannot be scanned: its line says what to do.
    const KN::DeviceRef* device = controller.findDevice(controller.getSelectedDeviceName());
    return device && (device->getDeviceClass() == Devices::dcVirtual || device->getReadAccess());
}

wxWindow* PageDevice::mainControl() { return FDeviceGrid; }

// Throws away all rows and builds them anew, then lets refreshPage find the selected device by
// name. If it stood in row 2 before the rescan and stands in row 4 after it, row 4 gets the mark.
// FFilling covers the deleting and the appending, since the grid may report cursor moves during
// both, and those are not choices of the user.
void PageDevice::refreshDeviceList()
{
    KNController& controller = *KNController::instance;
    FFilling = true;
    if (FDeviceGrid->GetNumberRows() > 0)
        FDeviceGrid->DeleteRows(0, FDeviceGrid->GetNumberRows());
    const size_t count = KNApp::KNBaseController::getDeviceCount();
    FDeviceGrid->AppendRows(int(count));
    for (size_t i = 0; i < count; ++i) {
        // A device without an identifier still gets its row, with an empty text, so row i keeps
        // matching device i.
        const char* identifier = KNApp::KNBaseController::getDevice(i)->getIdentifier();
        FDeviceGrid->SetCellValue(int(i), 0, wxString::FromUTF8(identifier ? identifier : ""));
    }
    FFilling = false;
    refreshPage();
    if (WindowMain* window = controller.mainWindow())
        window->updateButtons();
    if (BasePage* current = controller.page())
        current->updateControls();
    // Scripts that drive the program see the rows once the rescan has filled them.
    controller.requestWindowDump();
}

void PageDevice::onDeviceSelected(wxGridEvent& event)
{
    // Lets the grid carry on with its own handling, which moves the cursor and the row selection;
    // without it a click would end here.
    event.Skip();
    // The grid reports the cell before it moves its row selection there: the event's row is
    // the one clicked, the selected rows may still be the previous ones. Clicks come here too:
    // on the row of the grid's cursor (the first row at first) no cell event follows.
    const int row = event.GetRow();
    // The range test keeps GetCellValue from being asked for a row that does not exist, such as
    // -1.
    if (FFilling || row < 0 || row >= FDeviceGrid->GetNumberRows())
        return;
    KNApp::KNBaseController::setSelectedDevice(FDeviceGrid->GetCellValue(row, 0).utf8_string());
}

// Stores the setting first, so that the rescan requested next can go by it. The rows themselves
// change only when refreshDeviceList runs.
void PageDevice::onShowAllDevices(wxCommandEvent&)
{
    KNController& controller = *KNController::instance;
    controller.setShowAllDevices(FToggleShowAllDevices.getValue());
    controller.requestDeviceRescan();
}

// Only notes the wish; openFileAsSource shows the dialog at the next idle event, after the click
// has been fully handled. Two clicks before that event give one dialog.
void PageDevice::onOpenFile(wxCommandEvent&) { FOpenFileRequested = true; }

std::string PageDevice::joinPath(const wxString& directory, const wxString& name)
{
    std::string path = directory.utf8_string() + "/" + name.utf8_string();
    Files::normalizeSeparators(path);
    return path;
}

std::string PageDevice::chosenPath(const wxFileDialog& dialog)
{
    // A path typed into GTK's location field may lie outside the folder the chooser shows:
    // only the chooser's whole path names the file chosen.
    const wxString whole = dialog.GetPath();
    // The slash dropped by BeforeLast is put back by joinPath: "/disk.img" splits into an empty
    // folder and "disk.img" and becomes "/disk.img" again.
    if (whole.StartsWith("/"))
        return joinPath(whole.BeforeLast('/'), whole.AfterLast('/'));
    // Reached when the dialog gives no absolute path, for instance an empty one.
    return joinPath(dialog.GetDirectory(), dialog.GetFilename());
}

namespace {

constexpr char DefaultImageExtension[] = ".IMG";

// Only the part after the last slash counts as the name. "/a/b.img" has the 5-character name
// "b.img", longer than the 4 of the extension, and its tail matches in any case. "/a/.img" has a
// name of exactly 4 and is turned down.
bool endsWithImageExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t nameLength = path.size() - (slash == std::string::npos ? 0 : slash + 1);
    // sizeof counts the closing zero of the array too: 5 - 1 gives the 4 characters of the
    // extension.
    const size_t extension = sizeof DefaultImageExtension - 1;
    // ".img" alone is a hidden file's whole name, not an extension.
    return nameLength > extension
        && ::strcasecmp(path.c_str() + path.size() - extension, DefaultImageExtension) == 0;
}

} // namespace

// Traced: "/d/copy1" has no extension and becomes "/d/copy1.IMG". "/d/copy1.img.IMG" loses its
// tail, and "/d/copy1.img" still ends with the extension, so that is returned. "/d/copy1.IMG"
// would be left as "/d/copy1", which does not, so it is kept whole.
std::string PageDevice::imagePath(const std::string& chosen)
{
    if (!endsWithImageExtension(chosen))
        return chosen + DefaultImageExtension;
    const std::string typed = chosen.substr(0, chosen.size() - (sizeof DefaultImageExtension - 1));
    // This comparison minds the case, unlike the one above: only the exact ".IMG" of the default
    // name is taken off. "copy1.IMG.img" therefore stays as it is.
    if (chosen.compare(typed.size(), std::string::npos, DefaultImageExtension) == 0
        && endsWithImageExtension(typed))
        return typed;
    return chosen;
}

ErrorCodes::EResult PageDevice::checkSourceFile(const std::string& path)
{
    return KNApp::DeviceRescanThread::checkImageFile(path);
}

void PageDevice::showImageFileResult(const std::string& path, ErrorCodes::EResult result)
{
    KNController& controller = *KNController::instance;
    // Success alone is not enough: if the list does not hold the path, there is nothing to select,
    // and the user gets the failure message instead. The path serves as the device's name here.
    if (result == ErrorCodes::resOK && !controller.findDevice(path))
        result = ErrorCodes::resNotFound;
    if (result == ErrorCodes::resOK) {
        // The page's list follows from the controller's hook.
        KNApp::KNBaseController::setSelectedDevice(path);
        return;
    }
    Translation::VariableSet variables;
    variables.set("Filename", Utils::displayText(path));
    variables.set("Result", ErrorCodes::resultName(result));
    variables.setInt("ResultCode", int32_t(result));
    controller.showMessage(controller.text("PageDevice.OpenFileFailedMessage", variables),
        controller.text("PageDevice.OpenFileFailedTitle", variables), wxOK, wxTheApp->GetTopWindow());
}

// Runs at every idle event of the page, so the flag test comes first and nearly always ends the
// call.
void PageDevice::openFileAsSource(wxIdleEvent& event)
{
    event.Skip();
    if (!FOpenFileRequested)
        return;
    // Cleared before the dialog opens. The modal dialog runs an event loop of its own with idle
    // events, and with the flag still set one of them could open a second dialog.
    FOpenFileRequested = false;
    KNController& controller = *KNController::instance;
    // "*" and not "*.*": the chooser would hide every name without a dot.
    wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString, "*",
        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    dialog.SetMessage(controller.text("PageDevice.OpenFileDialogTitle"));
    dialog.SetDirectory(wxString::FromUTF8(controller.stringSetting("OpenFilePath")));
    if (controller.showFileDialog(dialog) != wxID_OK)
        return;
    const std::string path = chosenPath(dialog);
    // Only the folder is kept: "/data/a.IMG" stores "/data". The save dialog starts from the same
    // setting, so each dialog opens where the other was last used. A cancelled dialog leaves it
    // unchanged.
    controller.setStringSetting("OpenFilePath", path.substr(0, path.rfind('/')));
    // Checked, added and listed on the rescan's worker: the file may lie on a slow drive too.
    controller.startDeviceRescan(path);
    controller.updateControls();
}

// Asks for a target until one can be used. The chooser comes back when the user declines to
// replace a file or when the target is refused at the end of the loop. Cancelling, a vanished
// device or a backup attempt, whether it succeeds or not, ends the method.
void PageDevice::onSaveFile(wxCommandEvent&)
{
    KNController& controller = *KNController::instance;
    for (;;) {
        // GTK's filters are case-sensitive.
        wxFileDialog dialog(this, controller.text("PageDevice.SaveFileDialogTitle"),
            wxString::FromUTF8(controller.stringSetting("OpenFilePath")), "Backup.IMG",
            controller.text("PageDevice.ImageFiles") + " (*.img;*.IMG)|*.img;*.IMG",
            wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
        if (controller.showFileDialog(dialog) != wxID_OK)
            return;
        const std::string chosen = chosenPath(dialog);
        const std::string path = imagePath(chosen);
        controller.setStringSetting("OpenFilePath", path.substr(0, path.rfind('/')));
        std::error_code error;
        // The question is needed only when imagePath changed the name: for "copy1" the chooser
        // looked for "copy1", while the copy goes to "copy1.IMG". The error argument keeps exists
        // from throwing; a path that cannot be examined counts as absent.
        if (path != chosen && std::filesystem::exists(path, error)) {
            // The chooser asked about the name it returned, not about this one.
            Translation::VariableSet variables;
            variables.set("Filename", Utils::displayText(path));
            if (controller.showMessage(controller.text("PageDevice.ReplaceFileMessage", variables),
                    controller.text("PageDevice.ReplaceFileTitle", variables), wxYES_NO | wxNO_DEFAULT,
                    wxTheApp->GetTopWindow())
                != wxYES)
                continue;
        }
        // Looked up only now, because the device list may have changed while the dialogs were
        // open.
        KN::DeviceRef* device = controller.findDevice(controller.getSelectedDeviceName());
        if (!device) {
            // Gone since the button was enabled: there is nothing left to copy.
            controller.showMessage(controller.text("PageDevice.DeviceGoneMessage"),
                controller.text("PageDevice.DeviceGoneTitle"), wxOK, wxTheApp->GetTopWindow());
            controller.updateControls();
            return;
        }
        // The backup starts only if neither test holds. Writing the copy onto the device being
        // copied would overwrite data on the source while it is read.
        if (!controller.pathOnSelectedDevice(path) && !controller.isImageFileDevice(path)) {
            // Only a completed backup is handed to the rescan, which adds the new image file to
            // the list so that showImageFileResult can select it.
            if (controller.runDeviceBackup(path))
                controller.startDeviceRescan(path);
            return;
        }
        Translation::VariableSet variables;
        controller.fillInDeviceVars(device, variables);
        variables.replace("Filename", Utils::displayText(path));
        controller.showMessage(controller.text("PageDevice.FileOnSourceDeviceMessage", variables),
            controller.text("PageDevice.FileOnSourceDeviceTitle", variables), wxOK, wxTheApp->GetTopWindow());
    }
}
