#include "gui/src/KNController.h"

#include "application/src/Application/UnfinishedFile.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/TranslationManager.h"
#include "discrec/src/DialogSave.h"
#include "discrec/src/DiscRec/Manager.h"
#include "fileinf/src/FileInfo.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ShellOpen.h"
#include "foundation/src/Utils/TextFormat.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/src/BasePage.h"
#include "gui/src/KNControllerEventHandler.h"
#include "gui/src/KNRequiredKeys.h"
#include "gui/src/MessageWindow.h"
#include "gui/src/PageCompleted.h"
#include "gui/src/PageDevice.h"
#include "gui/src/PageReview.h"
#include "gui/src/PageSave.h"
#include "gui/src/PageScan.h"
#include "gui/src/PageTypeBrand.h"
#include "gui/src/PageWelcome.h"
#include "gui/src/WindowMain.h"
#include "gui/src/WindowSplash.h"
#include "gui/src/WindowTreeDump.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WindowFit.h"
#include "recovery/src/KNApp/SaveThread.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThread.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/translation.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

KNController* KNController::instance = nullptr;

namespace {

struct PageEntry {
    const char* name;
    wxSize size;
};

// clang-format off
const PageEntry Pages[] = {
    { "Welcome",   { 400, 300 } },
    { "TypeBrand", { 400, 300 } },
    { "Device",    { 400, 300 } },
    { "Review",    { 760, 400 } },
    { "Scan",      { 400, 300 } },
    { "Save",      { 400, 400 } },
    { "Completed", { 400, 300 } },
};
// clang-format on

constexpr int PageCount = 7;

} // namespace

KNController::KNController()
    : KNController(Application::ControllerSetup { "KN5.OEM", std::string() })
{
}

KNController::KNController(Application::ControllerSetup setup)
    : KNBaseController(std::move(setup))
{
    instance = this;
    Application::programController = this;
    initialize();
}

KNController::~KNController()
{
    unregisterHotkey("Options");
    unregisterHotkey("OptionsWithDebug");
    FRecorderMap.clear();
    FRecorders.clear();
    FDiscRecording.reset();
    if (Application::programController == this)
        Application::programController = nullptr;
    if (instance == this)
        instance = nullptr;
}

void KNController::initialize()
{
    // Every key the windows read without testing is checked before any window exists: a
    // missing one ends the start with its path, never a half-built window later.
    const std::string missing = KNRequiredKeys::firstMissing(getOEM());
    if (!missing.empty())
        fatalError("Could not start: OEM key '" + missing + "' not found");

    KNBaseController::initialize();
    try {
        const OEM::Group& oem = getOEM();
        const OEM::Variant& layout = oem.value("Settings/WindowLayoutType").content();
        if (layout.type() == OEM::vtInt32 && layout.asInt() == 2)
            setShowAllDevices(false);
        const OEM::Variant& tsl = oem.value("Settings/TSLExecutable").content();
        FTSLExecutable = tsl.type() == OEM::vtString ? tsl.asString() : std::string();
        if (Translation::TranslationManager* manager = getTranslationManager()) {
            manager->globalVariables().replace("KNVariant", isTSLAvailable() ? "Plenova" : "Corvel");
            manager->setFallbackEnabled(true);
        }
        // The program's own start picture; the framework's splash stays off in its OEM file.
        WindowSplash::showIfConfigured();
        FDiscRecording = std::make_unique<DiscRec::Manager>();
        FMainWindow = new WindowMain(nullptr, WindowMain::ID_FRAME, wxGetTranslation("WindowMain"),
            wxDefaultPosition, wxSize(800, 600), 0);
        showSplash();
        rebuildRecorderList();
        FMainWindow->updateLayout();
        FMainWindow->updateTexts();
        showPage(0);
        registerHotkey({ wxMOD_CONTROL, "Options", { 'O' }, 0 });
        registerHotkey({ wxMOD_CONTROL | wxMOD_ALT, "OptionsWithDebug", { 'D' }, 0 });
        FMainWindow->Show();
        focusPage();
        // Read now: a copy started before the first idle turn sets the key for its own image.
        const std::string incomplete = Application::UnfinishedFile(*this, DialogSave::IncompleteImageKey).takeLeftOver();
        CallAfter([this, incomplete] { tellIncompleteImage(incomplete); });
    } catch (const std::exception& e) {
        endWithError(std::string("Could not start: ") + e.what());
    }
}

