/*
 * Runs a recovery session for the windows: it lists devices, scans the selected one, gathers the
 * files found and saves those marked to be kept. Rescan, scan, save and clean-up have their own
 * thread objects, and tick() collects what they produce, passing it to the scan result, the save
 * handlers or the device lists. The engine is shared, so a scan first finishes a running rescan,
 * and neither starts during a save. Choices live in the configuration tree behind setting(), and
 * static functions find the controller through instance. initialize() must run before devices,
 * scans or saves are asked for.
 */
#include "recovery/src/KNApp/KNBaseController.h"

#include "application/src/Application/ControllerSingleInstance.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/LocaleTime.h"
#include "application/src/Translation/TranslationManager.h"
#include "application/src/VariableSet.h"
#include "devices/src/DeviceRescan.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "devices/src/VirtualDevice.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/Folder.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Files/SafeFileName.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogDispatcherMultiplex.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/TextFormat.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/wxutils/src/OEMLook.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"
#include "recovery/src/KNApp/BrandDefinition.h"
#include "recovery/src/KNApp/DeviceIcons.h"
#include "recovery/src/KNApp/DeviceRescanThread.h"
#include "recovery/src/KNApp/FolderOnDevice.h"
#include "recovery/src/KNApp/LeftoverCleanupThread.h"
#include "recovery/src/KNApp/PlatformFolders.h"
#include "recovery/src/KNApp/SaveEventHandler.h"
#include "recovery/src/KNApp/SaveThread.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveFailed.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveProgress.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThread.h"
#include "recovery/src/KNApp/StripOrderPrefix.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace KNApp;

// Set by the constructor and cleared by the destructor. The static functions go through it and
// return a neutral result, or throw std::out_of_range in the index functions, while it is null.
KNBaseController* KNBaseController::instance = nullptr;

namespace {

// Makes the save folder and the folders above it that are missing; those it makes belong to
// the user who started the program (under pkexec or sudo), as the saved files do.
bool createSaveFolders(const std::string& folder)
{
    // Filled from the deepest folder upwards. For "/home/u/a/b" with "/home/u" present it holds
    // "/home/u/a/b", then "/home/u/a".
    std::vector<std::filesystem::path> missing;
    // Stops at the first folder that exists, at an empty relative path, or at the root, whose
    // parent is itself; without the last test a missing root would loop for ever.
    for (std::filesystem::path at = std::filesystem::path(folder).lexically_normal();
         !at.empty() && at != at.parent_path() && !Files::isDirectory(at.string()); at = at.parent_path())
        missing.push_back(at);
    // The missing folders had to be noted before this call, since afterwards they exist and can't
    // be told from those that were there already, which must keep their owner.
    if (!Files::createDirectories(folder))
        return false;
    // Reverse order hands over the topmost new folder first, then the ones inside it.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        Files::Folder parent(made->parent_path().string());
        const std::string name = made->filename().string();
        // A path with a trailing separator gives an entry whose file name is empty; it is the same
        // folder as the next entry and is passed over. A failed hand-over is ignored, because the
        // folder can still be written by the running program.
        if (!name.empty() && parent.open())
            (void)parent.handOverToUser(name, true);
    }
    return true;
}

// Indexed by mode + 1, so that mode -1 finds "None" and mode 4 finds "FileSystemExtended". The
// names are also parts of OEM paths, so a change here has to be matched there.
const char* const ScanModeNames[] = { "None", "ContentNonOverlapping", "ContentOverlapping", "FileSystemUndelete",
    "FileSystemNormal", "FileSystemExtended" };

// Indexed by category + 1, like the scan modes: -1 gives "None", 0 gives "Image", 3 gives "Other".
// The names also serve as folder names and as ends of translation ids in getCategoryFolderName().
const char* const DataCategoryNames[] = { "None", "Image", "Video", "Audio", "Other" };

// An integer of the OEM: its value when it is a vtInt32 value, else -1.
int32_t oemInt(const OEM::Value& value)
{
    return value.content().type() == OEM::vtInt32 ? value.content().asInt() : -1;
}

// A switch of the OEM: its value when it is a vtBool value, else false.
bool oemSwitch(const OEM::Value& value)
{
    return value.content().type() == OEM::vtBool && value.content().asBool();
}

// Turns a null text into an empty one, because building a std::string from a null pointer is
// undefined.
std::string textOf(const char* text) { return text ? text : ""; }
// A device's or a medium's own text as the windows may show it.
std::string shown(const char* text) { return Utils::displayText(textOf(text)); }

// Puts removable disks first and fixed disks after optical and floppy drives within one device
// class; unknown kinds come last. getDeviceSortKey() passes physical and logical types alike, so
// the order of volumes rests on both enumerations numbering these kinds the same way.
std::string typeRank(int32_t type)
{
    switch (type) {
    case Devices::pdtRemovableDisk:
        return "0_";
    case Devices::pdtFloppy:
        return "1_";
    case Devices::pdtCDDVD:
        return "2_";
    case Devices::pdtFixedDisk:
        return "3_";
    default:
        return "9_";
    }
}

// The name of a device type value without its three-letter prefix; empty outside the list.
template <class Type> std::string typeKeyName(Type type)
{
    // Type values run from 0 to 5 here. With an empty name includeDevice() looks up the bare key
    // "IncludePhysical" or "IncludeLogical".
    if (int32_t(type) < 0 || int32_t(type) > 5)
        return {};
    return Devices::toText(type).substr(3);
}

// Lists are spread over numbered variables: two mount points give MountCount 2, MountPoint0 and
// MountPoint1. The names are what the translated texts refer to, so they can't be changed here
// alone.
void addVolumeVars(const Devices::LogicalDevice& volume, Translation::VariableSet& variables)
{
    variables.set("LogicalDeviceType", volume.getDeviceType());
    variables.setBool("Formatted", volume.isFormatted());
    variables.setUInt64("FreeBlockCount", volume.getFreeBlockCount());
    variables.setUInt64("FreeReservedBlockCount", volume.getFreeReservedBlockCount());
    variables.setUInt("MountCount", volume.getMountPointCount());
    // MountPoint0 is set even for a volume that isn't mounted, so that a text naming it gets an
    // empty value.
    if (volume.getMountPointCount() == 0)
        variables.set("MountPoint0", std::string());
    for (uint32_t i = 0; i < volume.getMountPointCount(); ++i)
        variables.set("MountPoint" + std::to_string(i), shown(volume.getMountPoint(i)));
    variables.setUInt("PhysicalDeviceCount", volume.getPhysicalDeviceCount());
    for (uint32_t i = 0; i < volume.getPhysicalDeviceCount(); ++i)
        variables.set("PhysicalDevice" + std::to_string(i), shown(volume.getPhysicalDevice(i)));
    variables.setUInt64("UsedBlockCount", volume.getUsedBlockCount());
    variables.set("VolumeLabel", shown(volume.getVolumeLabel()));
    variables.set("VolumeSerial", shown(volume.getVolumeSerial()));
}

// Shared by fillInDeviceVars() for a disk itself and for the disk under a volume, which is why the
// type is named PhysicalDeviceType and can stand beside LogicalDeviceType.
void addDiskVars(const Devices::PhysicalDevice& disk, Translation::VariableSet& variables)
{
    variables.set("BusType", disk.getBusType());
    variables.setBool("DevicePresent", disk.isDevicePresent());
    variables.set("PhysicalDeviceType", disk.getDeviceType());
    // Identification texts of ATA and SCSI drives are padded with spaces to a fixed length;
    // trimming keeps the padding out of the windows.
    variables.set("HardwareModel", Utils::displayText(Utils::trim(textOf(disk.getHardwareModel()))));
    variables.set("HardwareRevision", Utils::displayText(Utils::trim(textOf(disk.getHardwareRevision()))));
    variables.set("HardwareSerial", Utils::displayText(Utils::trim(textOf(disk.getHardwareSerial()))));
    variables.set("HardwareVendor", Utils::displayText(Utils::trim(textOf(disk.getHardwareVendor()))));
    variables.setUInt("LogicalDeviceCount", disk.getLogicalDeviceCount());
    variables.setBool("MediaPresent", disk.isMediaPresent());
    variables.set("MediaSerial", shown(disk.getMediaSerial()));
}

// strtoul with base 16, as the filter's texts have always been read ("" and "xyz" give 0).
unsigned long hexNumber(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 16); }

} // namespace

KNBaseController::KNBaseController(Application::ControllerSetup setup)
    : GUIController(std::move(setup))
    , FWorkDirectories(getOEM(), false)
{
    // The controller built last is the one the static functions use.
    instance = this;
}

KNBaseController::~KNBaseController()
{
    // The threads end first: a scan still writes work files, a save moves them. A save thread
    // finishes its file; its events are dropped.
    FScanThread.reset();
    FSaveThread.reset();
    FLeftoverCleanup.reset();
    endDeviceRescan();
    // The stored state is read back when the first device list is built. Writing before that would
    // replace the stored state with one that doesn't include it.
    if (FWorkDirectoriesInitialized)
        setting("WorkDirectories").setString(FWorkDirectories.getState());
    // Thousands of work files on a busy disk take many seconds to delete, and a session
    // manager does not wait that long: the rest goes at the next start.
    if (FScanStarted)
        FWorkDirectories.discardWorkFolders(WorkCleanupBudget);
    // The items of the scan result delete the work files they still own (renamed aside, they
    // are gone from under the names the items hold).
    FScanResult.reset();
    // The engine may go now because the scan thread, which holds a plain pointer to it, has been
    // ended above. The device lists cleared below own nothing; they hold plain pointers to the
    // engine's devices.
    FEngine.reset();
    FBrands.clear();
    FDeviceIcons.reset();
    FDevices.clear();
    FHiddenDevices.clear();
    // Another controller may have been built since and taken the pointer; it must not lose it
    // here.
    if (instance == this)
        instance = nullptr;
}

std::unique_ptr<KN::Korvane> KNBaseController::createEngine() { return std::make_unique<KN::Korvane>(); }

// Gives a reference into the configuration tree, so callers read and write through the same call.
// Const methods can't use it, because it may have to make the tree; they look with findNode() and
// handle a missing entry themselves.
Configuration::ConfigValue& KNBaseController::setting(const std::string& key)
{
    // The framework keeps a tree in memory when no store could be used; should there be none
    // at all, the settings still work for this run.
    if (!FConfiguration)
        FConfiguration = std::make_unique<Configuration::ConfigNode>(std::string(), std::string());
    return FConfiguration->node(key);
}

// Passes the text of any std::exception from initializeRecovery() on to fatalError().
void KNBaseController::initialize()
{
    // A required OEM value that is missing ends the program, as it does in the framework's own
    // start-up.
    try {
        initializeRecovery();
    } catch (const std::exception& e) {
        fatalError(std::string("Could not start: ") + e.what());
    }
}

