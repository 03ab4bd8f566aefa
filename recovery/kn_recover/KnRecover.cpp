// kn_recover [--mode content|fs|undelete|extended] [--reassembly [--reassembly-threads N]] [--cache-mb N] [--writers N]
// [--list-only] SOURCE FOLDER: the whole recovery without windows (--list-only lists the files and saves
// none, to measure the scan alone; --writers sets the threads writing files, 3 unless told;
// --reassembly-threads the threads assembling photos ahead of the scan, by default the
// processors free beside the scan's thread, at most 4, as in the recovery program). SOURCE is an image file or a block device; every file the engine finds is
// written into FOLDER (made when missing, as the program's save makes its own; never on SOURCE;
// --list-only needs none), a file-system file into the folders it was
// found in, below FOLDER; one tab-separated line per file goes to standard output (offset, size,
// type by its description, status, deleted or present (empty for a file found by its content,
// whose state no scan can know), file system, original path, name on the medium, path in
// FOLDER, note). The status is "completed"; "partial" when only part of the file is there (the
// note says why: its data is shorter than its entry says, its volume's geometry is a guess, or
// bytes that could not be read were written as zeros, listed as offset+length in the file);
// "failed" when no file could be created or written for it, the source holds none of it (it
// lies past the end of a cut image, the source went away first), or its entry leads to no data
// of its own (it names no cluster, or another entry's; the reason in the note);
// "skipped" for an entry naming data already saved for an entry before it (the path
// field is where that went); "cancelled" for a copy cut short by a stop. Progress and a summary
// go to standard error; the summary's "result" is the exit status. Ctrl-C (SIGINT), SIGTERM and
// SIGHUP cancel the scan and keep what is done. The exit status is the engine's result code
// (resConnectionLost when the source went away during the scan); when the engine succeeded,
// resIOError when a file failed, else resIncompleteIO when a file is partial, folder entries
// could not be read or a folder's chain breaks off. The read cache holds 128 MiB
// unless told otherwise, as the recovery program's does without its IOCacheMB setting: a cache
// as large as the source would spend its time having the system clear fresh pages.
// --help prints the usage and the options on standard output (status 0); a command line not
// understood prints what is wrong and the usage on standard error (status 2).
// With --work DIR (no FOLDER) it takes the recovery program's scan thread instead: see
// WorkRoad.h; with --program the recovery program's whole road: see ProgramRoad.h.
#include "devices/src/Device.h"
#include "devices/src/DeviceManager.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/src/Utils/StringUtils.h"
#include "recovery/kn_recover/CommandLine.h"
#include "recovery/kn_recover/ImagesOnlyFilter.h"
#include "recovery/kn_recover/MountWarning.h"
#include "recovery/kn_recover/ProgramRoad.h"
#include "recovery/kn_recover/RecoverHost.h"
#include "recovery/kn_recover/SaveFolder.h"
#include "recovery/kn_recover/ScanLosses.h"
#include "recovery/kn_recover/SourceText.h"
#include "recovery/kn_recover/WorkRoad.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/FolderOnDevice.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "recovery/src/KNApp/WorkVolumeCalls.h"
#include "recovery/src/Korvane.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> interrupted { false };

extern "C" void onInterrupt(int) { interrupted.store(true); }

// A closed terminal or a system shutting down stops the run as Ctrl-C does: what is done is
// kept, the rest cancelled, and the status says so.
void catchStopSignals(bool on)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, on ? onInterrupt : SIG_DFL);
}

constexpr const char* UsageText
    = "usage: kn_recover [--mode content|fs|undelete|extended] [--reassembly [--reassembly-threads N]] [--cache-mb N] [--writers N] [--list-only] SOURCE FOLDER\n"
      "       kn_recover --list-only [--mode ...] [--reassembly [--reassembly-threads N]] [--cache-mb N] SOURCE\n"
      "       kn_recover [--mode ...] [--reassembly] [--cache-mb N] --work DIR [--keep-work] SOURCE\n"
      "       kn_recover --program [--mode ...] [--retry-folder DIR] SOURCE FOLDER\n";