// ---- pages ----

std::string KNController::pageName(int index)
{
    return index >= 0 && index < PageCount ? Pages[index].name : "None";
}

template <class Operation> void KNController::notifyPageListeners(Operation operation)
{
    notifyEventHandlers<KNControllerEventHandler>(operation);
}

void KNController::showPage(int index)
{
    if (index == FCurrentPage || !FMainWindow)
        return;
    const int oldIndex = FCurrentPage;
    notifyPageListeners([&](KNControllerEventHandler& handler) { handler.pageChanging(oldIndex, index); });
    FCurrentPage = index;
    if (FPage) {
        FPage->Hide();
        FMainWindow->pageSizer()->Detach(FPage);
        FPage->Destroy();
        FPage = nullptr;
    }
    wxWindow* area = FMainWindow->pageArea();
    area->Freeze();
    if (index == 0) {
        FPage = new PageWelcome(area, wxID_ANY, wxDefaultPosition, Pages[0].size, 0);
    } else if (index > 0 && index < PageCount) {
        if (index == 1)
            FPage = new PageTypeBrand(area, wxID_ANY, wxDefaultPosition, Pages[index].size, 0);
        else if (index == 2)
            FPage = new PageDevice(area, wxID_ANY, wxDefaultPosition, Pages[index].size, 0);
        else if (index == 3)
            FPage = new PageReview(area, wxID_ANY, wxDefaultPosition, Pages[index].size, 0);
        else if (index == 4)
            FPage = new PageScan(area, wxID_ANY, wxDefaultPosition, Pages[index].size, 0);
        else if (index == 5)
            FPage = new PageSave(area, wxID_ANY, wxDefaultPosition, Pages[index].size, 0);
        else
            FPage = new PageCompleted(area, wxID_ANY, wxDefaultPosition, Pages[index].size, 0);
        // The device list, the scan and the save start on the next idle pass, once the new
        // page is on screen.
        FDeviceRescanPending = FDeviceRescanPending || index == 2;
        FScanStartPending = FScanStartPending || index == 4;
        FSaveStartPending = FSaveStartPending || index == 5;
        if (index == 6) {
            const OEM::Group& oem = getOEM();
            if (oem.hasValue("Settings/SuggestDefragScan")) {
                const OEM::Variant& suggest = oem.value("Settings/SuggestDefragScan").content();
                // After the switch has completed, outside the present event.
                if (suggest.type() == OEM::vtBool && suggest.asBool())
                    CallAfter([this] { suggestDefragScan(); });
            }
        }
    }
    if (FPage) {
        FPage->CreateControls();
        FPage->updateTexts();
        FMainWindow->setPage(FPage);
    }
    FMainWindow->updateButtons();
    if (FPage) {
        FPage->updateControls();
        FPage->refreshPage();
    }
    area->Thaw();
    FMainWindow->updatePageHeader();
    notifyPageListeners([&](KNControllerEventHandler& handler) { handler.pageChanged(index, oldIndex); });
    focusPage();
    requestWindowDump();
}

void KNController::nextPage()
{
    if (FPage && !FPage->onNext())
        return;
    if (FCurrentPage == PageCount - 1) {
        if (FMainWindow)
            FMainWindow->Close(false);
        return;
    }
    showPage(FCurrentPage + 1);
}

void KNController::nextPageByKey()
{
    const int from = FCurrentPage;
    // Outside the key's handling: the switch destroys the page and the control that had the key.
    CallAfter([this, from] {
        if (FMainWindow && FPage && FCurrentPage == from && FMainWindow->buttonNext()->IsEnabled())
            nextPage();
    });
}

void KNController::previousPage()
{
    if (FPage && !FPage->onPrevious())
        return;
    if (FCurrentPage - 1 >= 0)
        showPage(FCurrentPage - 1);
}

void KNController::updateControls()
{
    if (FMainWindow)
        FMainWindow->updateButtons();
    if (FPage)
        FPage->updateControls();
}

void KNController::refreshPage()
{
    if (FPage)
        FPage->refreshPage();
}

void KNController::mainWindowDestroyed()
{
    FMainWindow = nullptr;
    // The page was a child of the frame and went with it.
    FPage = nullptr;
}

// ---- framework ----

