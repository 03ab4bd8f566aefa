// KNApp::KNBaseController: the recovery program's controller below its windows. It owns the
// recovery engine, the device list and its icons, the file-type tables, the camera brands, the
// work directories and the scan result, and keeps the user's choices (language, device, brand,
// data categories, save folder) in the settings. There is one; the program's controller
// derives from it and calls initialize at the end of its construction. GUI thread only.
#pragma once

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/Time.h"
#include "gui/appgui/src/GUIController.h"
#include "recovery/src/KNApp/EDataTypeCategory.h"
#include "recovery/src/KNApp/EScanMode.h"
#include "recovery/src/KNApp/WorkDirectories.h"

#include <wx/bitmap.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Configuration {
class ConfigValue;
}
namespace Devices {
class DeviceRescan;
}
namespace KN {
class DeviceRef;
class Korvane;
}
namespace Log {
class LogDispatcherFile;
}
namespace Translation {
class VariableSet;
}

namespace KNApp {

class BrandDefinition;
class DeviceIcons;
class DeviceRescanThread;
class LeftoverCleanupThread;
class SaveEventHandler;
class SaveThread;
class SaveThreadEvent;
class ScanResult;
class ScanResultItem;
class ScanThread;

/// What the scan result is made with: the OEM's cache sizes and picture sizes and the raw
/// converter's path.
struct ScanResultSetup {
    uint32_t FThumbCacheMB = 0;
    int32_t FThumbWidth = 0;
    int32_t FThumbHeight = 0;
    uint32_t FPreviewCacheMB = 0;
    int32_t FPreviewWidth = 0;
    int32_t FPreviewHeight = 0;
    std::string FConverterPath;
};

class KNBaseController : public Application::GUIController {
public:
    /// The one controller; set by the constructor, cleared by the destructor.
    static KNBaseController* instance;

    explicit KNBaseController(Application::ControllerSetup setup);
    ~KNBaseController() override;

    /// Start-up of the recovery side. A required OEM key that is missing (OEM::OEMError out
    /// of initializeRecovery) ends the program through fatalError.
    void initialize() override;
    /// The steps of initialize; what was made before a failure is released by the destructor.
    void initializeRecovery();

    // Hooks after the device list, a setting or a choice changed.
    /// Rescans and lists the devices on the calling thread, after a rescan running on the
    /// worker; for callers that may wait (the benchmark, tests). Nothing while busy.
    virtual void rebuildDeviceList();
    /// An image file the last rescan was asked to add, with the addition's answer.
    using AddedImageFile = std::pair<std::string, ErrorCodes::EResult>;
    /// After a rescan was listed (on the GUI thread).
    virtual void onDeviceListChanged(const std::vector<AddedImageFile>&) { }
    virtual void onEnabledCategoriesChanged() { }
    virtual void onSaveDirChanged() { }
    virtual void onSelectedBrandChanged() { }
    virtual void onSelectedDeviceChanged() { }

    // ---- scan modes ----
    EScanMode getScanMode() const { return FScanMode; }
    /// Ignored while a scan runs.
    void setScanMode(EScanMode mode);
    /// "None" for any value outside -1 to 4.
    static std::string scanModeName(int32_t mode);
    /// The first mode 0 to 4 whose text equals the argument exactly, else smNone.
    static EScanMode scanModeFromName(const std::string& name);
    /// The picture "UI/Graphics/ScanModes/" + the mode's text (a required value).
    wxBitmap getScanModeBitmap(int32_t mode) const;
    /// Counts the file systems of the selected device (both 0 when that fails).
    void analyzeSelectedDevice();
    bool isScanModeAvailable(int32_t mode) const;
    EScanMode recommendedScanMode() const;
    int32_t confidentFileSystemCount() const { return FConfidentFileSystemCount; }
    int32_t otherFileSystemCount() const { return FOtherFileSystemCount; }

    // ---- state ----
    bool isBusy() const { return FScanThread != nullptr || FSaveThread != nullptr; }
    bool isScanRunning() const { return FScanThread != nullptr; }
    bool isScanPaused() const;