// Below the options: what each mode finds, what the lines say and what the statuses mean, for a
// user who reads no README.
constexpr const char* HelpFooter
    = "SOURCE is an image file or a disk or partition (lsblk lists them: /dev/sdb, /dev/sdb1); reading a\n"
      "disk needs root (sudo kn_recover ...). SOURCE is only read, never written; FOLDER must not lie on\n"
      "it, and is made when missing.\n"
      "\n"
      "Modes:\n"
      "  content   (the default) finds files by their content, block by block, whatever the file system\n"
      "            says: deleted files, formatted or damaged cards; files are named by offset and type\n"
      "  fs        reads the FAT12, FAT16, FAT32 and exFAT file systems: present and deleted files with\n"
      "            their names and folders (each volume's below \"Volume at byte N\" where SOURCE\n"
      "            holds more than one)\n"
      "  undelete  as fs, but only the deleted files\n"
      "  extended  as fs, and walks every block for lost volumes and folders (slower)\n"
      "\n"
      "One line per file on standard output, ten tab-separated columns:\n"
      "  1 offset on SOURCE   2 size   3 type   4 status   5 deleted or present (empty in content\n"
      "  mode)   6 file system   7 original folder   8 name on the medium   9 path in FOLDER (\"-\"\n"
      "  when nothing is saved for it)   10 note: why a file is partial, failed or skipped (\"-\"\n"
      "  when nothing to say)\n"
      "Status: completed; partial (saved, not whole: unreadable bytes as zeros, cut by the source's\n"
      "end, a broken chain); failed (not saved; the note says why); skipped (its data is saved for an\n"
      "entry before it); cancelled (cut short by a stop); listed (--list-only). Progress and a\n"
      "summary go to standard error. Ctrl-C, SIGTERM and SIGHUP stop the run and keep what is done.\n"
      "--work and --program print other columns (README).\n"
      "\n"
      "Exit status:\n"
      "  0  every file saved whole            11 incomplete: a file partial, folder entries lost,\n"
      "  2  command line not understood          or the source ends before its volume\n"
      "  3  stopped (Ctrl-C, SIGTERM, SIGHUP)  12 a file could not be saved\n"
      "  5  SOURCE or FOLDER refused to        15 SOURCE cannot be read (no file or disk: a folder,\n"
      "     this user (no rights, read-only)      a pipe, a character device; not ready), or\n"
      "  6  the source went away during the       --program without an X display\n"
      "     scan                              17 FOLDER lies on SOURCE\n"
      "  9  SOURCE does not exist             29 --program: the save folder is full;\n"
      "                                          --work: DIR's volume has less than the 1 GiB\n"
      "                                          free that the work files keep (nothing read)\n"
      "                                       30 FOLDER is no folder or cannot be made\n"
      "Another number is the engine's result code where it fails otherwise.\n";

// The exit status of a command line that is not understood, as command-line tools answer it.
constexpr int UsageStatus = 2;

int usageError(const std::string& why)
{
    std::fprintf(stderr, "kn_recover: %s\n%s", why.c_str(), UsageText);
    return UsageStatus;
}

// --help shows the three ways to call it above the options.
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override { return UsageText; }
};

int fail(ErrorCodes::EResult result, const std::string& what)
{
    std::fprintf(stderr, "kn_recover: %s (result %d)\n", what.c_str(), int(result));
    return result;
}

/// What a source that is no image file and no block device is, for the refusal; empty for one
/// that is either.
std::string notAFileOrDisk(const std::filesystem::file_status& status)
{
    switch (status.type()) {
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::directory: // refused in the system's words once opened
        return std::string();
    case std::filesystem::file_type::fifo:
        return "a pipe (FIFO)";
    case std::filesystem::file_type::character:
        return "a character device";
    case std::filesystem::file_type::socket:
        return "a socket";
    default:
        return "neither a file nor a disk";
    }
}

/// resOK when SOURCE is an image file or a block device that can be opened for reading, else
/// the failure in the system's words: the device list only says that a source is not ready.
/// A pipe or a character device is refused before it is opened: one without a writer would
/// block, /dev/zero never ends, and neither can be read twice. `empty` tells whether it holds
/// no bytes.
ErrorCodes::EResult checkReadable(const std::string& source, std::string& why, bool& empty)
{
    empty = false;
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(source, statusError);
    int error = statusError.value();
    if (!statusError) {
        if (const std::string what = notAFileOrDisk(status); !what.empty()) {
            why = source + ": " + what + ", not an image file or a disk";
            return ErrorCodes::resNotReady;
        }
        errno = 0;
        std::FILE* opened = std::fopen(source.c_str(), "rb");
        error = errno;
        if (opened) {
            // An image file or a device of no bytes (a loop device over an empty file, a card
            // reader without a card that still opens). Unbuffered, finding the end reads nothing:
            // a run refused after this has read nothing of the source.
            std::setvbuf(opened, nullptr, _IONBF, 0);
            empty = std::fseek(opened, 0, SEEK_END) == 0 && std::ftell(opened) == 0;
            std::fclose(opened);
            // A folder opens, but holds no blocks to read.
            if (status.type() != std::filesystem::file_type::directory)
                return ErrorCodes::resOK;
            error = EISDIR;
            empty = false;
        }
    }
    why = source + ": " + std::strerror(error);
    return error == EACCES || error == EPERM ? ErrorCodes::resAccessDenied
        : error == ENOENT                    ? ErrorCodes::resNotFound
                                             : ErrorCodes::resNotReady;
}