// The order matters: the engine must exist before its file types are read, the excluded types must
// be known before types are enabled, and the sorted file types must be there before the brands,
// which are built from them. Values read without a hasValue() test are required ones.
void KNBaseController::initializeRecovery()
{
    // Registered before the framework's own start-up below, so that the directories are already in
    // FSearchPaths when it runs.
    addSearchDirectory(applicationResourcePath());
    addSearchDirectory(applicationExecutablePath());
    addSearchDirectory(startupPath());
    GUIController::initialize();
    // Taken now: what earlier runs left in the temporary folder is deleted from the first tick
    // on, which may come long before the device list.
    (void)FWorkDirectories.initScratchDir();

    FEngine = createEngine();
    const OEM::Group& oem = getOEM();
    // Three outcomes: a missing value sets the limit at the end of this chain, an unusable one
    // leaves the engine's own limit, and a usable one is converted from MiB to bytes.
    if (oem.hasValue("Settings/IOCacheMB")) {
        const OEM::Value& value = oem.value("Settings/IOCacheMB");
        if (value.content().type() != OEM::vtInt32 || value.content().asInt() < 0) {
            LOG_ERROR(this) << "Settings/IOCacheMB is not a count of MiB; the engine keeps its cache limit";
        } else {
            // As an unsigned 32-bit product: 4096 MiB and more wrap, and the engine refuses the rest.
            const uint32_t bytes = uint32_t(value.content().asInt()) << 20;
            // 256 MiB gives 268435456 bytes, while 4097 wraps to 1048576. The limit is left alone
            // during a scan.
            if (!FEngine->isScanning())
                (void)FEngine->setCacheMemoryLimit(bytes);
        }
    } else if (!FEngine->isScanning()) {
        (void)FEngine->setCacheMemoryLimit(134217728);
    }

    // The figures are kept in FScanResultSetup as well as passed to the ScanResult built below.
    // oemInt() gives -1 for a value of another type.
    FScanResultSetup.FThumbCacheMB = uint32_t(oemInt(oem.value("Settings/ThumbCacheMB")));
    FScanResultSetup.FThumbWidth = oemInt(oem.value("UI/Config/Thumbnails/ImageWidth"));
    FScanResultSetup.FThumbHeight = oemInt(oem.value("UI/Config/Thumbnails/ImageHeight"));
    FScanResultSetup.FPreviewCacheMB = uint32_t(oemInt(oem.value("Settings/PreviewCacheMB")));
    FScanResultSetup.FPreviewWidth = oemInt(oem.value("UI/Config/Previews/MaxWidth"));
    FScanResultSetup.FPreviewHeight = oemInt(oem.value("UI/Config/Previews/MaxHeight"));
    FScanResultSetup.FConverterPath = applicationExecutablePath() + "/rawvex";
    Files::normalizeSeparators(FScanResultSetup.FConverterPath);
    FScanResult = std::make_unique<ScanResult>(FScanResultSetup.FThumbCacheMB, FScanResultSetup.FThumbWidth,
        FScanResultSetup.FThumbHeight, FScanResultSetup.FPreviewCacheMB, FScanResultSetup.FPreviewWidth,
        FScanResultSetup.FPreviewHeight, FScanResultSetup.FConverterPath);

    // findNode() tells a stored language from a missing one; without a stored language the
    // framework's choice stays.
    if (FConfiguration && FConfiguration->findNode("Language"))
        setLanguage(FConfiguration->findNode("Language")->getString());

    // A list of file type names separated by semicolons, commas or spaces. The comparison is
    // exact, so a name in other letter case is reported as unknown.
    if (oem.hasValue("Settings/ExcludedFileTypes")) {
        const std::string text = oem.value("Settings/ExcludedFileTypes").content().asString();
        for (const std::string& piece : Utils::split(text, "; ,", " ")) {
            // Doubles as the loop's end condition and as the sign that a name matched nothing,
            // which is logged but doesn't stop the start-up.
            bool found = false;
            for (uint32_t i = 0; i < FEngine->getFileTypeCount() && !found; ++i) {
                const FileInf::EFileType type = FEngine->getFileType(i);
                if (piece == FileInf::fileTypeName(type)) {
                    FExcludedFileTypes.insert(type);
                    found = true;
                }
            }
            if (!found)
                LOG_ERROR(this) << "Filetype " << piece << " in exclusion list, but filetype doesn't exist";
        }
    }

    // initBrands() hands FFileTypes to the brands, and applyEnabledDataTypeCategories() needs the
    // types, the brands and the exclusions, so these three calls can't change places.
    initFileTypes();
    initBrands();
    applyEnabledDataTypeCategories();

    // The save switch waits here for createSaveThread(); the scratch switch goes straight to the
    // work directories.
    FPretendSaveErrors = oemSwitch(oem.value("Settings/PretendSaveErrors"));
    FPretendScratchErrors = oemSwitch(oem.value("Settings/PretendScratchErrors"));
    FWorkDirectories.setPretendScratchErrors(FPretendScratchErrors);

    FDeviceIcons = std::make_unique<DeviceIcons>();
    FDeviceIcons->initFromOEM(oem.group("UI/Config/DeviceList/Icons"));
}

// ---- scan modes ----

void KNBaseController::setScanMode(EScanMode mode)
{
    // Ignored while a scan thread exists, so that FScanMode stays the mode the scan was started
    // with.
    if (!FScanThread)
        FScanMode = mode;
}

// Values outside -1 to 4 give "None". Mode 3, for example, reads entry 4, "FileSystemNormal".
std::string KNBaseController::scanModeName(int32_t mode)
{
    if (mode < -1 || mode > 4)
        return ScanModeNames[0];
    return ScanModeNames[mode + 1];
}

// The inverse of scanModeName(). "None" and unknown names both end as smNone; the comparison is
// case-sensitive.
EScanMode KNBaseController::scanModeFromName(const std::string& name)
{
    for (int32_t mode = 0; mode <= 4; ++mode)
        if (name == ScanModeNames[mode + 1])
            return EScanMode(mode);
    return smNone;
}

// Mode 0 reads "UI/Graphics/ScanModes/ContentNonOverlapping"; a mode out of range asks for the
// picture named "None".
wxBitmap KNBaseController::getScanModeBitmap(int32_t mode) const
{
    return WXUtils::bitmapFromOEM(getOEM().value("UI/Graphics/ScanModes/" + scanModeName(mode)));
}

// Fills the two counts that isScanModeAvailable() and recommendedScanMode() decide by. Without a
// selected device, or during a scan, it returns early and the former counts stay.
void KNBaseController::analyzeSelectedDevice()
{
    const std::string device = getSelectedDeviceName();
    if (device.empty() || FScanThread || !FEngine)
        return;
    uint32_t confident = 0, other = 0;
    if (FEngine->analyzeDeviceLayout(device.c_str(), &confident, &other) == ErrorCodes::resOK) {
        FConfidentFileSystemCount = int32_t(confident);
        FOtherFileSystemCount = int32_t(other);
    } else {
        // A failed analysis must not leave counts from an earlier one, which would offer file
        // system modes without grounds.
        FConfidentFileSystemCount = FOtherFileSystemCount = 0;
    }
}

// The content modes and the extended mode need no result of analyzeSelectedDevice(). The other two
// depend on its counts and are therefore unavailable right after another device is selected.
bool KNBaseController::isScanModeAvailable(int32_t mode) const
{
    switch (mode) {
    case smContentNonOverlapping:
    case smContentOverlapping:
    case smFileSystemExtended:
        return true;
    case smFileSystemUndelete:
        // Stricter than the normal scan: one file system of the other kind enables
        // smFileSystemNormal, but not this mode.
        return FConfidentFileSystemCount > 0;
    case smFileSystemNormal:
        return FConfidentFileSystemCount > 0 || FOtherFileSystemCount > 0;
    default:
        return false;
    }
}

// Combines the analysis with FModePreference. The other file systems are tested first and outweigh
// the confident ones: with preference 1, two confident and no other give the undelete scan, but
// two confident and one other give the normal scan. A preference outside 0 to 3 gives the
// overlapping content scan.
EScanMode KNBaseController::recommendedScanMode() const
{
    if (FOtherFileSystemCount >= 1)
        return FModePreference >= 0 && FModePreference <= 3 ? smFileSystemNormal : smContentOverlapping;
    if (FConfidentFileSystemCount >= 1) {
        if (FModePreference == 1)
            return smFileSystemUndelete;
        if (FModePreference == 0 || FModePreference == 2 || FModePreference == 3)
            return smFileSystemNormal;
        return smContentOverlapping;
    }
    // With no file system found there is nothing for the undelete or normal mode to work on; the
    // content scan is available regardless of the analysis.
    return smContentOverlapping;
}

bool KNBaseController::isScanPaused() const { return FScanThread && FScanThread->isPaused(); }

// ---- engine ----

bool KNBaseController::isFileTypeEnabled(FileInf::EFileType type) const
{
    return FEngine && FEngine->isFileTypeEnabled(type);
}

bool KNBaseController::getDefragmentation() const { return FEngine && FEngine->getDefragmentation(); }

void KNBaseController::setDefragmentation(bool defragmentation)
{
    if (FEngine)
        FEngine->setDefragmentation(defragmentation);
}

// An excluded type stays off even when it is asked for, whether the request comes from a brand or
// from the loop over all types. The result is read back with isFileTypeEnabled().
void KNBaseController::setFileTypeEnabled(FileInf::EFileType type, bool enabled)
{
    if (FEngine)
        FEngine->setFileTypeEnabled(type, enabled && !isFileTypeExcluded(type));
}

// Kept as UTF-16. An empty path, as from a folder that isn't known, is left out.
void KNBaseController::addSearchDirectory(const std::string& path)
{
    if (!path.empty())
        FSearchPaths.push_back(Utils::toUTF16(path));
}

// ---- devices ----

void KNBaseController::rebuildDeviceList()
{
    // During a scan or save the engine's devices are in use, so the old list stays and the call
    // does nothing.
    if (isBusy() || !FEngine)
        return;
    // A rescan still running would be taken by a later tick() and put its older findings over the
    // new list. The wait also means that onDeviceListChanged() may be called from here for that
    // earlier rescan; for the rescan made below it isn't called.
    finishDeviceRescan();
    std::unique_ptr<Devices::DeviceRescan> rescan = FEngine->prepareRescan();
    (void)rescan->run();
    (void)listRescan(std::move(rescan));
}

// Asks for a new device list without waiting for it; the windows hear of the end through
// onDeviceListChanged(). A non-empty imageFile is to be added as a device. Requests made during a
// running rescan are gathered: three of them, whether or not they name images, lead to one further
// rescan.
void KNBaseController::startDeviceRescan(const std::string& imageFile)
{
    if (!FEngine)
        return;
    // The image's answer is given at once and nothing is queued, so the caller has to ask again
    // after the scan or save.
    if (isBusy()) {
        // The engine's devices belong to the scan or save; the list stays as it is.
        if (!imageFile.empty())
            onDeviceListChanged({ { imageFile, ErrorCodes::resBusy } });
        return;
    }
    if (!imageFile.empty())
        FRescanImageFiles.push_back(imageFile);
    if (FRescanThread) {
        // The running rescan was prepared without this request; takeDeviceRescan() starts another
        // one when it ends.
        FRescanRequested = true;
        return;
    }
    startRescanThread();
}

// Must be called with no rescan thread present and an engine that isn't busy, which
// startDeviceRescan() and takeDeviceRescan() see to.
void KNBaseController::startRescanThread()
{
    // Cleared before the start: the rescan prepared next covers the requests made so far, and one
    // that comes while it runs sets the flag again.
    FRescanRequested = false;
    std::unique_ptr<Devices::DeviceRescan> rescan = FEngine->prepareRescan();
    for (const std::string& path : FRescanImageFiles)
        rescan->addImageFile(path, 0, 0, 512);
    // The paths now belong to this rescan; left here, they would be added again by the next one.
    FRescanImageFiles.clear();
    FRescanThread = std::make_unique<DeviceRescanThread>(std::move(rescan));
    if (!FRescanThread->start()) {
        // Without a thread the rescan runs here: slower windows, but a list.
        LOG_ERROR(this) << "No thread for the device rescan; rescanning on the window's thread";
        // The rescan is taken back from the thread object before that object goes. The result is
        // then listed and reported in this same call, so onDeviceListChanged() can run before the
        // caller gets control back.
        std::unique_ptr<Devices::DeviceRescan> here = FRescanThread->takeRescan();
        FRescanThread.reset();
        (void)here->run();
        onDeviceListChanged(listRescan(std::move(here)));
    }
}

// Called from tick() and finishDeviceRescan(). Returns true when a finished rescan was taken, and
// false while none has finished or while FDeviceListHolds is above zero. The hold protects
// DeviceRef pointers in use elsewhere, since listing a rescan replaces the entries they point to.
bool KNBaseController::takeDeviceRescan()
{
    if (!FRescanThread || FDeviceListHolds > 0 || !FRescanThread->isDone())
        return false;
    std::unique_ptr<Devices::DeviceRescan> rescan = FRescanThread->takeRescan();
    // The slot is emptied before anything else is done, because the follow-up rescan below needs
    // it.
    FRescanThread.reset();
    std::vector<AddedImageFile> added;
    if (isBusy()) {
        // Cannot happen through the windows, which start no scan while a rescan runs.
        LOG_WARNING(this) << "A device rescan ended during a scan or save; its result is dropped";
        // The images were asked for by someone who waits for an answer, so each gets resBusy
        // although the rescan itself is dropped.
        for (const auto& image : rescan->imageFiles())
            added.emplace_back(image.FFileName, ErrorCodes::resBusy);
    } else {
        added = listRescan(std::move(rescan));
    }
    // Serves the requests that startDeviceRescan() noted meanwhile, including their image files.
    if (FRescanRequested && !isBusy())
        startRescanThread();
    // The answers hold paths and results, no device pointers, so they stay valid even if the
    // follow-up above ran on this thread and rebuilt the lists.
    onDeviceListChanged(added);
    return true;
}