    // ---- engine ----
    bool isFileTypeEnabled(FileInf::EFileType type) const;
    bool getDefragmentation() const;
    void setDefragmentation(bool defragmentation);
    size_t getFileTypeCount() const { return FFileTypes.size(); }
    /// Enables a type in the engine unless it is excluded by the OEM.
    void setFileTypeEnabled(FileInf::EFileType type, bool enabled);
    bool isFileTypeExcluded(FileInf::EFileType type) const { return FExcludedFileTypes.count(type) != 0; }
    const std::set<FileInf::EFileType>& excludedFileTypes() const { return FExcludedFileTypes; }
    /// Appends a folder to the search folders; an empty one is not appended.
    void addSearchDirectory(const std::string& path);

    KN::Korvane* engine() const { return FEngine.get(); }
    WorkDirectories& workDirectories() { return FWorkDirectories; }
    bool workDirectoriesInitialized() const { return FWorkDirectoriesInitialized; }
    /// True once the deletion of what earlier runs left has ended at every place known so far:
    /// the temporary folder's from the first tick on, every volume's once the device list is
    /// built.
    bool leftoversDeleted();
    DeviceIcons* deviceIcons() const { return FDeviceIcons.get(); }
    bool pretendSaveErrors() const { return FPretendSaveErrors; }
    bool pretendScratchErrors() const { return FPretendScratchErrors; }
    const ScanResultSetup& scanResultSetup() const { return FScanResultSetup; }
    /// Made by initialize, deleted at shutdown before the engine.
    ScanResult* scanResult() const { return FScanResult.get(); }

    // ---- devices ----
    bool includeDevice(KN::DeviceRef* device);
    /// Adds the device's text variables; variables the set holds keep their values.
    /// A drive or volume that this user may not open, shown greyed with what to do.
    static bool isAccessRefused(KN::DeviceRef* device);
    void fillInDeviceVars(KN::DeviceRef* device, Translation::VariableSet& variables);
    /// The first device, then hidden device, whose identifier equals the text byte for byte.
    KN::DeviceRef* findDevice(const std::string& identifier) const;
    /// Adds an image file (when no scan runs), rebuilds the list and finds the text. added,
    /// when given, receives the device manager's answer to the addition.
    /// Waits for the rescan on the calling thread: for callers that may wait (the benchmark,
    /// tests); the windows use startDeviceRescan.
    static KN::DeviceRef* findDeviceRescan(const std::string& identifierOrPath, ErrorCodes::EResult* added = nullptr);
    /// Rescans the devices on a worker, adding the image file when one is named; the tick lists
    /// the result and calls onDeviceListChanged. Until then the previous list and its devices
    /// stay as they are. A request while a rescan runs (its file too) runs after it. While a
    /// scan or save runs nothing is rescanned, and a file is answered resBusy.
    void startDeviceRescan(const std::string& imageFile = std::string());
    bool isDeviceRescanRunning() const { return FRescanThread != nullptr; }
    /// Lists a finished rescan and starts a waiting request; true when the list was made
    /// again. Run by the tick; nothing while the list is held.
    bool takeDeviceRescan();
    /// Waits for a running rescan and lists it (a scan start needs the engine to itself).
    void finishDeviceRescan();
    /// While held (counted), a finished rescan stays unlisted: the devices in use stay.
    void holdDeviceList() { ++FDeviceListHolds; }
    void releaseDeviceList() { --FDeviceListHolds; }
    /// Whether writing at the path (a file or folder, there or not yet) could change the
    /// selected device. Also true when that cannot be told: no selected device is found, it
    /// has no node or file, or nothing of the path can be examined.
    bool pathOnSelectedDevice(const std::string& path);
    /// The save folder (chosen, default or the customer's) against the selected device, as above.
    bool saveFolderOnSelectedDevice() { return pathOnSelectedDevice(getSaveDirectory()); }
    /// Whether the path is the file (or on the block device) of a listed image-file device.
    bool isImageFileDevice(const std::string& path) const;
    void setShowAllDevices(bool show);
    bool getShowAllDevices();
    std::string getSelectedDeviceName();
    static void setSelectedDevice(const std::string& identifier);
    static wxBitmap getDeviceIcon(KN::DeviceRef* device);
    wxBitmap getVirtualDeviceIcon() const;
    /// An index out of range throws std::out_of_range.
    static size_t getDeviceCount();
    static KN::DeviceRef* getDevice(size_t index);
    static size_t getHiddenDeviceCount();
    static KN::DeviceRef* getHiddenDevice(size_t index);
    static std::string getDeviceSortKey(KN::DeviceRef* device);