/// The folder, or where it is not there yet its nearest existing parent, which must take it.
std::filesystem::path nearestExisting(const std::string& folder)
{
    std::filesystem::path existing = folder;
    std::error_code ignored;
    while (!std::filesystem::exists(existing, ignored) && existing != "." && existing.has_relative_path())
        existing = existing.has_parent_path() ? existing.parent_path() : std::filesystem::path(".");
    return existing;
}

/// 0 when this user can make files in the folder (existing or not yet made), else the
/// refusal's status, said: a folder refused file by file would cost a whole scan first.
int checkWritable(const std::string& folder)
{
    const std::filesystem::path existing = nearestExisting(folder);
    if (!Files::isDirectory(existing.string()))
        return 0; // making it says why it cannot be
    const int error = SaveFolder::writeError(existing.string());
    if (error == 0)
        return 0;
    return fail(error == EACCES || error == EPERM || error == EROFS ? ErrorCodes::resAccessDenied
                                                                   : ErrorCodes::resDirectoryNotFound,
        (existing == folder ? "cannot write into " + folder : "cannot make the folder " + folder + " in " + existing.string())
            + ": " + std::strerror(error));
}

/// 0 when the work folder's volume has the free space that the work files keep in reserve, else
/// the refusal's status, said: the scan would otherwise find its first file with nowhere to put
/// it and end as a stop.
int checkWorkSpace(const std::string& folder)
{
    const uint64_t needed = KNApp::WorkDirectories::DefaultMinimumFreeSpace;
    const uint64_t free = KNApp::availableBytesOf(nearestExisting(folder).string());
    if (free >= needed)
        return 0;
    return fail(ErrorCodes::resOutOfSpace,
        Utils::sprintf("no work file can be made in %s: its volume has %" PRIu64 " bytes (%.1f MiB) free, and the "
                       "work files need %" PRIu64 " bytes (%" PRIu64 " MiB) free beside them",
            folder.c_str(), free, double(free) / double(1 << 20), needed, needed >> 20));
}

/// Makes the folder with its parents where it is not there yet, as the program's save makes its
/// own; 0 or the refusal's status, said.
int makeFolder(const std::string& folder)
{
    if (Files::isDirectory(folder))
        return 0;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        return 0;
    return fail(error == std::errc::permission_denied || error == std::errc::operation_not_permitted
                || error == std::errc::read_only_file_system
            ? ErrorCodes::resAccessDenied
            : ErrorCodes::resDirectoryNotFound,
        "cannot make the folder " + folder + ": " + error.message());
}

} // namespace