void KNController::tick()
{
    if (endOnTerminationSignal())
        return;
    if (FPage)
        FPage->tick();
    KNBaseController::tick();
}

void KNController::closeOnTermination()
{
    if (FMainWindow)
        FMainWindow->Close(true);
    else if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

wxTopLevelWindow* KNController::mainTopWindow() { return FMainWindow; }

void KNController::processIdle()
{
    notifyPageListeners([](KNControllerEventHandler& handler) { handler.tick(); });
    if (FDeviceRescanPending) {
        FDeviceRescanPending = false;
        // The list is gathered on a worker; the tick shows it (onDeviceListChanged).
        startDeviceRescan();
        if (FMainWindow && isDeviceRescanRunning())
            FMainWindow->SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    }
    // A scan waits until the rescan has ended: the engine is the scan's from its start.
    if (FScanStartPending && !isDeviceRescanRunning()) {
        FScanStartPending = false;
        if (auto* scanPage = dynamic_cast<PageScan*>(FPage); scanPage && FCurrentPage == 4)
            scanPage->startScan();
        updateControls();
    }
    if (FSaveStartPending) {
        FSaveStartPending = false;
        if (auto* savePage = dynamic_cast<PageSave*>(FPage); savePage && FCurrentPage == 5)
            savePage->startSave();
        updateControls();
    }
}

void KNController::centerWindow(wxWindow* window)
{
    if (!FMainWindow || !window)
        return;
    const wxPoint position = FMainWindow->GetPosition();
    const wxSize size = FMainWindow->GetSize();
    const wxSize own = window->GetSize();
    window->Move(position.x + size.GetWidth() / 2 - own.GetWidth() / 2,
        position.y + size.GetHeight() / 2 - own.GetHeight() / 2);
}

void KNController::onEnabledCategoriesChanged() { updateControls(); }

void KNController::onSaveDirChanged()
{
    updateControls();
    refreshPage();
}

void KNController::onSelectedBrandChanged()
{
    updateControls();
    refreshPage();
    requestWindowDump();
}

void KNController::onSelectedDeviceChanged()
{
    updateControls();
    refreshPage();
    requestWindowDump();
}

void KNController::handleCommand(const std::string& name)
{
    if (name != "Options" && name != "OptionsWithDebug")
        return;
    if (!FMainWindow || !FPage)
        return;
    if (FMainWindow->runOptionsWindow(name == "OptionsWithDebug"))
        FMainWindow->applyConfirmedOptions();
}

// ---- services ----

wxString KNController::text(const std::string& id, const Translation::VariableSet& variables)
{
    return wxString::FromUTF8(Utils::toUTF8(translate(id, variables)));
}

void KNController::showMetaInfo(KNApp::ScanResultItem* item,
    const std::vector<std::pair<WXUtils::TransparentText*, WXUtils::TransparentText*>>& rows)
{
    std::vector<std::pair<std::u16string, std::u16string>> lines;
    if (item)
        fillInMetaInfoVars(item->getFileInfo(), lines);
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool filled = row < lines.size();
        rows[row].first->SetLabel(filled ? wxString::FromUTF8(Utils::toUTF8(lines[row].first)) : wxString());
        rows[row].second->SetLabel(
            filled ? wxString::FromUTF8(Utils::toUTF8(lines[row].second)) : wxString());
    }
}

std::string KNController::stringSetting(const std::string& key) { return setting(key).getString(); }

void KNController::setStringSetting(const std::string& key, const std::string& text)
{
    setting(key).setString(text);
}

int KNController::showFileDialog(wxFileDialog& dialog)
{
    WXUtils::keepOnScreen(dialog);
    return dialog.ShowModal();
}

