#include "recovery/kn_recover/WorkRoad.h"
#include "recovery/kn_recover/CommandLine.h"
#include "recovery/kn_recover/ScanLosses.h"
#include "recovery/kn_recover/TsvField.h"
#include "recovery/kn_recover/WorkScanThread.h"

#include "application/src/OEM/Group.h"
#include "contentrecognition/src/TypeRefinement.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/FolderOnDevice.h"
#include "recovery/src/KNApp/ScanThread.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableFileSystem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "recovery/src/Korvane.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace {

// Between two looks at the queue; the GUI's tick is 50 ms, with at most 10 events a tick.
constexpr auto DrainStep = std::chrono::milliseconds(2);

struct Found {
    uint64_t Offset = 0;
    uint64_t Size = 0;
    bool Content = true;
    FileInf::EFileType Type = FileInf::ftUnknown;
    std::string FileSystem;
    std::string OriginalPath;
    bool Deleted = true;
    std::string Name;
};

class Collector {
public:
    /// One event, as the scan result would take it.
    void take(std::unique_ptr<KNApp::ScanThreadEvent> event)
    {
        switch (event->FType) {
        case KNApp::steFileRecoverableContent:
        case KNApp::steFileRecoverableFileSystem: {
            const auto& recoverable = static_cast<const KNApp::ScanThreadEventFileRecoverable&>(*event);
            Found found;
            found.Offset = recoverable.FOffset;
            found.Size = recoverable.FSize;
            found.Name = recoverable.FName;
            if (event->FType == KNApp::steFileRecoverableContent) {
                found.Type = static_cast<const KNApp::ScanThreadEventFileRecoverableContent&>(*event).FFileType;
            } else {
                const auto& fs = static_cast<const KNApp::ScanThreadEventFileRecoverableFileSystem&>(*event);
                found.Content = false;
                found.FileSystem = fs.FFileSystem;
                found.OriginalPath = fs.FOriginalPath;
                found.Deleted = fs.FOriginalDeleted;
            }
            FFound[recoverable.FKey] = found;
            break;
        }
        case KNApp::steFileRecoveryCompleted: {
            auto& completed = static_cast<KNApp::ScanThreadEventFileRecoveryCompleted&>(*event);
            // The work file is the result's now: closed, kept on disk.
            if (completed.FWorkFile && completed.FWorkFile->isOpen())
                (void)completed.FWorkFile->close();
            completed.FWorkFile.reset();
            report(completed.FKey, completed.FFileInfo ? completed.FFileInfo->fileType() : FileInf::ftUnknown,
                completed.FPartialReason.empty() ? "completed" : "partial", completed.FPartialReason);
            break;
        }
        case KNApp::steFileRecoveryCanceled: {
            const auto& canceled = static_cast<const KNApp::ScanThreadEventFileRecoveryCanceled&>(*event);
            if (!canceled.FReason.empty())
                // The source could not give it (past the end of a cut image, the source went
                // away): a loss with its reason, as on the plain road, never a stop.
                report(canceled.FKey, FileInf::ftNone, "failed", canceled.FReason);
            else if (canceled.FResult != ErrorCodes::resCancelled && canceled.FResult != ErrorCodes::resOK)
                report(canceled.FKey, FileInf::ftNone, "failed",
                    canceled.FResult == ErrorCodes::resOutOfSpace
                        ? "its work file could not be written: no space left on the work volume"
                        : "its work file could not be written (result " + std::to_string(int(canceled.FResult)) + ")");
            else
                report(canceled.FKey, FileInf::ftNone, "cancelled", std::string());
            break;
        }
        default:
            break;
        }
    }

    uint64_t completed() const { return FCompleted; }
    uint64_t partial() const { return FPartial; }
    uint64_t cancelled() const { return FCancelled; }
    uint64_t failed() const { return FFailed; }
    uint64_t bytes() const { return FBytes; }

private:
    /// identified: the work file's type, ftNone where no work file is kept.
    void report(const std::string& key, FileInf::EFileType identified, const char* status, const std::string& note)
    {
        const auto at = FFound.find(key);
        if (at == FFound.end()) {
            std::fprintf(stderr, "kn_recover: an event for %s, which was never announced\n", tsvField(key).c_str());
            return;
        }
        const Found& found = at->second;
        const bool kept = identified != FileInf::ftNone;
        if (kept) {
            ++FCompleted;
            FPartial += note.empty() ? 0 : 1;
            FBytes += found.Size;
        } else if (std::strcmp(status, "failed") == 0) {
            ++FFailed;
        } else {
            ++FCancelled;
        }
        // The type as the plain road's line gives it: a carved file's own, or the one its copy
        // names more precisely (an office document found as a ZIP archive); a file-system file's
        // as its copy identifies it, "-" where it names none.
        FileInf::EFileType type = found.Type;
        if (found.Content && kept && ContentRecognition::refinesScannedType(type, identified))
            type = identified;
        if (!found.Content)
            type = kept ? identified : FileInf::ftUnknown;
        const bool typed = found.Content || type != FileInf::ftUnknown;
        // The plain road's ten columns, the work file in place of the saved path, then the type
        // identified from the work file. Whether a file found by its content was deleted the
        // scan cannot know: that field stays empty.
        std::printf("%" PRIu64 "\t%" PRIu64 "\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", found.Offset, found.Size,
            typed ? FileInf::fileTypeDefinition(type).FDescription : "-", status,
            found.Content       ? ""
                : found.Deleted ? "deleted"
                                : "present",
            found.Content ? "-" : found.FileSystem.c_str(), tsvField(found.OriginalPath).c_str(),
            tsvField(found.Name).c_str(), kept ? key.c_str() : "-", note.empty() ? "-" : tsvField(note).c_str(),
            kept ? FileInf::fileTypeDefinition(identified).FDescription : "-");
        FFound.erase(at);
    }