    // ---- file types, categories, brands ----
    void initFileTypes();
    void initBrands();
    void applyEnabledDataTypeCategories();
    static void setDataTypeCategoryEnabled(int32_t category, bool enabled);
    bool isDataTypeCategoryEnabled(int32_t category);
    static bool anyDataTypeCategoryEnabled();
    /// "None" for any value outside -1 to 3.
    static std::string dataCategoryName(int32_t category);
    static EDataTypeCategory dataCategoryFromName(const std::string& name);
    static EDataTypeCategory dataCategoryOfFileCategory(FileInf::EFileCategory category);
    BrandDefinition* findBrand(const std::string& name) const;
    static void setSelectedBrand(const std::string& name);
    std::string getSelectedBrand();
    static wxBitmap getBrandBitmap(const std::string& name);
    /// A date and time as Exif or the file record writes it, in the user's date and time
    /// format; any other text as it is.
    static std::string localTimeStampText(const std::string& text);
    /// "1/125" up to a quarter second, else seconds ("0.3", "8"); empty for no time.
    static std::string exposureTimeText(uint64_t numerator, uint64_t denominator);
    /// One (label, value) line per meta-info element of the file's type that the file has a
    /// value for, translated; times and exposure times as the user reads them.
    void fillInMetaInfoVars(const FileInf::FileInfo& info, std::vector<std::pair<std::u16string, std::u16string>>& lines);
    const std::vector<FileInf::EFileType>& fileTypes() const { return FFileTypes; }
    const std::vector<std::unique_ptr<BrandDefinition>>& brands() const { return FBrands; }
    /// The meta-info elements shown for a type (empty for a value outside the table).
    const std::vector<FileInf::EInfoElement>& metaInfoElements(FileInf::EFileType type) const;

    // ---- scan start, control and event collection ----
    /// Starts a scan of the selected device in the scan mode set; does nothing while a scan or
    /// a save runs. Work volumes on that device, also through stacked block devices, get no
    /// work file, and the debug log is not written while its file lies there.
    void startScan();
    /// Disables the work volumes that lie on the selected device.
    void disableWorkDirectoriesOnScanDevice();
    void pauseScan();
    void resumeScan();
    void cancelScan();
    /// 0 without a held scan, or while only paused by the user; 1 out of space, 2 access
    /// denied (both until cancelled).
    int32_t getScanSuspendReason() const;
    // The running scan's values; 0 without one, except the error blocks, which stay readable
    // after the scan ended.
    float getScanProgress() const;
    uint64_t getScanBytesPerSecondNow() const;
    uint64_t getScanBytesPerSecondTotal() const;
    uint64_t getScanCurrentSector() const;
    uint64_t getScanErrorBlocks() const;
    /// How long the last scan has run, in microseconds, without the time it was held (paused
    /// or suspended); stays readable after the scan ended.
    uint64_t getScanMicrosRun() const;
    /// Hands the scan thread's events to the scan result: while limited at most
    /// ScanEventsPerTick and none while the scan is held; otherwise (the thread has ended)
    /// every event left, held or not, so that no found file is lost.
    void takeScanEvents(bool limited);
    static constexpr uint32_t ScanEventsPerTick = 10;
    /// How long one tick handles save events at most.
    static constexpr std::chrono::milliseconds SaveEventsTimePerTick { 10 };
    /// How long the end of a run spends deleting work files at most.
    static constexpr std::chrono::milliseconds WorkCleanupBudget { 1500 };
    /// The framework's tick, then the scan's and the save's events and the picture caches.
    void tick() override;
    const Utils::Time& scanStartTime() const { return FScanStartTime; }
    const Utils::Time& scanEndTime() const { return FScanEndTime; }
    ScanThread* scanThread() const { return FScanThread.get(); }
    /// The block device node or image file of the last scan started; empty before the first.
    const std::string& scanDevicePath() const { return FScanDevicePath; }