wxString KNController::chooseFolder(const wxString& title, const wxString& folder, wxWindow* parent)
{
    wxDirDialog dialog(parent, title, folder, wxDD_DEFAULT_STYLE);
    // GTK sizes its chooser as it was last used, maybe on a larger screen; without a window
    // manager nothing else brings it back onto this one.
    WXUtils::keepOnScreen(dialog);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

bool KNController::runDeviceBackup(const std::string& path)
{
    // The backup reads the selected device's object: a rescan that ends meanwhile waits.
    holdDeviceList();
    const wxWeakRef<wxWindow> focused = wxWindow::FindFocus();
    DialogSave dialog(
        FMainWindow, wxID_ANY, wxGetTranslation("DialogSave"), wxDefaultPosition, wxSize(400, 300), 0);
    const bool done = dialog.run(path);
    releaseDeviceList();
    giveFocusBack(focused);
    return done;
}

void KNController::giveFocusBack(wxWindow* focused)
{
    // On the device page the list takes the keys.
    if (FMainWindow)
        WXUtils::giveFocusBack(*FMainWindow, focused, pageFocusTarget());
}

wxWindow* KNController::pageFocusTarget()
{
    if (!FPage || !FMainWindow)
        return nullptr;
    const auto takes = [](wxWindow* window) { return window && window->IsShownOnScreen() && window->IsEnabled(); };
    if (wxWindow* control = FPage->mainControl(); takes(control))
        return control;
    if (wxWindow* next = FMainWindow->buttonNext(); takes(next))
        return next;
    return FPage;
}

void KNController::focusPage()
{
    // The button that brought the user here keeps no focus: Return after Back would go back again.
    if (FMainWindow && FMainWindow->IsShown())
        if (wxWindow* target = pageFocusTarget())
            target->SetFocus();
}

void KNController::onDeviceListChanged(const std::vector<AddedImageFile>& imageFiles)
{
    // A refusal's message comes after the tick that lists the rescan: shown from inside the
    // tick it would stop the ticks, and with them the end on a signal and a second start's call.
    for (const auto& [path, result] : imageFiles) {
        if (result == ErrorCodes::resOK && findDevice(path))
            PageDevice::showImageFileResult(path, result);
        else
            CallAfter([file = path, answer = result] { PageDevice::showImageFileResult(file, answer); });
    }
    if (auto* devicePage = dynamic_cast<PageDevice*>(FPage))
        devicePage->refreshDeviceList();
    else
        updateControls();
    if (FMainWindow && !isDeviceRescanRunning())
        FMainWindow->SetCursor(wxCursor(wxCURSOR_ARROW));
    requestWindowDump();
}

void KNController::setFileInfoVariables(const FileInf::FileInfo& info, Translation::VariableSet& variables)
{
    for (int32_t e = 0; e < FileInf::ieCount; ++e) {
        const auto element = FileInf::EInfoElement(e);
        // Values come from the medium: shown with their control bytes made visible.
        variables.set(FileInf::FileInfo::elementName(element), Utils::displayText(info.valueText(element)));
    }
}

void KNController::openResultFolder()
{
    openOrTell(getTargetDirectory(KNApp::dtcNone), std::string(), "PageCompleted.OpenFolderFailed");
}

void KNController::openOrTell(const std::string& target, const std::string& workingFolder, const std::string& textId)
{
    const auto tell = [target, textId] {
        if (!instance)
            return;
        LOG_WARNING(instance) << "Could not open " << target;
        Translation::VariableSet variables;
        variables.set("Target", Utils::displayText(target));
        (void)instance->showMessage(instance->text(textId + "Message", variables),
            instance->text(textId + "Title", variables), wxOK, instance->FMainWindow);
    };
    // Without a program for the kind of file, the opener ends with an error on its reaping
    // thread; the message belongs to the toolkit's thread.
    const bool started = !target.empty() && Utils::shellOpen(target, workingFolder, [tell](bool opened) {
        if (!opened && wxTheApp)
            wxTheApp->CallAfter(tell);
    });
    if (!started)
        tell();
}

void KNController::tellIncompleteImage(const std::string& path)
{
    if (path.empty())
        return;
    Translation::VariableSet variables;
    variables.set("Filename", Utils::displayText(path));
    (void)showMessage(text("DialogSave.IncompleteImageMessage", variables),
        text("DialogSave.IncompleteImageTitle", variables), wxOK, FMainWindow);
}

bool KNController::hasUnsavedResults()
{
    const KNApp::ScanResult* result = scanResult();
    if (!result || result->getItemCount() == 0 || isSaving())
        return false;
    if (FCurrentPage == 4)
        return true;
    return (FCurrentPage == 5 || FCurrentPage == 6) && getSaveResult() != ErrorCodes::resOK
        && getSavedCount() < getTotalCount();
}

void KNController::suggestDefragScan()
{
    if (getDefragmentation())
        return;
    // A save of nothing made no folder to show.
    std::error_code error;
    if (std::filesystem::is_directory(getTargetDirectory(KNApp::dtcNone), error))
        openResultFolder();
    const int answer = showMessage(text("PageCompleted.SuggestDefragText"),
        text("PageCompleted.SuggestDefragTitle"), wxYES_NO, FMainWindow);
    if (answer != wxYES)
        return;
    LOG_DEBUG(this) << "Searching again with reassembly";
    // Unsaved results go with their work files; the question says so.
    scanResult()->clear();
    setDefragmentation(true);
    showPage(4);
}

int KNController::showMessage(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    // The application's top window is the first one made, the start picture, centred on the
    // screen and hidden or gone by now: a message is centred on the window the user sees.
    if (FMainWindow && FMainWindow->IsShown()
        && (!parent || !parent->IsShown() || (wxTheApp && parent == wxTheApp->GetTopWindow())))
        parent = FMainWindow;
    const wxWeakRef<wxWindow> focused = wxWindow::FindFocus();
    auto* window = new MessageWindow(
        parent, MessageWindow::WindowId, wxGetTranslation("MessageWindow"), wxPoint(0, 0), wxSize(400, 300));
    const int answer = window->run(message, caption, style);
    window->Destroy();
    if (parent && parent == FMainWindow)
        giveFocusBack(focused);
    return answer;
}

std::string KNController::findTSLExecutable(const std::string& programFolder, const std::string& name)
{
    // A name from the OEM, but still one file of the program folder and nothing else.
    if (programFolder.empty() || !Files::isValidFileName(name))
        return {};
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = fs::path(programFolder) / name;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status))
        return {};
    if ((status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec))
        == fs::perms::none)
        return {};
    return path.string();
}