// Waits until no rescan is left, so that the caller may use the engine. Device pointers obtained
// earlier must not be used after it.
void KNBaseController::finishDeviceRescan()
{
    // A loop, because takeDeviceRescan() may start a follow-up for requests that came in
    // meanwhile.
    while (FRescanThread) {
        FRescanThread->wait();
        // The holds are lifted for this one call: with a hold in force takeDeviceRescan() would
        // refuse, the thread would stay, and this loop would not end.
        const int holds = FDeviceListHolds;
        FDeviceListHolds = 0;
        (void)takeDeviceRescan();
        FDeviceListHolds = holds;
    }
}

// Used when the program ends. Unlike finishDeviceRescan() it drops the result and waits for one
// second at the longest.
void KNBaseController::endDeviceRescan()
{
    if (!FRescanThread)
        return;
    // A drive that does not answer must not keep the program from ending; the rescan owns
    // all it touches, so it may end on its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Looks every 10 ms, so an ordinary end is noticed quickly and the full second passes just for
    // a device that hangs.
    while (!FRescanThread->isDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // abandon() comes before the reset, so that a thread still at work is given up instead of
    // being waited for.
    if (DeviceRescanThread::abandon(FRescanThread))
        LOG_WARNING(this) << "The device rescan did not end; left to end on its own";
    FRescanThread.reset();
}

// Makes the rescan's devices the engine's and rebuilds both lists from them. Returns a path and a
// result for each image file of the rescan. Device pointers from before the call are void
// afterwards.
std::vector<KNBaseController::AddedImageFile> KNBaseController::listRescan(
    std::unique_ptr<Devices::DeviceRescan> rescan)
{
    // The list's entries go with the engine's old ones.
    FDevices.clear();
    FHiddenDevices.clear();
    // The lists are refilled below even when this fails; they then show what the engine holds.
    const ErrorCodes::EResult result = FEngine->adoptRescan(*rescan);
    if (result != ErrorCodes::resOK)
        LOG_WARNING(this) << "Device rescan: " << ErrorCodes::resultName(result);
    listDevices();
    std::vector<AddedImageFile> added;
    // An image that was read well but not taken over, because the engine was busy, is not among
    // its devices; it is reported as resBusy instead of resOK. An image's own error is passed on
    // as it is.
    for (const auto& image : rescan->imageFiles())
        added.emplace_back(image.FFileName,
            result == ErrorCodes::resBusy && image.FResult == ErrorCodes::resOK ? ErrorCodes::resBusy : image.FResult);
    return added;
}

// Splits the engine's devices into FDevices, sorted for display, and FHiddenDevices, in the
// engine's order. Both must be empty on entry, which listRescan() sees to. findDevice() searches
// both, so a hidden device can still be found by its identifier.
void KNBaseController::listDevices()
{
    // Volumes that are not mounted share their key ("1_0_ZZZ" for every such removable
    // volume): the identifier orders them, so that every one is listed.
    std::multimap<std::pair<std::string, std::string>, KN::DeviceRef*> sorted;
    const auto consider = [&](KN::DeviceRef* device) {
        if (!device)
            return;
        // The verdict of includeDevice() decides about display alone; no device is removed from
        // the engine.
        if (includeDevice(device))
            sorted.emplace(std::make_pair(getDeviceSortKey(device), textOf(device->getIdentifier())), device);
        else
            FHiddenDevices.push_back(device);
    };
    for (uint32_t i = 0; i < FEngine->getPhysicalDeviceCount(); ++i)
        consider(FEngine->getPhysicalDevice(i));
    for (uint32_t i = 0; i < FEngine->getLogicalDeviceCount(); ++i)
        consider(FEngine->getLogicalDevice(i));
    for (uint32_t i = 0; i < FEngine->getVirtualDeviceCount(); ++i)
        consider(FEngine->getVirtualDevice(i));
    for (const auto& [key, device] : sorted)
        FDevices.push_back(device);

    // Done once, with the first list, because the mount points aren't known earlier. Later rescans
    // don't change the volumes offered for work files.
    if (!FWorkDirectoriesInitialized) {
        FWorkDirectoriesInitialized = true;
        (void)FWorkDirectories.initScratchDir();
        std::vector<WorkDirectories::Device> volumes;
        for (uint32_t i = 0; i < FEngine->getLogicalDeviceCount(); ++i) {
            const Devices::LogicalDevice* volume = FEngine->getLogicalDevice(i)->getLogicalDevice();
            if (!volume)
                continue;
            WorkDirectories::Device entry;
            for (uint32_t m = 0; m < volume->getMountPointCount(); ++m)
                entry.MountPoints.push_back(textOf(volume->getMountPoint(m)));
            // The kind of volume goes along with the mount points, so that the work directories
            // can tell fixed disks from others.
            entry.FixedDisk = volume->getDeviceType() == Devices::ldtFixedDisk;
            volumes.push_back(std::move(entry));
        }
        FWorkDirectories.initVolumeList(volumes);
        FWorkDirectories.setState(std::string());
        // Applied after the volume list is in place, as the state was saved by the destructor with
        // such a list present.
        FWorkDirectories.setState(setting("WorkDirectories").getString());
    }
}

// Applies the tests in turn, and the first that fails hides the device: readiness, the switch for
// its class and type, the system drive, and the USB filter. Image files leave after the first
// test, so no later switch can hide them.
bool KNBaseController::includeDevice(KN::DeviceRef* device)
{
    const OEM::Group& oem = getOEM();
    // A drive that this user may not read is listed all the same (greyed, saying why): hiding
    // it would leave the user with an empty list and no clue.
    if (!device->isReady() && !isAccessRefused(device)
        && !oemSwitch(oem.value("Settings/Devices/NotReadyVisible")))
        return false;

    // Compared with mount points as plain text, so both must be written alike, without a
    // difference in trailing separators.
    const std::string systemVolume = systemVolumePath();
    const auto holdsSystem = [&](const Devices::LogicalDevice& volume) {
        for (uint32_t m = 0; m < volume.getMountPointCount(); ++m)
            if (textOf(volume.getMountPoint(m)) == systemVolume)
                return true;
        return false;
    };

    std::string key;
    bool systemDevice = false;
    Devices::PhysicalDevice* disk = device->getPhysicalDevice();
    switch (device->getDeviceClass()) {
    case Devices::dcVirtual:
        return true;
    case Devices::dcLogical: {
        const Devices::LogicalDevice* volume = device->getLogicalDevice();
        key = "IncludeLogical" + typeKeyName(volume->getDeviceType());
        systemDevice = holdsSystem(*volume);
        break;
    }
    case Devices::dcPhysical:
        key = "IncludePhysical" + typeKeyName(disk->getDeviceType());
        // A disk counts as the system device as soon as one of its volumes is mounted as the
        // system volume; volumes the engine doesn't know are passed over.
        for (uint32_t i = 0; i < disk->getLogicalDeviceCount() && !systemDevice; ++i) {
            const char* identifier = disk->getLogicalDevice(i);
            KN::DeviceRef* volume = identifier ? FEngine->findLogicalDevice(identifier) : nullptr;
            if (volume && volume->getLogicalDevice())
                systemDevice = holdsSystem(*volume->getLogicalDevice());
        }
        break;
    default:
        return false;
    }

    // A fixed disk looks up "Settings/Devices/IncludePhysicalFixedDisk". A kind with no entry is
    // reported and hidden, even when all devices are to be shown.
    if (!oem.hasValue("Settings/Devices/" + key)) {
        LOG_ERROR(this) << "Missing OEM Value Settings/Devices/" << key;
        return false;
    }
    // Showing all devices overrides the switch for the kind alone. Readiness, the system drive
    // switch and the USB filter still apply.
    if (!getShowAllDevices() && !oemSwitch(oem.value("Settings/Devices/" + key)))
        return false;
    // Without this value the system drive is treated like other devices.
    if (systemDevice && oem.hasValue("Settings/Devices/SystemDriveVisible")
        && !oemSwitch(oem.value("Settings/Devices/SystemDriveVisible")))
        return false;

    if (!oem.hasValue("Settings/Devices/SpecificUSBOnly"))
        return true;
    const std::string filter = oem.value("Settings/Devices/SpecificUSBOnly").content().asString();
    if (filter.empty())
        return true;

    // With a filter in force whole disks alone can match. Volumes are hidden too, even those on a
    // matching disk.
    if (device->getDeviceClass() != Devices::dcPhysical) {
        LOG_DEBUG(this) << "Ignoring " << Log::fieldName("Class") << Devices::toText(device->getDeviceClass());
        return false;
    }
    // A disk on the SCSI bus gets past this test, but has to show USB ids in the next one.
    if (disk->getBusType() != Devices::btUSB && disk->getBusType() != Devices::btSCSI) {
        LOG_DEBUG(this) << "Ignoring " << Log::fieldName("Dev") << *device;
        return false;
    }
    // Zero means that no id is known. Ruling it out here also means that a filter entry without a
    // readable number, which counts as 0, can't match.
    if (disk->getUSBPID() == 0 || disk->getUSBVID() == 0) {
        LOG_DEBUG(this) << "Ignoring " << Log::fieldName("Dev") << *device;
        return false;
    }
    // Entries are hexadecimal, either vendor or vendor/product. With "12ab/34cd, 5678" the first
    // entry accepts one product of vendor 12ab, the second accepts every product of vendor 5678.
    // One match is enough.
    for (const std::string& piece : Utils::split(filter, "; ,", " ")) {
        // Without a slash this is npos, and the substr() below then takes the whole entry as the
        // vendor.
        const size_t slash = piece.find('/');
        const unsigned long vendor = hexNumber(piece.substr(0, slash));
        if (vendor != disk->getUSBVID()) {
            LOG_DEBUG(this) << "No match for " << Log::fieldName("Token") << piece << Log::fieldName("VID") << vendor
                            << Log::fieldName("Dev") << *device;
            continue;
        }
        if (slash == std::string::npos) {
            LOG_DEBUG(this) << "Match for " << Log::fieldName("Token") << piece << Log::fieldName("Dev") << *device;
            return true;
        }
        // An entry that ends with its slash, such as "12ab/", gives product 0 and so matches
        // nothing; it doesn't stand for all products.
        const unsigned long product = hexNumber(piece.substr(slash + 1));
        if (product == disk->getUSBPID()) {
            LOG_DEBUG(this) << "Match for " << Log::fieldName("Token") << piece << Log::fieldName("Dev") << *device;
            return true;
        }
        LOG_DEBUG(this) << "No match for " << Log::fieldName("Token") << piece << Log::fieldName("VID") << vendor
                        << Log::fieldName("PID") << product << Log::fieldName("Dev") << *device;
    }
    return false;
}

bool KNBaseController::isAccessRefused(KN::DeviceRef* device)
{
    // Only a node that refused this user has a size without opening (the one everyone may read):
    // an empty reader or drive has none.
    return device->getDeviceClass() != Devices::dcVirtual && !device->getReadAccess() && !device->isReady()
        && device->getBlockCount() != 0;
}

// Fills the variables that translated texts about a device refer to. Besides its own values, a
// volume gets those of its first disk, and a disk those of its first volume, so one text can
// describe both. With several partners the others are not shown. A null device leaves the set as
// it was.
void KNBaseController::fillInDeviceVars(KN::DeviceRef* device, Translation::VariableSet& variables)
{
    if (!device)
        return;
    variables.setUInt64("BlockCount", device->getBlockCount());
    variables.setUInt("BlockSize", device->getBlockSize());
    // Passed on unchanged, unlike labels and model names, which go through shown(). It is the text
    // findDevice() compares with.
    variables.set("Identifier", textOf(device->getIdentifier()));
    variables.set("DeviceClass", device->getDeviceClass());
    variables.set("PropertyIdentifier", textOf(device->getPropertyIdentifier()));
    variables.setBool("ReadOnly", device->isReadOnly());
    variables.setBool("Ready", device->isReady());
    variables.setBool("ReadAccess", device->getReadAccess());
    variables.setBool("WriteAccess", device->getWriteAccess());
    variables.setBool("AccessRefused", isAccessRefused(device));
    variables.set("UniquePath", textOf(device->getUniquePath()));

    switch (device->getDeviceClass()) {
    case Devices::dcVirtual:
        if (const Devices::VirtualDevice* file = device->getVirtualDevice()) {
            variables.set("FileName", shown(file->getFileName()));
            variables.setUInt64("BeginOffset", file->getBeginOffset());
            variables.setUInt64("EndOffset", file->getEndOffset());
        }
        break;
    case Devices::dcLogical: {
        const Devices::LogicalDevice* volume = device->getLogicalDevice();
        addVolumeVars(*volume, variables);
        if (volume->getPhysicalDeviceCount() == 0)
            break;
        const std::string diskName = textOf(volume->getPhysicalDevice(0));
        KN::DeviceRef* disk = FEngine ? FEngine->findPhysicalDevice(diskName.c_str()) : nullptr;
        // Without its disk the volume keeps the values set so far, and the disk's variables are
        // not set by this call.
        if (!disk || !disk->getPhysicalDevice()) {
            LOG_ERROR(this) << "LD " << textOf(device->getIdentifier()) << " PD " << diskName << " not present";
            break;
        }
        addDiskVars(*disk->getPhysicalDevice(), variables);
        break;
    }
    case Devices::dcPhysical: {
        const Devices::PhysicalDevice* disk = device->getPhysicalDevice();
        addDiskVars(*disk, variables);
        if (disk->getLogicalDeviceCount() == 0)
            break;
        const std::string volumeName = textOf(disk->getLogicalDevice(0));
        KN::DeviceRef* volume = FEngine ? FEngine->findLogicalDevice(volumeName.c_str()) : nullptr;
        // As for a volume without its disk: the disk's own values stay, and the volume's are not
        // set.
        if (!volume || !volume->getLogicalDevice()) {
            LOG_ERROR(this) << "PD " << textOf(device->getIdentifier()) << " LD " << volumeName << " not present";
            break;
        }
        addVolumeVars(*volume->getLogicalDevice(), variables);
        break;
    }
    default:
        break;
    }
}

// Visible devices are searched before hidden ones; devices without an identifier can't be found.
// The pointer belongs to the engine and holds until the list is next rebuilt.
KN::DeviceRef* KNBaseController::findDevice(const std::string& identifier) const
{
    for (const auto* list : { &FDevices, &FHiddenDevices })
        for (KN::DeviceRef* device : *list)
            if (device->getIdentifier() && identifier == device->getIdentifier())
                return device;
    return nullptr;
}

// Opens an image file as a device and returns its entry, or null if it isn't listed. It rescans on
// the caller's thread, so it returns with the answer but may take a while. The optional result is
// set on all paths and starts as resInternalError for the case that no controller or engine
// exists.
KN::DeviceRef* KNBaseController::findDeviceRescan(const std::string& identifierOrPath, ErrorCodes::EResult* added)
{
    KNBaseController* controller = instance;
    if (added)
        *added = ErrorCodes::resInternalError;
    if (!controller || !controller->FEngine)
        return nullptr;
    // During a scan the image is refused. During a save it is added to the engine but the lists
    // are not rebuilt, so the search below finds it just if it was listed before.
    if (controller->isBusy()) {
        // Listed by the next rescan after the scan or save.
        const ErrorCodes::EResult result = controller->FEngine->isScanning()
            ? ErrorCodes::resBusy
            : controller->FEngine->addVirtualDevice(identifierOrPath, 512, 0, 0);
        if (added)
            *added = result;
        return controller->findDevice(identifierOrPath);
    }
    // Ends a running rescan first; taken later, its older result would replace the list made here.
    controller->finishDeviceRescan();
    std::unique_ptr<Devices::DeviceRescan> rescan = controller->FEngine->prepareRescan();
    rescan->addImageFile(identifierOrPath, 0, 0, 512);
    (void)rescan->run();
    const std::vector<AddedImageFile> answers = controller->listRescan(std::move(rescan));
    if (added && !answers.empty())
        *added = answers.front().second;
    return controller->findDevice(identifierOrPath);
}

// Answers whether writing to the path would touch the device selected for recovery. Missing
// information counts as yes: an unknown device, an empty path, or an error while the folders are
// examined.
bool KNBaseController::pathOnSelectedDevice(const std::string& path)
{
    KN::DeviceRef* device = findDevice(getSelectedDeviceName());
    const std::string node = selectedDevicePath();
    if (!device || node.empty() || path.empty())
        return true;
    // Undecided counts as on the device: a wrong "no" would let the source be written.
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(path, error);
    // A target folder often doesn't exist yet, so the walk goes up to the nearest one that does:
    // "/mnt/x/new/sub" ends at "/mnt/x" if that is there. It establishes that the place can be
    // examined; the decision below uses the path as given.
    while (!error && !existing.empty() && !std::filesystem::exists(existing, error)) {
        if (existing == existing.parent_path())
            return true;
        existing = existing.parent_path();
    }
    if (error || existing.empty())
        return true;
    // Either answer suffices: the device may recognise the path itself, or the folder may rest on
    // it by way of other block devices.
    return device->containsPath(path.c_str()) || folderLiesOnDevice(path, node);
}

// Asks the engine's image devices directly instead of the lists, so an image added during a save
// is seen before the next rescan lists it.
bool KNBaseController::isImageFileDevice(const std::string& path) const
{
    if (!FEngine)
        return false;
    for (uint32_t i = 0; i < FEngine->getVirtualDeviceCount(); ++i)
        if (KN::DeviceRef* device = FEngine->getVirtualDevice(i); device && device->containsPath(path.c_str()))
            return true;
    return false;
}

void KNBaseController::setShowAllDevices(bool show) { setting("ShowAllDevices").setInt(show ? 1 : 0); }

bool KNBaseController::getShowAllDevices() { return setting("ShowAllDevices").getInt() != 0; }

std::string KNBaseController::getSelectedDeviceName() { return setting("SelectedDevice").getString(); }

// Ignored during a scan, as the progress and the save belong to the device being scanned.
// Selecting the same device again keeps its analysis and notifies nobody.
void KNBaseController::setSelectedDevice(const std::string& identifier)
{
    KNBaseController* controller = instance;
    if (!controller || controller->FScanThread || identifier == controller->getSelectedDeviceName())
        return;
    controller->setting("SelectedDevice").setString(identifier);
    // The counts belong to the device selected before. At zero the undelete and normal modes stay
    // unavailable until analyzeSelectedDevice() has run for the new one.
    controller->FConfidentFileSystemCount = controller->FOtherFileSystemCount = 0;
    controller->onSelectedDeviceChanged();
}

wxBitmap KNBaseController::getDeviceIcon(KN::DeviceRef* device)
{
    if (!instance || !instance->FDeviceIcons)
        return wxBitmap();
    return instance->FDeviceIcons->getIcon(device);
}

wxBitmap KNBaseController::getVirtualDeviceIcon() const
{
    // A null device asks DeviceIcons for the icon of a virtual device.
    return FDeviceIcons ? FDeviceIcons->getIcon(nullptr) : wxBitmap();
}

size_t KNBaseController::getDeviceCount() { return instance ? instance->FDevices.size() : 0; }

// A missing controller and a bad index throw the same exception type, so a caller needs one
// handler for both. Read the count again after a device list change before indexing.
KN::DeviceRef* KNBaseController::getDevice(size_t index)
{
    if (!instance)
        throw std::out_of_range("no controller");
    return instance->FDevices.at(index);
}

size_t KNBaseController::getHiddenDeviceCount() { return instance ? instance->FHiddenDevices.size() : 0; }

KN::DeviceRef* KNBaseController::getHiddenDevice(size_t index)
{
    if (!instance)
        throw std::out_of_range("no controller");
    return instance->FHiddenDevices.at(index);
}

// The first digit puts disks before volumes before image files, the second sorts by kind. A fixed
// disk of model "ABC" with serial "123" gives "0_3_ABC_123"; a removable volume mounted at
// "/mnt/b" and "/media/a" gives "1_0_/media/a".
std::string KNBaseController::getDeviceSortKey(KN::DeviceRef* device)
{
    if (const Devices::PhysicalDevice* disk = device->getPhysicalDevice())
        return "0_" + typeRank(disk->getDeviceType()) + textOf(disk->getHardwareModel()) + "_"
            + textOf(disk->getHardwareSerial());
    if (const Devices::LogicalDevice* volume = device->getLogicalDevice()) {
        // Sorts after mount points that begin with a slash, so volumes that aren't mounted follow
        // the mounted ones of their kind. The smallest mount point is taken so that the order in
        // which they are reported doesn't matter.
        std::string smallest = "ZZZ";
        for (uint32_t m = 0; m < volume->getMountPointCount(); ++m) {
            const std::string point = textOf(volume->getMountPoint(m));
            if (point < smallest)
                smallest = point;
        }
        return "1_" + typeRank(volume->getDeviceType()) + smallest;
    }
    const Devices::VirtualDevice* file = device->getVirtualDevice();
    return "2_" + (file ? textOf(file->getFileName()) : std::string());
}

// ---- file types, categories, brands ----

void KNBaseController::initFileTypes()
{
    // One list for each type number, so that metaInfoElements() can index by type. It covers all
    // types, not just those the engine offers.
    FMetaInfoElements.assign(FileInf::FileTypeCount, {});
    // The key is the category number, a space and the type name, which groups FFileTypes by
    // category and sorts it by name within each.
    std::map<std::string, FileInf::EFileType> byKey;
    for (uint32_t i = 0; FEngine && i < FEngine->getFileTypeCount(); ++i) {
        const FileInf::EFileType type = FEngine->getFileType(i);
        byKey[std::to_string(uint32_t(FileInf::fileTypeDefinition(type).FCategory)) + " " + FileInf::fileTypeName(type)]
            = type;
    }
    FFileTypes.clear();
    for (const auto& [key, type] : byKey)
        FFileTypes.push_back(type);

    const OEM::Group& metaInfo = getOEM().group("Settings/MetaInfo");
    // Takes the switches of one group that are on. The full name stays the sort key, so its order
    // prefix sets the place in the list, while the stripped name is what gets looked up.
    const auto collect = [](const OEM::Group& group, std::multimap<std::string, std::string>& names) {
        for (int32_t v = 0; v < group.valueCount(); ++v) {
            const OEM::Value& value = group.valueAt(v);
            if (oemSwitch(value))
                names.emplace(value.name(), stripOrderPrefix(value.name()));
        }
    };
    for (uint32_t t = 0; t < FileInf::FileTypeCount; ++t) {
        const auto type = FileInf::EFileType(t);
        const std::string typeName = FileInf::fileTypeName(type);
        std::multimap<std::string, std::string> names;
        // Three levels add up: the switches for all types, those of the type's category, and those
        // of the type itself. They are sorted together, so the order prefixes must fit across the
        // levels. An element switched on at two levels appears twice, because the multimap keeps
        // both.
        collect(metaInfo, names);
        const int32_t categoryIndex = metaInfo.findGroup(FileInf::categoryName(FileInf::fileTypeDefinition(type).FCategory));
        // A negative index means that there is no such group; the type then uses the levels above
        // it.
        if (categoryIndex >= 0) {
            const OEM::Group& category = metaInfo.groupAt(categoryIndex);
            collect(category, names);
            const int32_t typeIndex = category.findGroup(typeName);
            if (typeIndex >= 0)
                collect(category.groupAt(typeIndex), names);
        }
        for (const auto& [fullName, name] : names) {
            // The name comes from the configuration, so the number is checked against the range
            // before it is used; an unknown name costs one line and not the whole list.
            const FileInf::EInfoElement element = FileInf::FileInfo::elementFromName(name);
            if (element >= 0 && element < FileInf::ieCount)
                FMetaInfoElements[t].push_back(element);
            else
                LOG_ERROR(this) << "While processing " << typeName << ": " << name
                                << " isn't a valid file info element name ";
        }
        if (FMetaInfoElements[t].empty())
            LOG_WARNING(this) << "FileType " << typeName << " has no defined metainfo elements";
    }
}

const std::vector<FileInf::EInfoElement>& KNBaseController::metaInfoElements(FileInf::EFileType type) const
{
    static const std::vector<FileInf::EInfoElement> none;
    // The reference is to a member or to the static empty list, never to a temporary. The unsigned
    // comparison also catches negative type values.
    return uint32_t(type) < FMetaInfoElements.size() ? FMetaInfoElements[uint32_t(type)] : none;
}

// Rebuilds FBrands in the order of the brands' sort keys; a multimap, so that brands with equal
// keys are all kept. Without the group there are no brands, and findBrand() then finds none.
// Pointers from findBrand() are void after this.
void KNBaseController::initBrands()
{
    FBrands.clear();
    if (!getOEM().hasGroup("Settings/Brands"))
        return;
    const OEM::Group& group = getOEM().group("Settings/Brands");
    std::multimap<std::string, std::unique_ptr<BrandDefinition>> sorted;
    for (int32_t v = 0; v < group.valueCount(); ++v) {
        auto brand = std::make_unique<BrandDefinition>(group.valueAt(v), FFileTypes);
        const std::string key = brand->sortKey();
        sorted.emplace(key, std::move(brand));
    }
    for (auto& [key, brand] : sorted)
        FBrands.push_back(std::move(brand));
}

// Works in two steps. The brand, or its absence, sets the starting point; the categories then
// switch types off but none on. A type is therefore enabled if its brand and its category both
// allow it and it isn't excluded.
void KNBaseController::applyEnabledDataTypeCategories()
{
    const BrandDefinition* brand = findBrand(getSelectedBrand());
    // Without a brand all types start enabled, apart from excluded ones. With a brand all start
    // disabled, and the brand switches on its own; skipping this would leave types of the former
    // brand enabled.
    for (FileInf::EFileType type : FFileTypes)
        setFileTypeEnabled(type, brand == nullptr);
    if (brand)
        brand->applyFileTypes();
    // One bit for each category number: the value 5 has bits 0 and 2 set, which enables categories
    // 0 and 2 and switches off types of the others.
    const int32_t enabled = setting("EnabledDataTypeCategories").getInt();
    for (FileInf::EFileType type : FFileTypes) {
        const EDataTypeCategory category = dataCategoryOfFileCategory(FileInf::fileTypeDefinition(type).FCategory);
        if ((uint32_t(enabled) & (1u << (uint32_t(category) % 32))) == 0 && FEngine)
            FEngine->setFileTypeEnabled(type, false);
    }
}

// Changes one bit of the stored setting and notifies. With 15 stored, switching category 1 off
// leaves 13. The engine's file types aren't touched here; applyEnabledDataTypeCategories() carries
// the setting over.
void KNBaseController::setDataTypeCategoryEnabled(int32_t category, bool enabled)
{
    KNBaseController* controller = instance;
    if (!controller)
        return;
    uint32_t bits = uint32_t(controller->setting("EnabledDataTypeCategories").getInt());
    // The remainder keeps the shift within 32 bits, where it is defined. Category -1 falls on bit
    // 31, apart from the bits of categories 0 to 3.
    const uint32_t bit = 1u << (uint32_t(category) % 32);
    bits = enabled ? bits | bit : bits & ~bit;
    controller->setting("EnabledDataTypeCategories").setInt(int32_t(bits));
    controller->onEnabledCategoriesChanged();
}

bool KNBaseController::isDataTypeCategoryEnabled(int32_t category)
{
    return (uint32_t(setting("EnabledDataTypeCategories").getInt()) & (1u << (uint32_t(category) % 32))) != 0;
}

bool KNBaseController::anyDataTypeCategoryEnabled()
{
    return instance && instance->setting("EnabledDataTypeCategories").getInt() != 0;
}

// Numbers outside -1 to 3 give "None". Category 2 reads entry 3, "Audio".
std::string KNBaseController::dataCategoryName(int32_t category)
{
    if (category < -1 || category > 3)
        return DataCategoryNames[0];
    return DataCategoryNames[category + 1];
}

EDataTypeCategory KNBaseController::dataCategoryFromName(const std::string& name)
{
    for (int32_t category = 0; category <= 3; ++category)
        if (name == DataCategoryNames[category + 1])
            return EDataTypeCategory(category);
    return dtcNone;
}

// File categories without a data category of their own fall under dtcOther, so that switch and
// that save folder serve all of them together.
EDataTypeCategory KNBaseController::dataCategoryOfFileCategory(FileInf::EFileCategory category)
{
    switch (category) {
    case FileInf::fcImage:
        return dtcImage;
    case FileInf::fcVideo:
        return dtcVideo;
    case FileInf::fcAudio:
        return dtcAudio;
    default:
        return dtcOther;
    }
}

// The brand stays owned by FBrands. The name has to match exactly, and null means that there is no
// such brand, also for the empty name stored when none is selected, unless a brand has an empty
// name.
BrandDefinition* KNBaseController::findBrand(const std::string& name) const
{
    for (const auto& brand : FBrands)
        if (brand->brandName() == name)
            return brand.get();
    return nullptr;
}

void KNBaseController::setSelectedBrand(const std::string& name)
{
    KNBaseController* controller = instance;
    if (!controller)
        return;
    // An unknown name is stored as an empty one, which stands for no brand. The notification
    // follows even if the selection didn't change.
    controller->setting("SelectedBrand").setString(controller->findBrand(name) ? name : std::string());
    controller->onSelectedBrandChanged();
}

// Reading can write: a stored name that no longer matches a brand, for example after the
// configuration changed, is cleared, so later calls and the next start see no brand.
std::string KNBaseController::getSelectedBrand()
{
    const std::string name = setting("SelectedBrand").getString();
    if (findBrand(name))
        return name;
    setting("SelectedBrand").setString(std::string());
    return std::string();
}

// A null bitmap means that the brand is unknown or has no picture of its own; a picture is
// optional, so its absence isn't logged.
wxBitmap KNBaseController::getBrandBitmap(const std::string& name)
{
    KNBaseController* controller = instance;
    const std::string path = "UI/Graphics/Brands/" + name;
    if (!controller || !controller->findBrand(name) || !controller->getOEM().hasValue(path))
        return wxNullBitmap;
    return WXUtils::bitmapFromOEM(controller->getOEM().value(path));
}

// Rewrites a time stamp in the user's date and time format. Text that doesn't have one of the two
// forms, or holds impossible numbers, comes back unchanged, so nothing read from the file is lost.
std::string KNBaseController::localTimeStampText(const std::string& text)
{
    // Exif writes "2015:11:14 19:23:29", the file record's own form is "2015/11/14 19:23:29".
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator1 = 0, separator2 = 0;
    // Receives the number of characters read through %n, which sscanf doesn't count among its 8
    // results. Comparing it with the text's size rejects stamps with something after the seconds.
    int length = 0;
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d%n", &year, &separator1, &month, &separator2,
            &day, &hour, &minute, &second, &length)
            != 8
        || size_t(length) != text.size() || separator1 != separator2
        || (separator1 != ':' && separator1 != '/') || year < 1 || month < 1 || month > 12 || day < 1
        || day > 31 || hour > 23 || minute > 59 || second > 60)
        return text;
    Utils::TimeComponents parts;
    parts.year = year;
    // Months count from 0 in TimeComponents, so November, 11 in the text, becomes 10.
    parts.month = month - 1;
    parts.day = day;
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    const Translation::LocaleTimeTexts local = Translation::formatLocaleTime(parts);
    return local.FDateShort + " " + local.FTime;
}

