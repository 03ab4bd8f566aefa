#include "recovery/kn_recover/ProgramRoad.h"
#include "recovery/kn_recover/CommandLine.h"
#include "recovery/kn_recover/LineScanThread.h"
#include "recovery/kn_recover/MountWarning.h"
#include "recovery/kn_recover/ScanLosses.h"
#include "recovery/kn_recover/SourceText.h"
#include "recovery/kn_recover/TsvField.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/KNBaseController.h"
#include "recovery/src/KNApp/SaveEventHandler.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultEventHandler.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/Korvane.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string_view>

// The toolkit's font cache lives until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A scan held for want of access to its work volumes is resumed this often, then cancelled.
constexpr int AccessRetries = 3;

/// The settings, data, runtime and temporary folders of this run, private and removed at the
/// end, so that neither the user's settings nor a running KN5 or another run take part: the
/// program removes every work file of its scratch folders when it ends, also other runs'. The
/// temporary folder stays on the volume of the user's.
class PrivateSettings {
public:
    PrivateSettings()
    {
        std::random_device random;
        std::error_code error;
        FFolder = fs::temp_directory_path(error)
            / ("kn_recover-" + std::to_string(random()) + "-" + std::to_string(random()));
        if (!fs::create_directory(FFolder, error))
            return;
        fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::replace, error);
        for (const auto& [variable, name] : { std::pair { "XDG_CONFIG_HOME", "config" },
                 { "XDG_DATA_HOME", "data" }, { "XDG_RUNTIME_DIR", "run" }, { "TMPDIR", "tmp" } }) {
            fs::create_directory(FFolder / name, error);
            // A runtime folder that others may read is not used for the single-instance marker.
            fs::permissions(FFolder / name, fs::perms::owner_all, fs::perm_options::replace, error);
            ::setenv(variable, (FFolder / name).c_str(), 1);
        }
        FReady = true;
    }
    ~PrivateSettings()
    {
        std::error_code error;
        if (!FFolder.empty())
            fs::remove_all(FFolder, error);
    }
    bool ready() const { return FReady; }

private:
    fs::path FFolder;
    bool FReady = false;
};