bool KNController::isTSLAvailable() const
{
    return !findTSLExecutable(applicationExecutablePath(), FTSLExecutable).empty();
}

bool KNController::runTSL()
{
    const std::string path = findTSLExecutable(applicationExecutablePath(), FTSLExecutable);
    if (path.empty())
        return false;
    const std::string folder = applicationResourcePath();
    LOG_WARNING(this) << "Opening " << path << " in " << folder;
    if (!Utils::shellOpen(path, folder))
        LOG_WARNING(this) << "Could not start " << path;
    return true;
}

bool KNController::isBusy() const
{
    return FSaveThread != nullptr || (FScanThread && !FScanThread->isPaused());
}

bool KNController::hasRunningWork() const { return FScanThread != nullptr || FSaveThread != nullptr; }

void KNController::stopRunningWork()
{
    if (FScanThread) {
        LOG_WARNING(this) << "Cancelling the running scan";
        // A paused scan would not see its cancel. Asked to stop, the thread no longer waits for
        // room in its events' ring, which only this thread empties.
        resumeScan();
        cancelScan();
        FScanThread->requestStop();
        FScanThread->wait();
        // Collects the ended scan: its last found files and its result.
        KNBaseController::tick();
    }
    if (FSaveThread) {
        LOG_WARNING(this) << "Stopping the running save";
        cancelSave();
        // Waits for the file being saved and counts it.
        finishSave(ErrorCodes::resCancelled);
    }
}

void KNController::endWithError(const std::string& message)
{
    stopRunningWork();
    fatalError(message);
}

// ---- disc recorders ----

void KNController::rebuildRecorderList()
{
    if (!FDiscRecording)
        return;
    FDiscRecording->rescanDevices();
    FRecorderMap.clear();
    FRecorders.clear();
    for (int i = 0; i < FDiscRecording->getDeviceCount(); ++i) {
        const DiscRec::Device& device = FDiscRecording->getDeviceAt(i);
        if (!device.isRecorder())
            continue;
        auto record = std::make_unique<RecorderInfo>(FDiscRecording.get(), device.getID());
        FRecorderMap[record->FID] = record.get();
        FRecorders.push_back(std::move(record));
    }
}

RecorderInfo* KNController::findRecorder(const std::string& id) const
{
    const auto found = FRecorderMap.find(id);
    return found == FRecorderMap.end() ? nullptr : found->second;
}

// ---- test support ----

void KNController::requestWindowDump()
{
    const char* path = std::getenv("KN5_UI_DUMP");
    if (!path || !*path || FDumpPending)
        return;
    FDumpPending = true;
    // After the present event, once the windows have their places.
    CallAfter([this, file = std::string(path)] {
        FDumpPending = false;
        WindowTreeDump::write(file);
    });
}