// Writes an exposure as a photographer reads it, or nothing if either part is zero, which also
// keeps the division defined. 10/600 gives "1/60", 3/10 gives "0.3" and 2/1 gives "2".
std::string KNBaseController::exposureTimeText(uint64_t numerator, uint64_t denominator)
{
    if (numerator == 0 || denominator == 0)
        return std::string();
    // As cameras and photographers say it: a fraction of a second up to a quarter, seconds above.
    const double seconds = double(numerator) / double(denominator);
    // The margin above 0.25 lets a quarter of a second through despite rounding, as "1/4". Adding
    // 0.5 before the cut rounds to the nearest whole: 0.0167 s has the inverse 59.88 and becomes
    // "1/60".
    if (seconds <= 0.25001)
        return "1/" + std::to_string(uint64_t(0.5 + 1.0 / seconds));
    std::string text = Utils::sprintf("%.1f", seconds);
    // Whole seconds lose their ".0".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

// Appends a label and a value for each element chosen for the file's type. It adds to lines
// without clearing them first.
void KNBaseController::fillInMetaInfoVars(
    const FileInf::FileInfo& info, std::vector<std::pair<std::u16string, std::u16string>>& lines)
{
    // Filled with all elements before a line is made, so that the text for one element may also
    // use the value of another.
    Translation::VariableSet variables;
    for (int32_t e = 0; e < FileInf::ieCount; ++e) {
        const auto element = FileInf::EInfoElement(e);
        std::string text = info.valueText(element);
        if (element == FileInf::ieTimeStamp && !text.empty())
            text = localTimeStampText(text);
        else if (element == FileInf::ieExposureTime && !text.empty())
            text = exposureTimeText(info.exposureTimeNumerator(), info.exposureTimeDenominator());
        variables.set(FileInf::FileInfo::elementName(element), Utils::displayText(text));
    }
    // A file that doesn't state its type uses the list for ftUnknown.
    FileInf::EFileType type = FileInf::ftUnknown;
    if (info.isPresent(FileInf::ieFileType))
        type = info.fileType();
    for (FileInf::EInfoElement element : metaInfoElements(type)) {
        // A line that would show only its label and unit says nothing true of the file.
        if (info.valueText(element).empty())
            continue;
        const std::string name = std::string("MetaInfo.") + FileInf::FileInfo::elementName(element);
        lines.emplace_back(translate(name + ".Label", variables), translate(name + ".Value", variables));
    }
}

// ---- save folders ----

std::string KNBaseController::getDefaultSaveDirectory()
{
    // The default lies below the documents folder of this home; if that folder can't be
    // determined, the fallback is derived from the same home.
    const std::string home = savingUserHome(userHomePath());
    std::string documents;
    if (!documentsFolder(home, documents))
        return fallbackSaveDirectory(home);
    // A missing translation would put its marker into the path; a translated name is one
    // folder name, never a path.
    std::string name = "Recovered";
    Translation::TranslationManager* manager = getTranslationManager();
    if (manager && manager->hasString("Generic.SaveDirectory"))
        name = Files::safeFileName(Utils::toUTF8(translate("Generic.SaveDirectory", Translation::VariableSet())));
    return documents + "/" + name;
}

std::string KNBaseController::getSaveDirectory()
{
    // The name was typed by the user: it names one folder and never leaves the default one.
    if (!FCustomerName.empty() && Files::isValidFileName(FCustomerName))
        return getDefaultSaveDirectory() + "/" + FCustomerName;
    // Consulted when no usable customer name is set; a customer name takes precedence over a
    // folder the user chose. An empty setting stands for the default folder.
    const std::string folder = setting("SaveDir").getString();
    return folder.empty() ? getDefaultSaveDirectory() : folder;
}

void KNBaseController::setSaveDirectory(const std::string& path)
{
    KNBaseController* controller = instance;
    if (!controller)
        return;
    // The default is stored as an empty text and not as its path. A user who keeps the default so
    // follows it when it changes, for example when its translated name changes with the language.
    controller->setting("SaveDir").setString(path == controller->getDefaultSaveDirectory() ? std::string() : path);
    controller->onSaveDirChanged();
}

// An empty result means that the category gets no folder of its own and its files go directly into
// the scan's folder. Otherwise category 1 uses the translation
// "Generic.CategorySaveDirectoryVideo", made into a valid folder name, or plain "Video" if there
// is none.
std::string KNBaseController::getCategoryFolderName(int32_t category)
{
    if (category == dtcNone)
        return std::string();
    const OEM::Group& oem = getOEM();
    if (!oem.hasValue("Settings/CategorySaveDirectories") || !oemSwitch(oem.value("Settings/CategorySaveDirectories")))
        return std::string();
    const std::string name = dataCategoryName(category);
    Translation::TranslationManager* manager = getTranslationManager();
    const std::string id = "Generic.CategorySaveDirectory" + name;
    if (manager && manager->hasString(id))
        return Files::safeFileName(manager->getString(id));
    return name;
}

// Gets this scan a folder of its own in the current save folder and returns whether it has one. A
// folder claimed earlier is used again while the save folder is the same and the folder still
// exists; otherwise a new one is made, and FScanFolderName follows its name, so
// getTargetDirectory() points into it from then on.
bool KNBaseController::claimScanFolder()
{
    const std::string save = getSaveDirectory();
    if (!FScanFolderClaimedIn.empty() && FScanFolderClaimedIn == save
        && Files::isDirectory(getTargetDirectory(dtcNone)))
        return true;
    // Withdrawn before the attempt, so that a failure below doesn't leave an old claim standing.
    FScanFolderClaimedIn.clear();
    // The base is the name without a number. Numbering starts from it, so a second claim gives
    // "name (2)" and not "name (2) (2)".
    if (FScanFolderBase.empty())
        FScanFolderBase = FScanFolderName;
    if (!createSaveFolders(save))
        return false;
    // A folder of the name that is there already is another run's, or the user's: one that
    // only looked free a moment ago may be taken meanwhile, so the making itself decides.
    constexpr int32_t MaxNumber = 10000;
    for (int32_t n = 1; n <= MaxNumber; ++n) {
        // Set before the path is built, because getTargetDirectory() puts it together from this
        // member.
        FScanFolderName = n == 1 ? FScanFolderBase : Utils::sprintf("%s (%i)", FScanFolderBase.c_str(), n);
        const std::filesystem::path folder = getTargetDirectory(dtcNone);
        std::error_code error;
        // True just when this call made the folder. One that exists already gives false without an
        // error, and the loop goes on with the next number.
        if (std::filesystem::create_directory(folder, error)) {
            Files::Folder parent(folder.parent_path().string());
            if (parent.open())
                (void)parent.handOverToUser(folder.filename().string(), true);
            FScanFolderClaimedIn = save;
            return true;
        }
        // A plain file of that name is as good a reason to try the next number as a folder. Other
        // errors, such as a read-only file system, would meet the next name as well, so the search
        // ends.
        if (error && error != std::errc::file_exists) {
            LOG_ERROR(this) << "Could not create " << folder.string() << ": " << error.message();
            return false;
        }
    }
    return false;
}

// Puts the path together from save folder, scan folder and category folder without making
// anything. With dtcNone it gives the scan's own folder. The result changes with the save folder,
// so paths kept from earlier may be out of date.
std::string KNBaseController::getTargetDirectory(int32_t category)
{
    std::string path = getSaveDirectory() + "/" + FScanFolderName;
    const std::string folder = getCategoryFolderName(category);
    if (!folder.empty())
        path += "/" + folder;
    Files::normalizeSeparators(path);
    return path;
}

// ---- log texts ----

std::string KNBaseController::imageStateText(int32_t state)
{
    // The position is the state's number, so the order has to follow the item's states: 4 gives
    // "Loaded", and an unknown 7 gives "7".
    static const char* const names[] = { "Idle", "Generating", "Unsupported", "Failed", "Loaded" };
    return state >= 0 && state <= 4 ? names[state] : std::to_string(state);
}

std::string KNBaseController::recoveryStateText(int32_t state)
{
    static const char* const names[] = { "Recovering", "Recovered", "Canceled" };
    return state >= 0 && state <= 2 ? names[state] : std::to_string(state);
}

void KNBaseController::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FScanMode", int32_t(FScanMode))
        .member("FModePreference", FModePreference)
        .member("FConfidentFileSystemCount", FConfidentFileSystemCount)
        .member("FOtherFileSystemCount", FOtherFileSystemCount)
        .member("FWorkDirectoriesInitialized", FWorkDirectoriesInitialized)
        .member("FScanStarted", FScanStarted)
        .member("FScanFolderName", FScanFolderName);
}