class ProgramController : public KNApp::KNBaseController,
                          public KNApp::SaveEventHandler,
                          public KNApp::ScanResultEventHandler {
public:
    ProgramController(const ProgramRoadOptions& options, std::atomic<bool>& interrupted)
        : KNBaseController(Application::ControllerSetup { "KN5.OEM", std::string() })
        , FOptions(options)
        , FInterrupted(interrupted)
    {
        Application::programController = this;
        initialize();
    }
    ~ProgramController() override
    {
        if (scanResult())
            scanResult()->setEventHandler(nullptr);
        setSaveEventHandler(nullptr);
        Application::programController = nullptr;
    }

    [[noreturn]] void fatalError(
        const std::string& message, const std::string&, const Translation::VariableSet&) override
    {
        std::fprintf(stderr, "kn_recover: %s\n", message.c_str());
        std::_Exit(1);
    }
    using KNBaseController::fatalError;
    bool allowSplash() override { return false; }

    /// Chooses the source, the categories and the save folder and starts the scan; false with
    /// the reason in result when it cannot.
    bool begin(const std::string& source, const std::string& folder, KNApp::EScanMode mode,
        ErrorCodes::EResult& result)
    {
        KN::DeviceRef* device = findDeviceRescan(source);
        if (!device || !device->getIdentifier()) {
            std::fprintf(stderr, "kn_recover: %s is not a device the program can scan\n", source.c_str());
            result = ErrorCodes::resNotFound;
            return false;
        }
        setSelectedDevice(device->getIdentifier());
        // The path the user gave and what it is, as the plain road says it (a block device the
        // program opens as an image file is still the disk or volume the device list shows),
        // and its own size, not the device list's names or whole blocks.
        std::error_code ignored;
        const bool blockSource = std::filesystem::is_block_file(source, ignored);
        const KN::DeviceRef* hardware = blockSource && engine() ? findHardware(*engine(), source) : nullptr;
        std::fprintf(stderr, "kn_recover: reading %s, %s of %" PRIu64 " bytes\n", source.c_str(),
            sourceKind(hardware ? hardware : device, blockSource).c_str(), sourceBytes(source, *device));
        if (engine())
            warnIfMounted(*engine(), hardware ? *hardware : *device, source);
        setSaveDirectory(folder);
        if (isSaveFolderOnScanDevice()) {
            std::fprintf(stderr, "kn_recover: %s lies on the device being scanned\n", folder.c_str());
            result = ErrorCodes::resInvalidParameter;
            return false;
        }
        for (int32_t category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
            setDataTypeCategoryEnabled(category, true);
        applyEnabledDataTypeCategories();
        setScanMode(mode);
        scanResult()->setEventHandler(this);
        setSaveEventHandler(this);
        FStart = FLastReport = Clock::now();
        startScan();
        if (!isScanRunning()) {
            result = ErrorCodes::resInternalError;
            return false;
        }
        return true;
    }

    bool done() const { return FPhase == phDone; }
    bool stopped() const { return FStopped || FInterrupted.load(); }
    int exitCode() const
    {
        if (FScanCode != ErrorCodes::resOK)
            return FScanCode;
        // A file that could not be saved, or that the source could not give, is a loss the
        // user must not miss.
        if (FSaveCode == ErrorCodes::resOK && FFailed != 0)
            return ErrorCodes::resIOError;
        // Saved, but not whole, or entries lost: the user must look at those.
        if (FSaveCode == ErrorCodes::resOK && (FPartialSaved != 0 || (FLosses && (FLosses->folderLosses() != 0 || FLosses->cutShort())))
            && !stopped())
            return ErrorCodes::resIncompleteIO;
        // A stop is a stop on every road, also one that came before any file was found.
        if (FSaveCode == ErrorCodes::resOK && stopped())
            return ErrorCodes::resCancelled;
        return FSaveCode;
    }

    void tick() override
    {
        KNBaseController::tick();
        if (FPhase == phScanning)
            driveScan();
        else if (FPhase == phSaving)
            driveSave();
    }

    // ---- the scan page's part: canceled items go, each with its line ----
    void itemAdded(KNApp::ScanResultItem*) override { ++FFound; }
    void itemChanged(KNApp::ScanResultItem* item) override
    {
        if (item->getRecoveryState() != KNApp::ScanResultItem::rsCanceled)
            return;
        const ErrorCodes::EResult why = item->getRecoveryResult();
        if (!item->getFailureReason().empty()) {
            // The source could not give it: its line says so before it goes.
            ++FLost;
            line(*item, "-", "failed", ErrorCodes::resIOError, item->getFailureReason());
        } else if (why == ErrorCodes::resCancelled || why == ErrorCodes::resOK) {
            line(*item, "-", "cancelled", ErrorCodes::resCancelled, "its copy was cut short by the stop");
        } else {
            // Its work file took no more (a full work volume): a loss, never a quiet stop.
            line(*item, "-", "failed", why,
                why == ErrorCodes::resOutOfSpace
                    ? "its work file could not be written: no space left on the work volume"
                    : "its work file could not be written");
        }
        (void)item->destroy();
    }
    void thumbnailChanged(KNApp::ScanResultItem*) override { }
    void previewChanged(KNApp::ScanResultItem*) override { }
    void itemRemoved(KNApp::ScanResultItem*) override { }
    void itemRenamed(KNApp::ScanResultItem*) override { }

    // ---- the save page's part ----
    void fileSaveStarted(const std::string&, const std::string&) override { }
    void fileSaveFailed(const std::string& key, const std::string&, ErrorCodes::EResult result) override
    {
        // Nothing of it is saved: no path, the note says why.
        if (const KNApp::ScanResultItem* item = scanResult()->itemByKey(key))
            line(*item, "-", "failed", result, failureNote(result));
    }
    void fileSaveCompleted(const std::string& key, const std::string& target) override
    {
        const KNApp::ScanResultItem* item = scanResult()->itemByKey(key);
        if (!item)
            return;
        FPartialSaved += item->isPartial() ? 1 : 0;
        line(*item, target, item->isPartial() ? "partial" : "saved", ErrorCodes::resOK);
    }
    void fileSaveProgress(const std::string&, const std::string&, uint64_t, uint64_t) override { }
    void fileSaveSkipped(const std::string& key, const std::string&) override
    {
        if (const KNApp::ScanResultItem* item = scanResult()->itemByKey(key))
            line(*item, "-", "skipped", ErrorCodes::resOK, "its category is not saved");
    }
    void saveCompleted() override { endSave(ErrorCodes::resOK); }
    void saveFailed(ErrorCodes::EResult result) override { endSave(result); }
    bool askOutOfSpace() override { return ask("out of space"); }
    bool askWriteError() override { return ask("access denied"); }

private:
    enum EPhase { phScanning, phSaving, phDone };

    bool reportDue()
    {
        const auto now = Clock::now();
        if (now - FLastReport < std::chrono::seconds(1))
            return false;
        FLastReport = now;
        return true;
    }

    void driveScan()
    {
        if (FInterrupted.load() && !FScanCancelled) {
            // The stop ends the scan, not the save of what it found, as the program's Cancel
            // does: only another stop ends that.
            std::fprintf(stderr, "kn_recover: interrupted; the files found so far are saved\n");
            FStopped = true;
            FInterrupted.store(false);
            cancelScan();
            FScanCancelled = true;
        }
        if (isScanRunning()) {
            const int32_t reason = getScanSuspendReason();
            if (reason == 1 && !FScanCancelled) {
                std::fprintf(
                    stderr, "kn_recover: no work volume has room for the next file; cancelling the scan\n");
                cancelScan();
                FScanCancelled = true;
            } else if (reason == 2 && !FScanCancelled) {
                if (FAccessResumes < AccessRetries) {
                    ++FAccessResumes;
                    std::fprintf(
                        stderr, "kn_recover: no work file can be made (access denied); trying again\n");
                    resumeScan();
                } else {
                    std::fprintf(stderr,
                        "kn_recover: no work file can be made (access denied); cancelling the scan\n");
                    cancelScan();
                    FScanCancelled = true;
                }
            }
            if (reportDue())
                std::fprintf(stderr,
                    "kn_recover: scan %5.1f%%  %8.1f MB/s  %" PRIu64 " files found  %" PRIu64 " bad blocks\n",
                    100.0 * getScanProgress(), double(getScanBytesPerSecondNow()) / 1e6, FFound,
                    getScanErrorBlocks());
            return;
        }
        FScanSeconds = std::chrono::duration<double>(Clock::now() - FStart).count();
        FScanCode = scanResult()->getErrorCode();
        if (FScanCode == ErrorCodes::resConnectionLost)
            std::fprintf(stderr,
                "kn_recover: the source went away during the scan (removed, disconnected, or no longer "
                "answering): "
                "the scan ended there; the files found before are saved\n");
        if (engine()) {
            FLosses.emplace(*engine());
            FLosses->printVolumeLosses();
        }
        // A scan the user interrupted still saves what it found, as the program lets them.
        if (FScanCode == ErrorCodes::resCancelled && stopped())
            FScanCode = ErrorCodes::resOK;
        std::fprintf(stderr,
            "kn_recover: scan result %d after %.3f s: %" PRIu64 " items, %" PRIu64 " bad blocks\n",
            int(scanResult()->getErrorCode()), FScanSeconds, scanResult()->getItemCount(),
            getScanErrorBlocks());
        FPhase = phSaving;
        FSaveStart = Clock::now();
        startSave();
    }

    void driveSave()
    {
        if (FInterrupted.load() && !FSaveCancelled) {
            std::fprintf(stderr, "kn_recover: interrupted; saving stops, the files not saved yet are cancelled\n");
            FStopped = true;
            FSaveCancelled = true;
            cancelSave();
        }
        if (reportDue())
            std::fprintf(stderr, "kn_recover: save %d of %d files (%d failed)\n",
                getSavedCount() + getFailedCount(), getTotalCount(), getFailedCount());
    }

    void endSave(ErrorCodes::EResult result)
    {
        FSaveCode = result;
        // A run that ended early leaves files it never came to: each still gets its line, a
        // stop's as cancelled, every other end's as failed.
        for (uint64_t i = 0; i < scanResult()->getItemCount(); ++i) {
            const KNApp::ScanResultItem* item = scanResult()->getItem(i);
            if (!item || !item->getKeep() || FLined.count(item->getKey()) != 0)
                continue;
            line(*item, "-", result == ErrorCodes::resCancelled ? "cancelled" : "failed",
                result == ErrorCodes::resOK ? ErrorCodes::resInternalError : result, notSavedReason(result));
        }
        FPhase = phDone;
        const auto now = Clock::now();
        const double saveSeconds = std::chrono::duration<double>(now - FSaveStart).count();
        const double seconds = std::chrono::duration<double>(now - FStart).count();
        std::fprintf(stderr,
            "kn_recover: save result %d after %.3f s: %" PRIu64 " saved, %" PRIu64 " failed or not saved, %" PRIu64
            " cancelled of %zu kept%s; whole run %.3f s, %.1f files/s\n",
            int(result), saveSeconds, FSaved, FFailed, FCancelled, FLined.size(),
            FSkipped != 0 ? (", " + std::to_string(FSkipped) + " skipped").c_str() : "", seconds,
            double(FSaved) / std::max(seconds, 1e-9));
        if (FPartialSaved != 0 || FLost != 0)
            std::fprintf(stderr,
                "kn_recover: incomplete: %" PRIu64 " files partial, %" PRIu64
                " files lost (their lines say why)\n",
                FPartialSaved, FLost);
        std::fflush(stdout);
    }

    bool ask(const char* what)
    {
        if (FOptions.RetryFolder.empty() || FRetried) {
            std::fprintf(stderr, "kn_recover: %s in the save folder; not trying again\n", what);
            return false;
        }
        FRetried = true;
        std::fprintf(stderr, "kn_recover: %s in the save folder; saving into %s from now on\n", what,
            FOptions.RetryFolder.c_str());
        setSaveDirectory(FOptions.RetryFolder);
        return true;
    }

    static std::string failureNote(ErrorCodes::EResult result)
    {
        switch (result) {
        case ErrorCodes::resOutOfSpace:
            return "no space left in the save folder";
        case ErrorCodes::resAccessDenied:
            return "the save folder cannot be written";
        case ErrorCodes::resAlreadyExists:
            return "a file of its name is there already";
        case ErrorCodes::resIncompleteIO:
            return "its copy from the source was not complete";
        case ErrorCodes::resNotFound:
            return "its work file is gone";
        case ErrorCodes::resInvalidParameter:
            return "its name or its folder cannot be used";
        default:
            return "it could not be saved (result " + std::to_string(int(result)) + ")";
        }
    }

    static const char* notSavedReason(ErrorCodes::EResult result)
    {
        switch (result) {
        case ErrorCodes::resOutOfSpace:
            return "not saved: saving stopped when the save folder was full";
        case ErrorCodes::resAccessDenied:
            return "not saved: saving stopped when the save folder could not be written";
        case ErrorCodes::resCancelled:
            return "not saved: saving was stopped";
        default:
            return "not saved: saving ended before it";
        }
    }

    /// One line per file, once, counted by its outcome for the summary; the note says why a file
    /// is partial, failed or skipped.
    void line(const KNApp::ScanResultItem& item, const std::string& target, const char* outcome,
        ErrorCodes::EResult result, const std::string& note = std::string())
    {
        if (!FLined.insert(item.getKey()).second)
            return;
        const std::string_view status = outcome;
        FSaved += status == "saved" || status == "partial" ? 1 : 0;
        FFailed += status == "failed" ? 1 : 0;
        FCancelled += status == "cancelled" ? 1 : 0;
        FSkipped += status == "skipped" ? 1 : 0;
        const std::string why = !note.empty() ? note : item.isPartial() ? item.getPartialReason() : "-";
        // A copy the stop cut short was never identified: the scan's type is what is known.
        FileInf::EFileType type = item.getFileInfo().fileType();
        if (type == FileInf::ftUnknown)
            type = item.getFileType();
        // The type by the name people know it by; whether a file found by its content was
        // deleted no scan can know: that field stays empty.
        std::printf("%" PRIu64 "\t%s\t%s\t%d\t%s\t%s\t%s\t%s\t%s\n", item.getFileSize(),
            FileInf::fileTypeDefinition(type).FDescription, outcome, int(result),
            item.isContentRecovered()      ? ""
                : item.isOriginalDeleted() ? "deleted"
                                           : "present",
            tsvField(item.getOriginalPath()).c_str(), tsvField(item.getFileNameSuggestion()).c_str(),
            tsvField(target).c_str(), why == "-" ? "-" : tsvField(why).c_str());
        std::fflush(stdout);
    }

    // The program's own scan thread, which also gives a line for every entry it passes over.
    std::unique_ptr<KNApp::ScanThread> createScanThread() override
    {
        return std::make_unique<LineScanThread>(engine(), getSelectedDeviceName(), workDirectories());
    }

    const ProgramRoadOptions& FOptions;
    std::atomic<bool>& FInterrupted;
    EPhase FPhase = phScanning;
    Clock::time_point FStart;
    Clock::time_point FSaveStart;
    Clock::time_point FLastReport;
    double FScanSeconds = 0;
    uint64_t FFound = 0;
    uint64_t FPartialSaved = 0;
    // Files the source could not give (their lines say "failed"), folder sectors lost.
    uint64_t FLost = 0;
    std::optional<ScanLosses> FLosses; // once the scan has ended
    bool FScanCancelled = false;
    bool FSaveCancelled = false;
    // A stop came (its flag is taken back once the scan heard it, so that only another stop
    // ends the save).
    bool FStopped = false;
    int FAccessResumes = 0;
    bool FRetried = false;
    // The items that have their line, and their lines by outcome.
    std::set<std::string> FLined;
    uint64_t FSaved = 0; // saved or partial
    uint64_t FFailed = 0;
    uint64_t FCancelled = 0;
    uint64_t FSkipped = 0;
    ErrorCodes::EResult FScanCode = ErrorCodes::resOK;
    ErrorCodes::EResult FSaveCode = ErrorCodes::resOK;
};

} // namespace