int main(int argc, char** argv)
{
    // Standard error is the user's: progress, the summary and plain messages. The engine's own
    // log (a photo that does not decode where reassembly tries a piece) is not for them.
    Log::setRootDispatcher(nullptr);
    std::string mode = "content";
    bool reassembly = false;
    uint32_t reassemblyThreads = KN::Korvane::AutomaticReassemblyThreads;
    uint32_t cacheMB = 128;
    // Writing into a memory file system costs more per byte than the scan itself: one thread
    // writing alone would set the pace.
    uint32_t writers = 3;
    bool listOnly = false;
    WorkRoadOptions work;
    ProgramRoadOptions program;
    std::string source, folderArgument;
    CLI::App app("", "kn_recover");
    app.formatter(std::make_shared<UsageFormatter>());
    app.footer(HelpFooter);
    // As before: a later value of an option given twice counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--mode", mode, "content (the default), fs, undelete or extended: see Modes below")
        ->check(CLI::IsMember({ "content", "fs", "undelete", "extended" }));
    CLI::Option* reassemblyFlag = app.add_flag("--reassembly", reassembly, "reassemble fragmented photos and videos");
    app.add_option("--reassembly-threads", reassemblyThreads, "threads assembling photos ahead of the scan (0 to 16)")
        ->check(countInRange(0, 16))
        ->needs(reassemblyFlag);
    app.add_option("--cache-mb", cacheMB, "the read cache in MiB (1 to 4095; 128)")
        ->check(countInRange(1, 4095));
    app.add_option("--writers", writers, "threads writing the files (1 to 16; 3)")
        ->check(countInRange(1, 16));
    app.add_flag("--list-only", listOnly, "list the files without saving them (FOLDER is not needed; not with --work or --program)");
    addWorkRoadOptions(app, work);
    addProgramRoadOptions(app, program);
    app.add_option("SOURCE", source, "an image file, or a disk or partition such as /dev/sdb")->required();
    app.add_option("FOLDER", folderArgument, "where the files go (made when missing; never on SOURCE)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    const bool workRoad = !work.WorkFolder.empty();
    if (workRoad && program.Program)
        return usageError("--work and --program are two roads: take one");
    if (workRoad && !folderArgument.empty())
        return usageError("--work takes no FOLDER");
    // Both roads write every file they find: a list would be a promise they do not keep.
    if (listOnly && (workRoad || program.Program))
        return usageError(std::string("--list-only writes nothing, ")
            + (workRoad ? "--work writes a work file of every file" : "--program saves every file") + ": take one");
    // A list writes nothing, so it needs no folder: one given is not looked at.
    const bool listing = listOnly;
    if (!workRoad && !listing && folderArgument.empty())
        return usageError("FOLDER is required");
    const std::string folder = workRoad ? work.WorkFolder : listing ? std::string() : folderArgument;
    std::error_code error;
    if (!folder.empty() && std::filesystem::exists(folder, error) && !Files::isDirectory(folder))
        return fail(ErrorCodes::resDirectoryNotFound, folder + " is no folder");
    std::string why;
    bool empty = false;
    if (const ErrorCodes::EResult readable = checkReadable(source, why, empty); readable != ErrorCodes::resOK)
        return fail(readable, "cannot read " + why);
    // Nothing to read is nothing lost: the same on every road and in every mode, and said.
    if (empty) {
        std::fprintf(stderr, "kn_recover: result 0: %s holds no bytes; there is nothing to recover\n", source.c_str());
        return 0;
    }
    if (!folder.empty()) {
        // The program's road asks, as the program does, when its save folder refuses a file
        // (--retry-folder answers): only the other roads refuse it at once.
        if (const int refused = program.Program ? 0 : checkWritable(folder); refused != 0)
            return refused;
        if (const int refused = workRoad ? checkWorkSpace(folder) : 0; refused != 0)
            return refused;
        // The source is never written: a folder not there yet answers for its nearest parent.
        if (!Files::isDirectory(folder) && KNApp::folderLiesOnDevice(folder, source))
            return fail(ErrorCodes::resInvalidParameter, folder + " lies on the device being scanned");
    }
    if (program.Program) {
        catchStopSignals(true);
        // FOLDER is made once the toolkit has started: a run refused for want of a display
        // leaves nothing behind.
        const int status = runProgramRoad(source, folder, mode, program, interrupted,
            [&folder] { return makeFolder(folder); });
        catchStopSignals(false);
        return status;
    }

    // The platform's device list: a block device SOURCE is read as the disk or volume it is,
    // through the device's own read-only reader.
    const bool blockSource = std::filesystem::is_block_file(source, error);
    ImagesOnlyFilter imagesOnly; // outlives the manager, which asks it
    const std::unique_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::create();
    if (!blockSource)
        manager->setFilter(&imagesOnly);
    KN::Korvane engine(manager.get());
    ErrorCodes::EResult result = engine.rescanDevices();
    if (result != ErrorCodes::resOK)
        return fail(result, "cannot list the devices");
    KN::DeviceRef* device = nullptr;
    if (blockSource)
        device = findHardware(engine, source);
    if (!device) {
        // An image file, or a block device the device list does not show: read as an image.
        result = engine.addVirtualDevice(source, 512, 0, 0);
        if (result != ErrorCodes::resOK)
            return fail(result, "cannot add " + source);
        result = engine.rescanDevices();
        if (result != ErrorCodes::resOK)
            return fail(result, "cannot list the devices");
        device = engine.getVirtualDevice(engine.getVirtualDeviceCount() - 1);
    }
    if (!device || !device->isReady())
        return fail(ErrorCodes::resNotReady, source + " cannot be read");
    // The path the user gave and what it is; the device list's own names mean nothing to them.
    const uint64_t deviceBytes = sourceBytes(source, *device);
    std::fprintf(stderr, "kn_recover: reading %s, %s of %" PRIu64 " bytes\n", source.c_str(),
        sourceKind(device, blockSource).c_str(), deviceBytes);
    // The source is never written: nothing of ours may land on it.
    const char* node = device->getUniquePath();
    if (!folder.empty()
        && (device->containsPath(folder.c_str()) || (node && KNApp::folderLiesOnDevice(folder, node))))
        return fail(ErrorCodes::resInvalidParameter, folder + " lies on the device being scanned");
    // Reading goes on as a mounted volume changes under it: files written meanwhile may be
    // found cut, or not at all.
    warnIfMounted(engine, *device, source);

    const bool fileSystems = mode != "content";
    (void)engine.setFileSystemScan(fileSystems ? 1 : 0);
    if (fileSystems) {
        // As the program's scan modes set them; "extended" walks every block for lost volumes.
        // "undelete" walks the data area as "fs" does: the deleted folders that no entry leads
        // to any more (their entry or their first cluster reused) are found only there.
        const bool extended = mode == "extended";
        (void)engine.setUndeleteOnly(mode == "undelete");
        (void)engine.setLayoutAnalysisMode(extended ? 2 : 1);
        (void)engine.setVolumeAnalysisMode(extended ? 2 : 1);
    } else {
        (void)engine.setOverlapping(true);
    }
    engine.setDefragmentation(reassembly);
    if (engine.setReassemblyThreadCount(reassemblyThreads) != ErrorCodes::resOK)
        return usageError("--reassembly-threads: refused by the engine");
    if (engine.setCacheMemoryLimit(cacheMB << 20) != ErrorCodes::resOK)
        return usageError("--cache-mb: refused by the engine");

    if (!folder.empty())
        if (const int refused = makeFolder(folder); refused != 0)
            return refused;
    if (workRoad) {
        catchStopSignals(true);
        const int status = runWorkRoad(engine, *device, deviceBytes, work, interrupted);
        catchStopSignals(false);
        return status;
    }

    // Only here: the program's roads above write with one thread, as the program does.
    (void)engine.setWriterThreadCount(writers);
    RecoverHost host(folder, interrupted, listOnly);
    host.setSourceBytes(deviceBytes, device->getBlockSize());
    if (!host.ready() && !folder.empty())
        return fail(ErrorCodes::resDirectoryNotFound, "cannot open " + folder);
    engine.setEventHandler(&host);
    catchStopSignals(true);
    const auto start = std::chrono::steady_clock::now();
    result = engine.scan(device);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.setEventHandler(nullptr);
    host.finish();

    const uint64_t readBytes = host.bytesRead();
    const ScanLosses losses(engine);
    const int status = losses.exitStatus(result, host.filesFailed(), host.filesPartial(), interrupted.load());
    // The summary names the exit status: a script and a reader see the same figure. The rate is
    // over what was read: a run stopped at a quarter read a quarter.
    std::fprintf(stderr,
        "kn_recover: result %d after %.3f s (%.1f MB/s over the bytes read): %" PRIu64 " files saved (%" PRIu64
        " bytes, %" PRIu64 " of them partial), %" PRIu64 " skipped, %" PRIu64 " cancelled, %" PRIu64
        " failed, %" PRIu64 " bad blocks, %" PRIu64 " bytes read from the source (%.2f times its size)\n",
        status, seconds, double(readBytes) / 1e6 / std::max(seconds, 1e-9), host.filesCompleted(),
        host.bytesWritten(), host.filesPartial(), host.filesSkipped(), host.filesCancelled(),
        host.filesFailed(), host.badBlocks(), readBytes,
        double(readBytes) / double(std::max<uint64_t>(deviceBytes, 1)));
    losses.print(device->getBlockSize(), host.filesPartial(), host.filesFailed());
    if (result == ErrorCodes::resConnectionLost)
        std::fprintf(stderr,
            "kn_recover: the source went away during the scan (removed, disconnected, or no longer "
            "answering): "
            "the scan ended there; the %" PRIu64 " files saved before stay\n",
            host.filesCompleted());
    return status;
}
