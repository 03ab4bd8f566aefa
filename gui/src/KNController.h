// KNController: the recovery program's one controller. It owns the main window and the current
// wizard page, switches pages (with the pages' vetoes, their deferred start actions on the next
// idle pass and the listeners' notifications), answers the hotkeys, shows the program's message
// boxes, keeps the list of disc recorders and starts the diagnostics program. GUI thread only.
#pragma once

#include "gui/src/RecorderInfo.h"
#include "recovery/src/KNApp/KNBaseController.h"

#include <wx/event.h>
#include <wx/string.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BasePage;
class PageScan;
class wxFileDialog;
class WindowMain;
namespace KNApp {
class ScanResultItem;
}
namespace WXUtils {
class TransparentText;
}
namespace DiscRec {
class Manager;
}
namespace FileInf {
class FileInfo;
}

class KNController : public KNApp::KNBaseController, public wxEvtHandler {
public:
    static KNController* instance;

    /// Runs the whole start-up; a failure it cannot run without ends the process.
    KNController();
    explicit KNController(Application::ControllerSetup setup);
    ~KNController() override;

    void initialize() override;
    void handleCommand(const std::string& name) override;
    void centerWindow(wxWindow* window) override;
    void tick() override;
    void processIdle() override;
    void onEnabledCategoriesChanged() override;
    void onSaveDirChanged() override;
    void onSelectedBrandChanged() override;
    void onSelectedDeviceChanged() override;
    /// Image files added or refused, then the device page's list, buttons and cursor.
    void onDeviceListChanged(const std::vector<AddedImageFile>& imageFiles) override;

    // ---- pages ----
    /// Switches to the page of the index; an index outside 0 to 6 leaves the current page only.
    void showPage(int index);
    void nextPage();
    /// Return's Next: once the key has been handled, the next page where Next is enabled and
    /// the page is still the one the key was typed on.
    void nextPageByKey();
    void previousPage();
    /// "Welcome", "TypeBrand", ... "Completed"; "None" for any other index.
    static std::string pageName(int index);
    void updateControls();
    void refreshPage();
    int currentPage() const { return FCurrentPage; }
    BasePage* page() const { return FPage; }
    WindowMain* mainWindow() const { return FMainWindow; }
    /// Called by the main window as it is destroyed.
    void mainWindowDestroyed();

    // ---- services for the windows ----
    /// The program's modal message box: the flag of the button pressed (wxYES 2, wxOK 4, ...).
    virtual int showMessage(const wxString& message, const wxString& caption, long style, wxWindow* parent);
    /// Row n shows the n-th (label, value) of the item's meta information; rows beyond the list
    /// and all rows without an item are emptied.
    void showMetaInfo(KNApp::ScanResultItem* item,
        const std::vector<std::pair<WXUtils::TransparentText*, WXUtils::TransparentText*>>& rows);
    /// Shows the file dialog modally; its answer (wxID_OK when a file was chosen).
    virtual int showFileDialog(wxFileDialog& dialog);
    /// The system's folder chooser starting at the folder; empty when cancelled.
    virtual wxString chooseFolder(const wxString& title, const wxString& folder, wxWindow* parent);
    /// Copies the selected device into the file through the backup dialog; true when complete.
    virtual bool runDeviceBackup(const std::string& path);
    /// After a modal window of the main window closed: the main window raised, the keyboard
    /// focus back on the window that had it (else on the page), where the keys act again.
    void giveFocusBack(wxWindow* focused);
    /// Where the keyboard goes on the page shown: its main control, else Next, else the page.
    wxWindow* pageFocusTarget();
    /// The keyboard to the page shown, as when the user arrives at it.
    void focusPage();
    /// The device list is rescanned from the next idle pass on (startDeviceRescan).
    void requestDeviceRescan() { FDeviceRescanPending = true; }
    std::string stringSetting(const std::string& key);
    void setStringSetting(const std::string& key, const std::string& text);
    /// One variable per file-information element, named by the element, its value made safe
    /// to show.
    void setFileInfoVariables(const FileInf::FileInfo& info, Translation::VariableSet& variables);
    /// Hands the folder of the last scan's saved files to the desktop; a failure is said.
    void openResultFolder();
    /// Hands the file, folder or address to the desktop; when that fails, at once or once the
    /// desktop's opener found no program for it, the message of the text IDs textId + "Title"
    /// and textId + "Message" says so (variable Target: what was to be opened).
    void openOrTell(const std::string& target, const std::string& workingFolder, const std::string& textId);
    /// At the start: a device image whose copy the last run did not finish is named as
    /// incomplete, once.
    void tellIncompleteImage(const std::string& path);
    /// Whether found files wait in work files that ending the program or starting again would
    /// drop: after a scan that found files, or after a save that stopped before every file kept
    /// was saved.
    bool hasUnsavedResults();
    /// Entering the last page: offers a new scan with reassembly while it is off.
    void suggestDefragScan();
    /// The translation of the id as a toolkit text.
    wxString text(
        const std::string& id, const Translation::VariableSet& variables = Translation::VariableSet());

    /// The diagnostics program: a regular executable file of the name in the program folder
    /// only (never the working folder, which others may write); empty when there is none.
    static std::string findTSLExecutable(const std::string& programFolder, const std::string& name);
    bool isTSLAvailable() const;
    /// Starts the diagnostics program directly, in the resource folder; false when it is not there.
    bool runTSL();
    /// A save thread exists, or a scan thread that is not paused.
    bool isBusy() const;
    /// A scan or save thread exists, paused or not.
    bool hasRunningWork() const;
    /// Cancels a running scan or save and waits for its thread to end.
    void stopRunningWork();
    /// Ends the program after a failure that leaves a window unusable: work stopped in order,
    /// the message logged and shown, exit code 1.
    [[noreturn]] void endWithError(const std::string& message);

    // ---- disc recorders ----
    void rebuildRecorderList();
    size_t getRecorderCount() const { return FRecorders.size(); }
    /// A position outside the list throws std::out_of_range.
    RecorderInfo* getRecorder(size_t index) const { return FRecorders.at(index).get(); }
    RecorderInfo* findRecorder(const std::string& id) const;
    DiscRec::Manager* discRecording() const { return FDiscRecording.get(); }

    // ---- test support ----
    /// When the environment names a file (KN5_UI_DUMP), writes every shown window there: after
    /// each page switch and each dialog that opens.
    void requestWindowDump();
    bool deviceRescanPending() const { return FDeviceRescanPending; }
    bool scanStartPending() const { return FScanStartPending; }
    bool saveStartPending() const { return FSaveStartPending; }

protected:
    template <class Operation> void notifyPageListeners(Operation operation);

    int FCurrentPage = -1;
    bool FDeviceRescanPending = false;
    bool FScanStartPending = false;
    bool FSaveStartPending = false;
    WindowMain* FMainWindow = nullptr; // the toolkit deletes it once it closed
    BasePage* FPage = nullptr;
    std::unique_ptr<DiscRec::Manager> FDiscRecording;
    std::vector<std::unique_ptr<RecorderInfo>> FRecorders;
    std::map<std::string, RecorderInfo*> FRecorderMap; // the records of FRecorders
    std::string FTSLExecutable;
    bool FDumpPending = false;

    /// The main window closes for good; without it the main loop ends.
    void closeOnTermination() override;
    wxTopLevelWindow* mainTopWindow() override;
};