    // ---- save queue ----
    /// The save page's driver, not owned; null for none.
    void setSaveEventHandler(SaveEventHandler* handler) { FSaveEventHandler = handler; }
    SaveEventHandler* getSaveEventHandler() const { return FSaveEventHandler; }
    /// Saves every kept item into the target folder of the last scan; does nothing while a scan
    /// or a save runs. A save folder on the device that was scanned is refused before anything
    /// is made (saveFailed with resInvalidParameter).
    void startSave();
    /// Whether the run's folder lies on the device of the last scan (the save page may ask
    /// before it starts a run).
    bool isSaveFolderOnScanDevice();
    /// The run ends at the next file that ends.
    void cancelSave();
    /// No file is handed over and the run does not end until releaseSave.
    void holdSave();
    void releaseSave();
    bool isSaving() const { return FSaveThread != nullptr; }
    /// (saved + failed) / total; 0 when total is 0.
    float getSaveProgress() const;
    int32_t getSavedCount() const { return FSaved; }
    int32_t getFailedCount() const { return FFailed; }
    int32_t getTotalCount() const { return FTotal; }
    int32_t getQueuedCount() const { return FQueued; }
    int32_t getPendingCount() const { return FPending; }
    ErrorCodes::EResult getSaveResult() const { return FSaveResult; }
    const Utils::Time& saveStartTime() const { return FSaveStartTime; }
    const Utils::Time& saveEndTime() const { return FSaveEndTime; }
    SaveThread* saveThread() const { return FSaveThread.get(); }

    void queueNextFileSave();
    void takeSaveEvents();
    void handleFileSaveStarted(const SaveThreadEvent& event);
    void handleFileSaveProgress(const SaveThreadEvent& event);
    void handleFileSaveCompleted(const SaveThreadEvent& event);
    void handleFileSaveFailed(const SaveThreadEvent& event);
    /// Ends the run early: the save thread finishes its file, its remaining events are handled
    /// (so the counts match the files on disk), then the handler hears saveFailed.
    void finishSave(ErrorCodes::EResult result);
    /// Ends the run after its last file: saveCompleted.
    void completeSave();

    // ---- save folders ----
    std::string getDefaultSaveDirectory();
    /// While the customer name is set, the results go to a folder of that name in the default
    /// save folder instead of the setting "SaveDir".
    std::string getSaveDirectory();
    /// Only a name that is one valid file name is used; any other counts as none.
    void setCustomerName(const std::string& name) { FCustomerName = name; }
    const std::string& getCustomerName() const { return FCustomerName; }
    static void setSaveDirectory(const std::string& path);
    std::string getCategoryFolderName(int32_t category);
    std::string getTargetDirectory(int32_t category);
    const std::string& scanFolderName() const { return FScanFolderName; }
    /// Set when a scan starts, from its time; a save makes the folder (claimScanFolder).
    void setScanFolderName(const std::string& name)
    {
        FScanFolderName = FScanFolderBase = name;
        FScanFolderClaimedIn.clear();
    }
    /// Makes this scan's folder in the save folder under the first of its names (the scan's
    /// time, then " (2)", " (3)"...) that nothing there has, in one step, so that no other run
    /// (a second window, another kn_recover) can take the same folder; the folder made stays
    /// this scan's while the save folder stays the same. startSave calls it; false when none can
    /// be made.
    bool claimScanFolder();

    /// The texts of the scan result items' picture and recovery states for log lines; a value
    /// outside the lists prints as its number.
    static std::string imageStateText(int32_t state);
    static std::string recoveryStateText(int32_t state);

    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// The engine with its own device manager; tests hand in one over a prepared system.
    virtual std::unique_ptr<KN::Korvane> createEngine();
    /// The scan thread of startScan over the selected device (not started).
    virtual std::unique_ptr<ScanThread> createScanThread();
    /// The save thread of startSave (not started).
    virtual std::unique_ptr<SaveThread> createSaveThread();
    /// The entry of the settings tree (made when missing).
    Configuration::ConfigValue& setting(const std::string& key);