// ---- scan start, control and event collection ----

std::unique_ptr<ScanThread> KNBaseController::createScanThread()
{
    // The thread gets a plain pointer to the engine, so it must end before FEngine is released;
    // the destructor keeps that order.
    return std::make_unique<ScanThread>(FEngine.get(), getSelectedDeviceName(), FWorkDirectories);
}

// The path by which folderLiesOnDevice() knows the selected device: the file's name for an image,
// the device's unique path otherwise. Empty if nothing is selected or the engine doesn't know the
// device, which callers have to treat as unknown.
std::string KNBaseController::selectedDevicePath() const
{
    if (!FEngine || !FConfiguration)
        return std::string();
    const Configuration::ConfigValue* entry = FConfiguration->findNode("SelectedDevice");
    if (!entry)
        return std::string();
    const std::string name = entry->getString();
    // The identifier doesn't tell the class of the device, so volumes, disks and images are asked
    // in turn.
    KN::DeviceRef* device = FEngine->findLogicalDevice(name.c_str());
    if (!device)
        device = FEngine->findPhysicalDevice(name.c_str());
    if (!device)
        device = FEngine->findVirtualDevice(name.c_str());
    if (!device)
        return std::string();
    if (const Devices::VirtualDevice* file = device->getVirtualDevice())
        return textOf(file->getFileName());
    return textOf(device->getUniquePath());
}