    std::map<std::string, Found> FFound;
    uint64_t FCompleted = 0;
    uint64_t FPartial = 0;
    uint64_t FCancelled = 0;
    uint64_t FFailed = 0;
    uint64_t FBytes = 0;
};

} // namespace

void addWorkRoadOptions(CLI::App& app, WorkRoadOptions& options)
{
    CLI::Option* work
        = app.add_option("--work", options.WorkFolder, "scan as KN5 does, each file into a work file in DIR (no FOLDER; its volume needs 1 GiB free), to test KN5's scan")
              ->type_name("DIR")
              ->check(nonEmptyFolder());
    app.add_flag("--keep-work", options.KeepWork, "keep the work files in DIR (removed at the end otherwise)")->needs(work);
}

int runWorkRoad(KN::Korvane& engine, KN::DeviceRef& device, uint64_t sourceBytes, const WorkRoadOptions& options,
    std::atomic<bool>& interrupted)
{
    const std::string& folder = options.WorkFolder;
    if (!Files::isDirectory(folder)) {
        std::fprintf(stderr, "kn_recover: %s is no folder\n", folder.c_str());
        return ErrorCodes::resDirectoryNotFound;
    }
    // The source is never written: no work file may land on it.
    const char* node = device.getUniquePath();
    if (device.containsPath(folder.c_str()) || (node && KNApp::folderLiesOnDevice(folder, node))) {
        std::fprintf(stderr, "kn_recover: %s lies on the device being scanned\n", folder.c_str());
        return ErrorCodes::resInvalidParameter;
    }

    // The product configuration of the program, as far as the work files need it; the folder
    // stands in for the temporary folder, so its volume is the one work volume.
    OEM::Group oem;
    oem.addGroup("Settings")->addValue("ScratchDir", OEM::Variant(".KNWork"));
    KNApp::WorkDirectories work(oem, false);
    work.setTemporaryFolder(folder);
    (void)work.initScratchDir();
    work.initVolumeList({ { { Files::volumePathOf(folder) }, true } });
    work.createWorkFolders();
    if (work.getVolumeCount() == 1)
        std::fprintf(stderr, "kn_recover: work files in %s\n", work.scratchFolderOf(work.getVolume(0)).c_str());

    Collector collector;
    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    ErrorCodes::EResult result;
    uint64_t readBytes = 0;
    uint32_t badBlocks = 0;
    {
        WorkScanThread thread(&engine, device.getIdentifier(), work, sourceBytes, device.getBlockSize());
        if (!thread.start()) {
            std::fprintf(stderr, "kn_recover: cannot start the scan thread\n");
            return ErrorCodes::resInternalError;
        }
        bool cancelled = false;
        const auto drain = [&] {
            while (KNApp::ScanThreadEvent* event = thread.popEvent())
                collector.take(std::unique_ptr<KNApp::ScanThreadEvent>(event));
        };
        while (thread.isRunning()) {
            drain();
            if (interrupted.load() && !cancelled) {
                thread.cancel();
                cancelled = true;
            }
            if (thread.isSpaceSuspended() || thread.isAccessSuspended()) {
                // No one to ask: a suspension ends the scan.
                std::fprintf(stderr, "kn_recover: no work file can be made (%s); cancelling\n",
                    thread.isSpaceSuspended() ? "out of space" : "access denied");
                thread.cancel();
                cancelled = true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReport >= std::chrono::seconds(1)) {
                lastReport = now;
                std::fprintf(stderr, "kn_recover: %5.1f%%  %8.1f MB/s  %" PRIu64 " files  %" PRIu32 " bad blocks\n",
                    100.0 * thread.getCurrentProgress(), double(thread.getBPSNow()) / 1e6, collector.completed(),
                    thread.getErrorBlocks());
            }
            std::this_thread::sleep_for(DrainStep);
        }
        // Everything after the end, also what a late pause would hold back.
        drain();
        result = thread.getResult();
        readBytes = thread.bytesRead();
        badBlocks = thread.getErrorBlocks();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The plain road's figures and status for the same scan: the rate over the bytes read, the
    // losses it tells, a file lost or partial in the status.
    const ScanLosses losses(engine);
    const int status = losses.exitStatus(result, collector.failed(), collector.partial(), interrupted.load());
    std::fprintf(stderr,
        "kn_recover: result %d after %.3f s (%.1f MB/s over the bytes read): %" PRIu64
        " files in work files (%" PRIu64 " bytes, %" PRIu64 " of them partial, %.1f files/s), %" PRIu64
        " cancelled, %" PRIu64 " failed, %" PRIu32 " bad blocks, %" PRIu64
        " bytes read from the source (%.2f times its size)\n",
        status, seconds, double(readBytes) / 1e6 / std::max(seconds, 1e-9), collector.completed(), collector.bytes(),
        collector.partial(), double(collector.completed()) / std::max(seconds, 1e-9), collector.cancelled(),
        collector.failed(), badBlocks, readBytes, double(readBytes) / double(std::max<uint64_t>(sourceBytes, 1)));
    losses.print(device.getBlockSize(), collector.partial(), collector.failed());
    if (result == ErrorCodes::resConnectionLost)
        std::fprintf(stderr,
            "kn_recover: the source went away during the scan (removed, disconnected, or no longer answering): "
            "the scan ended there; the %" PRIu64 " files in work files before stay\n",
            collector.completed());
    if (!options.KeepWork)
        work.removeWorkFolders();
    return status;
}