void addProgramRoadOptions(CLI::App& app, ProgramRoadOptions& options)
{
    CLI::Option* program
        = app.add_flag("--program", options.Program, "scan and save as KN5 does, into FOLDER/<date time>/<Pictures, Videos, Audio or Other Files>; needs an X display (xvfb-run)");
    app.add_option("--retry-folder", options.RetryFolder, "with --program: where to go on saving when FOLDER is full or refused")
        ->type_name("DIR")
        ->check(nonEmptyFolder())
        ->needs(program);
}

int runProgramRoad(const std::string& source, const std::string& folder, const std::string& mode,
    const ProgramRoadOptions& options, std::atomic<bool>& interrupted, const std::function<int()>& makeFolder)
{
    const KNApp::EScanMode scanMode = mode == "fs" ? KNApp::smFileSystemNormal
        : mode == "undelete"                       ? KNApp::smFileSystemUndelete
        : mode == "extended"                       ? KNApp::smFileSystemExtended
                                                   : KNApp::smContentOverlapping;
    PrivateSettings settings;
    if (!settings.ready()) {
        std::fprintf(stderr, "kn_recover: cannot make a settings folder in the temporary folder\n");
        return ErrorCodes::resAccessDenied;
    }
    // No window is shown: the accessibility bridge would only talk to a session bus.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    static char name[] = "kn_recover";
    static char* arguments[] = { name, nullptr };
    int count = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(count, arguments)) {
        std::fprintf(stderr, "kn_recover: --program needs an X display (run it under xvfb-run) (result %d)\n",
            int(ErrorCodes::resNotReady));
        return ErrorCodes::resNotReady;
    }
    // A failed toolkit assertion would open a box no one closes.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message) {
        std::fprintf(stderr, "kn_recover: toolkit assertion %s in %s (%s:%d): %s\n",
            condition.utf8_str().data(), function.utf8_str().data(), file.utf8_str().data(), line,
            message.utf8_str().data());
    });
    int status = makeFolder();
    if (status == 0) {
        ProgramController controller(options, interrupted);
        ErrorCodes::EResult result = ErrorCodes::resOK;
        if (controller.begin(source, folder, scanMode, result)) {
            wxEventLoop loop;
            wxEventLoopActivator active(&loop);
            // The controller's timer wakes the loop every 50 ms.
            while (!controller.done())
                loop.Dispatch();
            status = controller.exitCode();
        } else {
            status = result;
        }
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