// Prepares and starts a scan of the selected device. Work folders, the clean-up and the debug log
// are first kept off that device, since writing there could destroy what is to be found. Progress
// and end are collected by tick().
void KNBaseController::startScan()
{
    if (FScanThread || FSaveThread || !FEngine)
        return;
    // The windows wait for a running rescan before they start a scan; the engine is the scan's.
    finishDeviceRescan();
    // The start time and the cleared figures must be set before the thread exists, as the getters
    // use them from then on.
    FScanStartTime.setNow();
    FLastErrorBlocks = 0;
    FLastScanMicrosRun = 0;

    // The folder is named after the local start time, with the month raised by one because it
    // counts from 0. The time has a dot instead of a colon, which FAT and NTFS names may not
    // contain.
    const Utils::TimeComponents local = FScanStartTime.toLocalComponents();
    const std::string base = Utils::sprintf(
        "%04i-%02i-%02i %02i.%02i", local.year, local.month + 1, local.day, local.hour, local.minute);
    // Any entry of the name counts as taken: a plain file there would make every save fail.
    // The name is only a forecast: the save takes the folder.
    FScanFolderName = FScanFolderBase = base;
    // A claim belongs to one scan; kept, it would put the new scan's files into the former scan's
    // folder.
    FScanFolderClaimedIn.clear();
    for (int32_t n = 2;; ++n) {
        const std::string path = getTargetDirectory(dtcNone);
        if (!Files::isDirectory(path) && !Files::isFile(path))
            break;
        FScanFolderName = Utils::sprintf("%s (%i)", base.c_str(), n);
    }

    LOG_DEBUG(this) << "==== Start Scan ====";
    // The two loops just write log lines, so they are skipped when those would be dropped.
    if (Log::isLevelEnabled(Log::lvDebug)) {
        for (FileInf::EFileType type : FFileTypes)
            if (FEngine->isFileTypeEnabled(type))
                LOG_DEBUG(this) << "ENABLED : " << FileInf::fileTypeName(type);
        for (FileInf::EFileType type : FFileTypes)
            if (!FEngine->isFileTypeEnabled(type))
                LOG_DEBUG(this) << "DISABLED: " << FileInf::fileTypeName(type);
    }

    // Kept after the scan ends: the save compares its folder with the device that was scanned,
    // even if another one has been selected since.
    FScanDevicePath = selectedDevicePath();
    // Has to come before the clean-up is restarted and the work folders are made, because both go
    // by the volumes that are still enabled.
    disableWorkDirectoriesOnScanDevice();
    // A deletion of what earlier runs left, still going, would write the device now scanned:
    // it goes on without that device's volumes.
    if (FLeftoverCleanup && FLeftoverCleanup->isRunning())
        startLeftoverCleanup();
    FWorkDirectories.createWorkFolders();
    // Tells the destructor that there are work folders to discard.
    FScanStarted = true;

    // The debug log is written line by line: a file of it on the scanned device would change
    // the data being recovered.
    if (FFileDispatcher && !FScanDevicePath.empty()) {
        const std::string logFile = FFileDispatcher->fileName();
        // "/tmp/a.log" gives "/tmp/". For a bare "a.log" find_last_of() returns npos, adding 1
        // wraps to 0, and the folder is empty, which the test below takes as the current one.
        const std::string logFolder = logFile.substr(0, logFile.find_last_of('/') + 1);
        if (folderLiesOnDevice(logFolder.empty() ? "." : logFolder, FScanDevicePath)) {
            // Logged while the file still receives messages, so that its last lines say why it
            // stops.
            LOG_WARNING(this) << "The debug log " << logFile << " lies on the device being scanned, "
                              << FScanDevicePath << "; it is not written until the scan ends";
            // Remembered so that resumeDebugLog() can add the same dispatcher again.
            FSuspendedDebugLog = FFileDispatcher;
            FMultiplexDispatcher->remove(FSuspendedDebugLog);
            // What the log keeps goes now, before the scan reads the device; nothing follows.
            FSuspendedDebugLog->flush();
        }
    }

    // Settings stay in the engine between scans, so a branch sets those its mode depends on. File
    // system modes differ in the undelete switch and in the two analysis levels; content modes
    // differ in overlapping.
    switch (FScanMode) {
    case smContentNonOverlapping:
        (void)FEngine->setFileSystemScan(0);
        (void)FEngine->setOverlapping(false);
        LOG_DEBUG(this) << "Scan Mode ContentNonOverlapping";
        break;
    case smFileSystemUndelete:
        (void)FEngine->setFileSystemScan(1);
        (void)FEngine->setUndeleteOnly(true);
        (void)FEngine->setLayoutAnalysisMode(1);
        // The data area is walked as for the normal scan: deleted folders that no entry leads to
        // any more (their entry or their first cluster reused) are found only there.
        (void)FEngine->setVolumeAnalysisMode(1);
        LOG_DEBUG(this) << "Scan Mode FileSystemUndelete";
        break;
    // Like the undelete mode except that files which aren't deleted are wanted too, so the switch
    // has to be turned off explicitly.
    case smFileSystemNormal:
        (void)FEngine->setFileSystemScan(1);
        (void)FEngine->setUndeleteOnly(false);
        (void)FEngine->setLayoutAnalysisMode(1);
        (void)FEngine->setVolumeAnalysisMode(1);
        LOG_DEBUG(this) << "Scan Mode FileSystemNormal";
        break;
    // Uses level 2 for both analyses where the normal mode uses 1.
    case smFileSystemExtended:
        (void)FEngine->setFileSystemScan(1);
        (void)FEngine->setUndeleteOnly(false);
        (void)FEngine->setLayoutAnalysisMode(2);
        (void)FEngine->setVolumeAnalysisMode(2);
        LOG_DEBUG(this) << "Scan Mode FileSystemExtended";
        break;
    // smNone ends here as well, so a scan started without a chosen mode runs as an overlapping
    // content scan.
    default:
        (void)FEngine->setFileSystemScan(0);
        (void)FEngine->setOverlapping(true);
        LOG_DEBUG(this) << "Scan Mode ContentOverlapping";
        break;
    }

    FScanThread = createScanThread();
    if (!FScanThread->start()) {
        LOG_ERROR(this) << "Could not start the scan thread";
        // Brings the controller into the state tick() leaves after a scan: no thread, an end time,
        // a result code, and the debug log back in use.
        FScanThread.reset();
        FScanEndTime.setNow();
        FScanResult->setErrorCode(ErrorCodes::resInternalError);
        resumeDebugLog();
    }
}

// Does nothing unless startScan() suspended the log, so it may be called after any scan.
void KNBaseController::resumeDebugLog()
{
    if (!FSuspendedDebugLog)
        return;
    // Unless the log was switched meanwhile.
    if (FFileDispatcher == FSuspendedDebugLog)
        FMultiplexDispatcher->add(FSuspendedDebugLog);
    // Cleared in both cases; a log that was replaced in the meantime is let go without being added
    // again.
    FSuspendedDebugLog.reset();
    LOG_INFO(this) << "The scan has ended; the debug log is written again";
}

// Takes the volume's mount points out of the places for work files. A null volume, or a device
// that isn't a volume, changes nothing.
void KNBaseController::disableWorkVolumesOfVolume(KN::DeviceRef* volume)
{
    const Devices::LogicalDevice* logical = volume ? volume->getLogicalDevice() : nullptr;
    if (!logical)
        return;
    // Makes "/media/a" and "/media/a/" equal. The whole path is compared, so "/media/ab" is not
    // mistaken for "/media/a".
    const auto withSeparator = [](std::string path) {
        if (path.empty() || (path.back() != '/' && path.back() != '\\'))
            path += '/';
        return path;
    };
    for (uint32_t m = 0; m < logical->getMountPointCount(); ++m) {
        const std::string point = withSeparator(textOf(logical->getMountPoint(m)));
        for (size_t v = 0; v < FWorkDirectories.getVolumeCount(); ++v) {
            if (withSeparator(FWorkDirectories.getVolume(v).Root) != point)
                continue;
            FWorkDirectories.disableVolume(v);
            LOG_DEBUG(this) << "Disabled work directory on " << point;
        }
    }
}