    std::unique_ptr<KN::Korvane> FEngine;
    bool FPretendScratchErrors = false;
    bool FPretendSaveErrors = false;
    std::unique_ptr<DeviceIcons> FDeviceIcons;
    EScanMode FScanMode = smNone;
    int32_t FModePreference = 0;
    std::vector<std::unique_ptr<BrandDefinition>> FBrands;
    std::vector<KN::DeviceRef*> FDevices; // the engine's entries
    std::vector<KN::DeviceRef*> FHiddenDevices; // the engine's entries
    std::vector<FileInf::EFileType> FFileTypes;
    std::vector<std::vector<FileInf::EInfoElement>> FMetaInfoElements;
    int32_t FConfidentFileSystemCount = 0;
    int32_t FOtherFileSystemCount = 0;
    bool FCategorySave[7] = { true, true, true, true, true, true, true };
    std::unique_ptr<ScanThread> FScanThread;
    std::unique_ptr<SaveThread> FSaveThread;
    std::unique_ptr<DeviceRescanThread> FRescanThread;
    // What earlier runs left, deleted from the first tick on (the window is up by then).
    std::unique_ptr<LeftoverCleanupThread> FLeftoverCleanup;
    // Whether the running or last deletion was given the volumes of the device list.
    bool FLeftoverVolumesGiven = false;
    bool FRescanRequested = false; // another rescan after the running one
    std::vector<std::string> FRescanImageFiles; // for the next rescan
    int FDeviceListHolds = 0;
    ScanResultSetup FScanResultSetup;
    std::unique_ptr<ScanResult> FScanResult;
    WorkDirectories FWorkDirectories;
    bool FWorkDirectoriesInitialized = false;
    bool FScanStarted = false;
    std::string FScanFolderName;
    std::string FScanFolderBase; // the scan's time, without a number
    std::string FScanFolderClaimedIn; // the save folder in which FScanFolderName was made
    std::string FCustomerName;
    std::set<FileInf::EFileType> FExcludedFileTypes;
    Utils::Time FScanStartTime;
    Utils::Time FScanEndTime;
    uint64_t FLastErrorBlocks = 0;
    uint64_t FLastScanMicrosRun = 0;
    std::string FScanDevicePath;
    /// The debug log's sink while its file lies on the device being scanned (not written).
    std::shared_ptr<Log::LogDispatcherFile> FSuspendedDebugLog;

    SaveEventHandler* FSaveEventHandler = nullptr; // not owned
    ErrorCodes::EResult FSaveResult = ErrorCodes::resOK;
    bool FSaveHold = false;
    uint64_t FNextIndex = 0;
    int32_t FPending = 0;
    int32_t FQueued = 0;
    int32_t FSaved = 0;
    int32_t FFailed = 0;
    int32_t FTotal = 0;
    Utils::Time FSaveStartTime;
    Utils::Time FSaveEndTime;
    bool FCollecting = false;
    /// Set while a run that ends takes its last events: nothing is handed over or asked then.
    bool FFinishing = false;

private:
    /// The path of the selected device's node or image file; empty when the engine does not
    /// know it.
    std::string selectedDevicePath() const;
    void disableWorkVolumesOfVolume(KN::DeviceRef* volume);
    /// The engine adopts the rescan, the list is built again, and the image files' answers
    /// are returned.
    std::vector<AddedImageFile> listRescan(std::unique_ptr<Devices::DeviceRescan> rescan);
    /// Sorts the engine's entries into the listed and hidden devices.
    void listDevices();
    /// Starts the worker over the requests waiting.
    void startRescanThread();
    /// (Re)starts the deletion of what earlier runs left at the places known now.
    void startLeftoverCleanup();
    /// Program end: a rescan that does not end soon is abandoned.
    void endDeviceRescan();
    /// Writes the debug log again after a scan of the device that holds it.
    void resumeDebugLog();
    /// Stops the save thread after the file it works on, handles its remaining events and
    /// deletes it.
    void endSaveThread();
    /// The item's folder below the run's folder (its file type's data category).
    std::string targetDirectoryOf(const ScanResultItem& item);
    /// Queues the save thread's jobs not begun again, in their order, each with its target
    /// computed anew (a save folder changed meanwhile applies).
    void requeueWithCurrentTargets();
};

} // namespace KNApp