// Looks in two ways: by the mount points of the selected volume, or of all volumes on the selected
// disk, and then by what each remaining work folder rests on. The first covers the plain cases,
// the second the stacked ones and images.
void KNBaseController::disableWorkDirectoriesOnScanDevice()
{
    if (!FEngine)
        return;
    const std::string name = getSelectedDeviceName();
    if (KN::DeviceRef* volume = FEngine->findLogicalDevice(name.c_str())) {
        disableWorkVolumesOfVolume(volume);
    } else if (KN::DeviceRef* disk = FEngine->findPhysicalDevice(name.c_str())) {
        if (const Devices::PhysicalDevice* physical = disk->getPhysicalDevice())
            for (uint32_t i = 0; i < physical->getLogicalDeviceCount(); ++i)
                if (const char* identifier = physical->getLogicalDevice(i))
                    disableWorkVolumesOfVolume(FEngine->findLogicalDevice(identifier));
    }

    // Mount points miss what rests on the device through other block devices: a device-mapper
    // or RAID volume over one of its partitions, a loop device over a file on it, or a loop
    // device over the image being scanned.
    const std::string device = selectedDevicePath();
    // Without a device path the second way has nothing to compare with; what the mount points
    // showed still holds.
    if (device.empty())
        return;
    for (size_t v = 0; v < FWorkDirectories.getVolumeCount(); ++v) {
        const WorkDirectories::Volume& volume = FWorkDirectories.getVolume(v);
        // Volumes already marked as on the scanned device need no second look.
        if (volume.OnScannedDevice || !folderLiesOnDevice(volume.WorkDir, device))
            continue;
        FWorkDirectories.disableVolume(v);
        LOG_DEBUG(this) << "Disabled work directory on " << volume.Root << ": it rests on " << device;
    }
}

void KNBaseController::pauseScan()
{
    if (FScanThread)
        FScanThread->pause();
}

void KNBaseController::resumeScan()
{
    if (FScanThread)
        FScanThread->resume();
}

// FScanThread stays set after this until tick() finds the thread ended and collects its last
// events; until then a new scan is refused.
void KNBaseController::cancelScan()
{
    if (FScanThread)
        FScanThread->cancel();
}

// Tells why a scan stands still: 1 for lack of space, 2 for lack of access, 0 when it runs or was
// paused for another reason. Space is reported first if both hold.
int32_t KNBaseController::getScanSuspendReason() const
{
    if (!FScanThread || !FScanThread->isPaused())
        return 0;
    if (FScanThread->isSpaceSuspended())
        return 1;
    if (FScanThread->isAccessSuspended())
        return 2;
    return 0;
}

float KNBaseController::getScanProgress() const
{
    return FScanThread ? FScanThread->getCurrentProgress() : 0.0f;
}

uint64_t KNBaseController::getScanBytesPerSecondNow() const
{
    return FScanThread ? FScanThread->getBPSNow() : 0;
}

uint64_t KNBaseController::getScanBytesPerSecondTotal() const
{
    return FScanThread ? FScanThread->getBPSTotal() : 0;
}

uint64_t KNBaseController::getScanCurrentSector() const
{
    return FScanThread ? FScanThread->getCurrentSector() : 0;
}

uint64_t KNBaseController::getScanErrorBlocks() const
{
    // After the scan the figure comes from the copy tick() took before it released the thread.
    return FScanThread ? FScanThread->getErrorBlocks() : FLastErrorBlocks;
}

// The time the scan has worked, without its pauses: started at 1000000, read at 6000000, with
// 2000000 held, it gives 3000000 microseconds. After the scan it returns the value stored at its
// end.
uint64_t KNBaseController::getScanMicrosRun() const
{
    if (!FScanThread)
        return FLastScanMicrosRun;
    const uint64_t start = FScanStartTime.value();
    const uint64_t now = Utils::Time::now();
    // The values are unsigned, so a clock set back below the start must give 0 here; the
    // difference would wrap to a huge time. The subtraction of the held time is guarded likewise.
    const uint64_t total = start != 0 && now > start ? now - start : 0;
    const uint64_t held = FScanThread->heldMicros();
    return total > held ? total - held : 0;
}

// Passes the thread's events to the scan result. With limited set it takes at most
// ScanEventsPerTick and stops while the scan is paused, which keeps the window responsive; without
// it the queue is emptied.
void KNBaseController::takeScanEvents(bool limited)
{
    if (!FScanThread)
        return;
    uint32_t left = ScanEventsPerTick;
    for (;;) {
        // The collection after the thread's end takes everything: a completed event owns its
        // work file, and one left behind would be lost with its item stuck in Recovering.
        if (limited && FScanThread->isPaused())
            break;
        // popEvent() hands over ownership, and the event is deleted at the end of the round, after
        // the scan result has handled it.
        std::unique_ptr<ScanThreadEvent> event(FScanThread->popEvent());
        if (!event)
            break;
        FScanResult->handleScanThreadEvent(event.get());
        if (limited && --left == 0)
            break;
    }
}

// True when a clean-up has finished that knew as many places as are known now. One that ran before
// the first device list no longer counts once the volumes are there.
bool KNBaseController::leftoversDeleted()
{
    return FLeftoverCleanup && FLeftoverVolumesGiven == FWorkDirectoriesInitialized && !FLeftoverCleanup->isRunning();
}

void KNBaseController::startLeftoverCleanup()
{
    // Notes whether this run knows the volumes; tick() compares it to decide on a second run.
    FLeftoverVolumesGiven = FWorkDirectoriesInitialized;
    // The places are asked for anew, so a restart from startScan() leaves out the volumes just
    // disabled. The former thread object is destroyed by the assignment.
    FLeftoverCleanup = std::make_unique<LeftoverCleanupThread>(FWorkDirectories.leftoverPlaces());
    (void)FLeftoverCleanup->start();
}

// The pulse of the controller: thread results reach the lists, the scan result and the save
// handlers from here. It must be called regularly, as a finished scan keeps its thread object, and
// blocks new scans and saves, until a tick collects it.
void KNBaseController::tick()
{
    GUIController::tick();
    // What a killed run left, or a run that ended on a busy disk: only folders no running
    // program holds, so the other programs of this user keep theirs. The temporary folder's
    // place is known from the start, the other volumes' only once the device list is built,
    // which waits for the device page: a run that never gets there still cleans the first.
    if (!FLeftoverCleanup
        || (FWorkDirectoriesInitialized && !FLeftoverVolumesGiven && !FLeftoverCleanup->isRunning()))
        startLeftoverCleanup();
    if (FScanThread) {
        if (FScanThread->isRunning()) {
            takeScanEvents(true);
        } else {
            // The thread was seen to have ended before this call, so no event can be added after
            // the queue is emptied.
            takeScanEvents(false);
            FScanResult->setErrorCode(FScanThread->getResult());
            // Both figures are read from the thread and have to be stored before it is released.
            // Once it is gone getScanMicrosRun() just returns the stored value.
            FLastErrorBlocks = FScanThread->getErrorBlocks();
            FLastScanMicrosRun = getScanMicrosRun();
            FScanThread.reset();
            FScanEndTime.setNow();
            resumeDebugLog();
        }
    }
    if (FSaveThread)
        takeSaveEvents();
    (void)takeDeviceRescan();
    if (FScanResult)
        FScanResult->tickCaches();
}

// ---- save queue ----

std::unique_ptr<SaveThread> KNBaseController::createSaveThread()
{
    return std::make_unique<SaveThread>(FPretendSaveErrors);
}

// Compares the folder files would go to with the device that was scanned, or with the selected one
// if no scan has set a path. With neither known the answer is no.
bool KNBaseController::isSaveFolderOnScanDevice()
{
    const std::string device = FScanDevicePath.empty() ? selectedDevicePath() : FScanDevicePath;
    return !device.empty() && folderLiesOnDevice(getTargetDirectory(dtcNone), device);
}

// Goes from the file's type to its file category, from there to the data category, and on to the
// folder. It asks for the current save folder each time, so a changed folder shows at once.
std::string KNBaseController::targetDirectoryOf(const ScanResultItem& item)
{
    const FileInf::EFileCategory category
        = FileInf::fileTypeDefinition(item.getFileInfo().fileType()).FCategory;
    return getTargetDirectory(dataCategoryOfFileCategory(category));
}

// Starts saving the items marked to be kept; refused during a scan, because items are still being
// added and their work files written. The outcome goes to FSaveEventHandler, and a failure to
// start is reported before this method returns.
void KNBaseController::startSave()
{
    if (FScanThread || FSaveThread || !FScanResult)
        return;
    FSaveResult = ErrorCodes::resOK;
    FSaveHold = false;
    // FNextIndex is the next item to look at. FPending counts jobs handed to the thread and not
    // yet answered, and the save ends when it reaches 0 with no items left. FSaved and FFailed
    // together are the progress against FTotal.
    FNextIndex = 0;
    FPending = FQueued = FSaved = FFailed = 0;
    FTotal = int32_t(FScanResult->keptCount());
    // Saving onto the device the files were found on would overwrite what is still to be found
    // there: refused before a folder is made.
    if (isSaveFolderOnScanDevice()) {
        LOG_WARNING(this) << "The save folder " << getTargetDirectory(dtcNone)
                          << " lies on the scanned device "
                          << (FScanDevicePath.empty() ? selectedDevicePath() : FScanDevicePath);
        FSaveResult = ErrorCodes::resInvalidParameter;
        if (FSaveEventHandler)
            FSaveEventHandler->saveFailed(ErrorCodes::resInvalidParameter);
        return;
    }
    // Nothing to save makes no folder: an empty one would look like saved results.
    if (FTotal > 0 && !claimScanFolder())
        LOG_ERROR(this) << "Could not create " << getTargetDirectory(dtcNone); // each file then fails and asks
    FSaveStartTime.setNow();
    FSaveThread = createSaveThread();
    if (!FSaveThread->start()) {
        LOG_ERROR(this) << "Could not start the save thread";
        // The thread is released before the handler is told, so that the handler may start another
        // save at once.
        FSaveThread.reset();
        FSaveEndTime.setNow();
        FSaveResult = ErrorCodes::resInternalError;
        if (FSaveEventHandler)
            FSaveEventHandler->saveFailed(ErrorCodes::resInternalError);
        return;
    }
    // Queues the files, and ends the save at once if there are none.
    queueNextFileSave();
}

// Walks through the remaining items and queues all that can be saved, not just one. It is called
// again after each answered file, and then mostly serves to notice a cancellation or the end. It
// may release the save thread, so callers must not use FSaveThread afterwards without testing it.
void KNBaseController::queueNextFileSave()
{
    // endSaveThread() still handles events, which lead back here; nothing may be queued or ended a
    // second time then.
    if (!FSaveThread || FFinishing)
        return;
    // cancelSave() merely sets the result; the run is actually ended here.
    if (FSaveResult != ErrorCodes::resOK) {
        finishSave(FSaveResult);
        return;
    }
    // On hold the run is neither continued nor completed, even if nothing is pending.
    // releaseSave() picks it up again.
    if (FSaveHold)
        return;
    while (FNextIndex < FScanResult->getItemCount()) {
        ScanResultItem* item = FScanResult->getItem(FNextIndex++);
        if (!item || !item->getKeep())
            continue;
        const FileInf::EFileCategory category
            = FileInf::fileTypeDefinition(item->getFileInfo().fileType()).FCategory;
        // A file of a category switched off for saving is reported as skipped and unmarked,
        // counting neither as saved nor as failed. The test of the number keeps the index within
        // the table; categories from 7 on are not filtered.
        if (uint32_t(category) < 7 && !FCategorySave[uint32_t(category)]) {
            if (FSaveEventHandler)
                FSaveEventHandler->fileSaveSkipped(item->getKey(), item->getTargetFileName());
            (void)item->setKeep(false);
            continue;
        }
        std::string folder = targetDirectoryOf(*item);
        std::string target = folder + "/" + item->getTargetFileName();
        Files::normalizeSeparators(target);
        // The name may come from the medium: it must stay one name inside its category folder.
        const std::string& name = item->getTargetFileName();
        // A name that safeFileName() would change is refused and not repaired, as it could lead
        // out of the folder. It counts as failed without ever being pending.
        if (name.empty() || Files::safeFileName(name) != name) {
            LOG_WARNING(this) << "Not saving " << item->getKey() << ": its name " << name << " would leave "
                              << folder;
            ++FFailed;
            if (FSaveEventHandler)
                FSaveEventHandler->fileSaveFailed(item->getKey(), target, ErrorCodes::resInvalidParameter);
            continue;
        }
        // A file still being written, or one whose copy was cancelled, has no whole work file.
        if (item->getRecoveryState() != ScanResultItem::rsRecovered) {
            // A cancelled recovery left no complete file to find; one still going on is reported
            // as incomplete.
            const ErrorCodes::EResult result = item->getRecoveryState() == ScanResultItem::rsCanceled
                ? ErrorCodes::resNotFound
                : ErrorCodes::resIncompleteIO;
            LOG_WARNING(this) << "Not saving " << item->getKey() << " -> " << target << ": its recovery is "
                              << recoveryStateText(item->getRecoveryState());
            ++FFailed;
            if (FSaveEventHandler)
                FSaveEventHandler->fileSaveFailed(item->getKey(), target, result);
            continue;
        }
        // The save moves the work file, so the item must not keep it open.
        item->closeWorkFile();
        // A failure is just logged; the job is queued all the same, fails in the thread, and
        // handleFileSaveFailed() can then ask the user.
        if (!createSaveFolders(folder))
            LOG_ERROR(this) << "Could not create " << folder;
        LOG_DEBUG(this) << "queueSave " << item->getKey() << " -> " << target << " state "
                        << recoveryStateText(item->getRecoveryState()) << " thumbState "
                        << imageStateText(item->getThumbnailState()) << " previewState "
                        << imageStateText(item->getPreviewState());
        FSaveThread->queueSave(item->getKey(), target);
        ++FPending;
        ++FQueued;
    }
    // Reached after all items have been looked at: nothing pending means that the last answer is
    // in, or that no item could be queued.
    if (FPending == 0)
        completeSave();
}

// Hands the save thread's events to the handlers until the queue is empty or the time for one tick
// is used up. FCollecting keeps a nested tick, run while a handler shows a question, from taking
// events out of turn.
void KNBaseController::takeSaveEvents()
{
    // A tick that runs while a handler waits for the user's answer takes nothing.
    if (FCollecting)
        return;
    FCollecting = true;
    // Many small files end in a burst: what does not fit into one tick's share waits for the
    // next, so that the window stays responsive.
    const auto deadline = std::chrono::steady_clock::now() + SaveEventsTimePerTick;
    // The thread is tested in each round because a handler may end the save and release it.
    while (FSaveThread && std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<SaveThreadEvent> event(FSaveThread->popEvent());
        if (!event)
            break;
        switch (event->FType) {
        case steFileSaveStarted:
            handleFileSaveStarted(*event);
            break;
        case steFileSaveProgress:
            handleFileSaveProgress(*event);
            break;
        case steFileSaveFailed:
            handleFileSaveFailed(*event);
            break;
        case steFileSaveCompleted:
            handleFileSaveCompleted(*event);
            break;
        default:
            break;
        }
    }
    FCollecting = false;
}

void KNBaseController::handleFileSaveStarted(const SaveThreadEvent& event)
{
    LOG_DEBUG(this) << "handleFileSaveStarted " << event.FTarget;
    if (FSaveEventHandler)
        FSaveEventHandler->fileSaveStarted(event.FKey, event.FTarget);
}

void KNBaseController::handleFileSaveProgress(const SaveThreadEvent& event)
{
    LOG_DEBUG(this) << "handleFileSaveProgress " << event.FTarget;
    // The type tag, checked in takeSaveEvents(), is what makes this cast valid.
    const auto& progress = static_cast<const SaveThreadEventFileSaveProgress&>(event);
    if (FSaveEventHandler)
        FSaveEventHandler->fileSaveProgress(event.FKey, event.FTarget, progress.FDone, progress.FTotal);
}

void KNBaseController::handleFileSaveCompleted(const SaveThreadEvent& event)
{
    LOG_DEBUG(this) << "handleFileSaveCompleted " << event.FKey << " -> " << event.FTarget;
    // The counts are changed before the handler is called, so that getSaveProgress() already
    // includes this file.
    ++FSaved;
    --FPending;
    // The save moved the work file to its target, so the item is pointed there to keep finding its
    // data.
    if (ScanResultItem* item = FScanResult->itemByKey(event.FKey))
        item->setWorkFileName(event.FTarget);
    if (FSaveEventHandler)
        FSaveEventHandler->fileSaveCompleted(event.FKey, event.FTarget);
    // Comes last, since it may complete the run and release the thread. The event stays valid, as
    // it belongs to the caller.
    queueNextFileSave();
}

// A full disk or refused access stops for a question, because the user can do something about it
// and the files behind would fail alike. Other errors cost just this file. During the end of a run
// no question is asked.
void KNBaseController::handleFileSaveFailed(const SaveThreadEvent& event)
{
    const ErrorCodes::EResult result = static_cast<const SaveThreadEventFileSaveFailed&>(event).FResult;
    LOG_DEBUG(this) << "handleFileSaveFailed " << event.FTarget << " Result " << int32_t(result);
    // Reports the file under the target it was queued for. It captures the event by reference, so
    // it must be used within this call.
    const auto failFile = [&] {
        ++FFailed;
        --FPending;
        if (FSaveEventHandler)
            FSaveEventHandler->fileSaveFailed(event.FKey, event.FTarget, result);
    };

    if ((result == ErrorCodes::resOutOfSpace || result == ErrorCodes::resAccessDenied) && !FFinishing) {
        // Without a handler there is nobody to ask, which counts as no.
        const bool retry = FSaveEventHandler
            && (result == ErrorCodes::resOutOfSpace ? FSaveEventHandler->askOutOfSpace()
                                                    : FSaveEventHandler->askWriteError());
        // The run may have been ended while the user was asked.
        if (!FSaveThread)
            return;
        if (!retry) {
            // The declined file ends as failed, so that the counts match what is on disk.
            failFile();
            // The error becomes the result of the whole save; files still queued are not saved.
            finishSave(result);
            return;
        }
        // A save folder changed meanwhile applies; its folder is made here, or the file would
        // only fail again.
        ScanResultItem* item = FScanResult->itemByKey(event.FKey);
        // The user may have chosen a folder on the scanned device while being asked; the check
        // from startSave() is therefore repeated. The file fails with the new target and
        // resInvalidParameter, which is why failFile() isn't used here.
        if (isSaveFolderOnScanDevice()) {
            std::string target = (item ? targetDirectoryOf(*item) : getTargetDirectory(dtcNone)) + "/"
                + Files::fileNameOf(event.FTarget);
            Files::normalizeSeparators(target);
            LOG_WARNING(this) << "Not saving " << event.FKey << " -> " << target
                              << ": it lies on the scanned device";
            ++FFailed;
            --FPending;
            if (FSaveEventHandler)
                FSaveEventHandler->fileSaveFailed(event.FKey, target, ErrorCodes::resInvalidParameter);
            // The thread has to go on before the next step, which ends the run if this was the
            // last pending file.
            FSaveThread->setPaused(false);
            queueNextFileSave();
            return;
        }
        // In another save folder this scan takes a folder of its own there.
        if (!claimScanFolder())
            LOG_ERROR(this) << "Could not create " << getTargetDirectory(dtcNone);
        const std::string folder = item ? targetDirectoryOf(*item) : getTargetDirectory(dtcNone);
        // The file name is kept and just the folder is worked out anew. If the item is no longer
        // found, the scan's own folder is used without a category.
        std::string target = folder + "/" + Files::fileNameOf(event.FTarget);
        Files::normalizeSeparators(target);
        if (!createSaveFolders(folder))
            LOG_ERROR(this) << "Could not create " << folder;
        // The answer holds for the files queued behind this one too: after another folder was
        // chosen they go there, not into the one that is full.
        requeueWithCurrentTargets();
        LOG_DEBUG(this) << "queueSave " << event.FKey << " -> " << target;
        // The same job again, so FPending isn't raised. It goes behind the files requeued above.
        FSaveThread->queueSave(event.FKey, target);
        // Resumed after the queue has been rebuilt, so that no job starts with its old target.
        FSaveThread->setPaused(false);
        return;
    }
    failFile();
    queueNextFileSave();
}

// Takes the waiting jobs out and puts them back in the same order with folders worked out anew.
// The save thread should be paused meanwhile. The number of jobs stays the same, so the counts
// need no change.
void KNBaseController::requeueWithCurrentTargets()
{
    // Folders already dealt with, so that a thousand files for one folder lead to one attempt to
    // make it and one message if that fails.
    std::set<std::string> made;
    for (const auto& [key, queuedTarget] : FSaveThread->takeJobs()) {
        const ScanResultItem* item = FScanResult->itemByKey(key);
        const std::string folder = item ? targetDirectoryOf(*item) : getTargetDirectory(dtcNone);
        std::string target = folder + "/" + Files::fileNameOf(queuedTarget);
        Files::normalizeSeparators(target);
        if (made.insert(folder).second && !createSaveFolders(folder))
            LOG_ERROR(this) << "Could not create " << folder;
        if (target != queuedTarget)
            LOG_DEBUG(this) << "queueSave " << key << " -> " << target;
        FSaveThread->queueSave(key, target);
    }
}

// Takes effect when the next file is answered: queueNextFileSave() sees the result and ends the
// run with resCancelled. A file being moved is finished first.
void KNBaseController::cancelSave()
{
    if (FSaveThread)
        FSaveResult = ErrorCodes::resCancelled;
}

// Jobs already queued go on; what waits is queuing more and the completion, so the save thread
// remains until releaseSave().
void KNBaseController::holdSave()
{
    if (FSaveThread)
        FSaveHold = true;
}

void KNBaseController::releaseSave()
{
    if (!FSaveThread)
        return;
    FSaveHold = false;
    // With files still pending, their answers lead to queueNextFileSave() anyway. With none left
    // no event would come, and the save would never end without this call.
    if (FPending == 0)
        queueNextFileSave();
}

// A share from 0 to 1: with 8 files, 5 saved and 1 failed, it is 0.75. Failed files count as done.
// The test avoids dividing by zero when there is nothing to save.
float KNBaseController::getSaveProgress() const
{
    return FTotal == 0 ? 0.0f : float(double(FSaved + FFailed) / double(FTotal));
}

// Stops the save thread and returns once it has ended and its events are handled. Calling it
// without a thread changes nothing. Jobs that haven't begun are dropped.
void KNBaseController::endSaveThread()
{
    if (!FSaveThread)
        return;
    // Keeps the handlers called below from queuing files, asking questions or ending the run
    // again.
    FFinishing = true;
    FSaveThread->requestStop();
    // Also wakes the thread, and keeps it from beginning another job meanwhile.
    FSaveThread->setPaused(true);
    // The thread finishes the file it works on: its events are handled, not dropped, so that
    // every file on disk is counted. Taking them also frees a thread waiting on a full queue.
    const auto drain = [&] {
        // Empties the queue through the usual handlers, so that the counts and the items stay
        // right. Progress events are taken but not passed on.
        while (FSaveThread) {
            std::unique_ptr<SaveThreadEvent> event(FSaveThread->popEvent());
            if (!event)
                break;
            if (event->FType == steFileSaveStarted)
                handleFileSaveStarted(*event);
            else if (event->FType == steFileSaveCompleted)
                handleFileSaveCompleted(*event);
            else if (event->FType == steFileSaveFailed)
                handleFileSaveFailed(*event);
        }
    };
    // Waiting for the thread without taking events could block for ever, since it may itself be
    // waiting for room in the queue.
    while (FSaveThread->isRunning()) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Events placed between the last round and the thread's end are still in the queue.
    drain();
    FSaveThread.reset();
    FSaveEndTime.setNow();
    // Reset after the thread is gone, so that the next save can queue files.
    FFinishing = false;
}

// The handler is told after the thread has ended, so the counts are final and it may start another
// save. It is also reached when single files failed; FFailed tells that.
void KNBaseController::completeSave()
{
    endSaveThread();
    if (FSaveEventHandler)
        FSaveEventHandler->saveCompleted();
}

// Ends a save early, after a cancellation or a declined question. The result is kept first, so
// handlers called while the thread ends already find it.
void KNBaseController::finishSave(ErrorCodes::EResult result)
{
    // Kept for the pages after the save, which say why it stopped.
    FSaveResult = result;
    endSaveThread();
    if (FSaveEventHandler)
        FSaveEventHandler->saveFailed(result);
}
