/*
 * Lists optical drives, or regular files standing in for them, and queries, ejects, loads and
 * writes them through the broker. A scan comes first: it rebuilds the table of known addresses,
 * and the other operations refuse an address that is not in it. Short operations borrow a drive
 * inside a broker callback, while a write marks the drive as held, grabs it, polls the library
 * until it is idle and then gives it back. The table has its own mutex; which drives are held by a
 * write is kept in the process-wide broker, so separate instances see each other's writes.
 */
#include "discrec/linux/src/LibburnDrives.h"

#include "discrec/linux/src/ImageImpl.h"
#include "discrec/linux/src/LibburnBroker.h"
#include "discrec/src/DiscRec/FileSystemSignature.h"
#include "discrec/src/DiscRec/Image.h"
#include "discrec/src/DiscRec/RecordingEventHandler.h"
#include "discrec/src/DiscRec/RecordingState.h"
#include "foundation/src/Log/LogMacros.h"

#include <libburn/libburn.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace DiscRec;
using namespace DiscRec::Linux;

namespace {

namespace fs = std::filesystem;

// Put before a file's path to form its address; known() also uses it to tell files from device
// nodes.
constexpr std::string_view StdioPrefix = "stdio:";
// Bytes per data sector, used for image sizes and read offsets alike. Being off_t, it keeps
// products such as 256 * SectorSize in the offset type that burn_read_data takes.
constexpr off_t SectorSize = 2048;

// Gives the first line without its newline. A file that cannot be opened gives an empty string,
// which callers treat as a value that does not match.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The text may fill its field without a terminating zero, so the length bounds the search for one.
// Padding is then cut from the end only: "AB C    " becomes "AB C", and a field of blanks becomes
// empty.
std::string trimmed(const char* text, size_t length)
{
    std::string value(text, strnlen(text, length));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    return value;
}

// mountinfo writes blanks, tabs, newlines and '\' in paths as three octal digits after '\'.
std::string unescapeMountPath(const std::string& text)
{
    std::string path;
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 3 < text.size()) {
            const std::string digits = text.substr(index + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // "My\040Disc" gives octal 40, which is 32, a blank. The three digits are skipped
                // here and the backslash by the loop's own step. Decoded text is not read again,
                // so "\134040" ends as a backslash followed by 040, not as a blank.
                path += char(std::stoi(digits, nullptr, 8));
                index += 3;
                continue;
            }
        }
        path += text[index];
    }
    return path;
}

// Reduces the library's many drive states to the few that a progress handler is told about; states
// not named here count as Validating.
ERecordingState recordingStateOf(burn::burn_drive_status status)
{
    switch (status) {
    case burn::BURN_DRIVE_SPAWNING:
    case burn::BURN_DRIVE_GRABBING:
        return Initializing;
    case burn::BURN_DRIVE_FORMATTING:
    case burn::BURN_DRIVE_ERASING:
        return Formatting;
    case burn::BURN_DRIVE_WRITING:
    case burn::BURN_DRIVE_WRITING_LEADIN:
    case burn::BURN_DRIVE_WRITING_PREGAP:
    case burn::BURN_DRIVE_WRITING_SYNC:
        return Writing;
    case burn::BURN_DRIVE_CLOSING_TRACK:
    case burn::BURN_DRIVE_CLOSING_SESSION:
    case burn::BURN_DRIVE_WRITING_LEADOUT:
        return Finalizing;
    // The polling loop in write() stops at idle before it maps the state, so its Completed report
    // is sent separately, after the result has been checked.
    case burn::BURN_DRIVE_IDLE:
        return Completed;
    default:
        return Validating;
    }
}

} // namespace

bool DiscRec::recordingSupported() { return LibburnBroker::instance().available(); }

// Each call gives a new object whose table of known addresses is empty, so its scan() must run
// before any drive can be queried or written.
std::shared_ptr<Drives> DiscRec::machineDrives()
{
    return std::make_shared<LibburnDrives>("/sys", "/dev", "/proc/self/mountinfo");
}

std::shared_ptr<Drives> DiscRec::stdioDrives(const std::vector<StdioDrive>& files)
{
    return std::make_shared<LibburnDrives>(files);
}

LibburnDrives::LibburnDrives(std::string sysRoot, std::string devRoot, std::string mountInfo)
    : FSysRoot(std::move(sysRoot))
    , FDevRoot(std::move(devRoot))
    , FMountInfo(std::move(mountInfo))
{
}

// FFiles makes scan() take its addresses from this list; sysfs and mountinfo are then not read.
LibburnDrives::LibburnDrives(const std::vector<StdioDrive>& files)
    : FFiles(true)
    , FStdio(files)
{
}

std::vector<std::string> LibburnDrives::opticalDrivePaths(
    const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<std::string> paths;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty range instead of an
    // exception, and so an empty list of drives.
    for (const auto& entry : fs::directory_iterator(sysRoot + "/class/block", error)) {
        const std::string folder = entry.path().string();
        if (fs::exists(folder + "/partition") || readText(folder + "/device/type") != "5")
            continue;
        unsigned major = 0;
        unsigned minor = 0;
        // Both numbers must parse: "11:0" gives major 11 and minor 0, while an empty or missing
        // file gives none and the entry is skipped.
        if (std::sscanf(readText(folder + "/dev").c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        // The node must be the block device sysfs describes, not whatever has that name.
        const std::string node = devRoot + "/" + entry.path().filename().string();
        struct stat status { };
        // lstat does not follow links, so a symbolic link with the drive's name is refused even
        // when it leads to the right device.
        if (::lstat(node.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)
            || ::major(status.st_rdev) != major || ::minor(status.st_rdev) != minor)
            continue;
        paths.push_back(node);
    }
    // Directory order is unspecified; sorting keeps the drives in the same order from one scan to
    // the next.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> LibburnDrives::mountPointsOf(
    const std::string& mountInfo, uint32_t major, uint32_t minor)
{
    std::vector<std::string> points;
    std::istringstream lines(mountInfo);
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point;
        // The third field is the device number and the fifth the mount point: "36 25 11:0 /
        // /media/cd" gives "/media/cd" for 11 and 0. Splitting at blanks works because blanks
        // inside paths are still escaped here, so unescaping has to come afterwards. A device
        // mounted in several places gives several points.
        if (fields >> id >> parent >> number >> root >> point && number == device)
            points.push_back(unescapeMountPath(point));
    }
    return points;
}

bool LibburnDrives::isUsableFile(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    struct stat status { };
    // An existing path is decided here by its own type, without following a link. Only a path that
    // does not exist goes on to the folder check; other errors, such as denied access, refuse it.
    if (::lstat(path.c_str(), &status) == 0)
        return S_ISREG(status.st_mode);
    if (errno != ENOENT)
        return false;
    const std::string folder = fs::path(path).parent_path().string();
    // Here stat follows links, so the folder itself may be reached through one.
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Gate for every operation that takes an address. The capacity is copied out under the lock, and
// the file is checked after the lock is released. That check is repeated on each call because the
// path may have become a link or a folder since the scan.
bool LibburnDrives::known(const std::string& address, uint64_t& capacity)
{
    {
        const std::lock_guard lock(FKnownLock);
        const auto found = FKnown.find(address);
        if (found == FKnown.end())
            return false;
        capacity = found->second;
    }
    if (address.starts_with(StdioPrefix) && !isUsableFile(address.substr(StdioPrefix.size()))) {
        LOG_WARNING(this) << "refusing " << address << ": not a plain file any more";
        return false;
    }
    return true;
}

std::vector<DriveIdentity> LibburnDrives::scan()
{
    std::vector<std::pair<std::string, uint64_t>> addresses;
    if (FFiles) {
        for (const StdioDrive& file : FStdio) {
            if (!isUsableFile(file.FPath)) {
                LOG_WARNING(this) << "not using " << file.FPath << " as a drive: not a plain file";
                continue;
            }
            addresses.emplace_back(std::string(StdioPrefix) + file.FPath, file.FCapacityBytes);
        }
    } else {
        for (const std::string& path : opticalDrivePaths(FSysRoot, FDevRoot))
            addresses.emplace_back(path, 0);
    }
    {
        // The table is replaced as a whole before any drive is opened, so an address that has
        // disappeared since the previous scan is refused from now on.
        const std::lock_guard lock(FKnownLock);
        FKnown.clear();
        for (const auto& [address, capacity] : addresses)
            FKnown[address] = capacity;
    }

    std::string mountInfo;
    if (!FFiles) {
        std::ifstream in(FMountInfo);
        mountInfo.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<DriveIdentity> drives;
    LibburnBroker& broker = LibburnBroker::instance();
    for (const auto& [address, capacity] : addresses) {
        DriveIdentity identity;
        identity.FAddress = address;
        if (!FFiles) {
            struct stat status { };
            // The node's device number is what ties it to its mountinfo lines. If stat fails, the
            // drive is still listed, without mount points from this step.
            if (::stat(address.c_str(), &status) == 0)
                identity.FVolumePathNames
                    = mountPointsOf(mountInfo, ::major(status.st_rdev), ::minor(status.st_rdev));
            identity.FVolumeName = fs::path(address).filename().string();
        } else {
            identity.FVolumeName = fs::path(address.substr(StdioPrefix.size())).filename().string();
        }
        MediaStatus held;
        if (broker.heldByWrite(address, held)) {
            // Not opened while a write holds it: it is what it was when last read.
            if (!broker.lastIdentity(address, identity)) {
                // No identity was remembered, so the profile stored when the write began is all
                // that can be told.
                identity.FOpened = true;
                identity.FProfiles = { held.FProfile };
            }
            drives.push_back(identity);
            continue;
        }
        // Neither loads nor ejects, so a scan does not move the tray. If the grab fails, the
        // callback does not run and the drive is listed with only its address, name and mount
        // points.
        broker.withDrive(address, false, false, [&](burn::burn_drive_info& info) {
            identity.FOpened = true;
            identity.FVendorID = trimmed(info.vendor, sizeof info.vendor);
            identity.FProductID = trimmed(info.product, sizeof info.product);
            identity.FProductRevision = trimmed(info.revision, sizeof info.revision);
            int count = 0;
            int profiles[64] = {};
            char current[64] = {};
            burn::burn_drive_get_all_profiles(info.drive, &count, profiles, current);
            // The second bound keeps the index inside the 64-entry array whatever count is
            // reported.
            for (int index = 0; index < count && index < 64; ++index)
                identity.FProfiles.push_back(profiles[index]);
            // A file standing in for a drive lists no profiles but its current one.
            int profile = 0;
            char name[80] = {};
            if (identity.FProfiles.empty() && burn::burn_disc_get_profile(info.drive, &profile, name) == 1
                && profile != 0)
                identity.FProfiles.push_back(profile);
        });
        // Only a successful read is remembered, so a failed grab does not replace what an earlier
        // scan learned.
        if (identity.FOpened)
            broker.rememberIdentity(identity);
        drives.push_back(identity);
    }
    return drives;
}

// An unknown address or a failed grab returns the status as constructed; FQueried is set only once
// the drive has been grabbed, and write() relies on it.
MediaStatus LibburnDrives::queryMedia(const std::string& address)
{
    MediaStatus status;
    uint64_t capacity = 0;
    if (!known(address, capacity))
        return status;
    LibburnBroker& broker = LibburnBroker::instance();
    // A drive being written is not disturbed: it answers what it was when the write began.
    if (broker.heldByWrite(address, status))
        return status;
    broker.withDrive(address, false, false, [&](burn::burn_drive_info& info) {
        burn::burn_drive* drive = info.drive;
        status.FQueried = true;
        // The cast carries the number over unchanged, so the values of EDiscStatus must match the
        // library's disc status values.
        status.FStatus = EDiscStatus(burn::burn_disc_get_status(drive));
        int profile = 0;
        char name[80] = {};
        if (burn::burn_disc_get_profile(drive, &profile, name) == 1)
            status.FProfile = profile;
        const off_t available = burn::burn_disc_available_space(drive, nullptr);
        // A negative or zero answer becomes 0 before the conversion to unsigned, where a negative
        // one would turn into a huge size. A file's cap then only lowers the value: 900 MB
        // available under a cap of 700 MB gives 700 MB.
        status.FAvailableBytes = available > 0 ? uint64_t(available) : 0;
        if (capacity != 0)
            status.FAvailableBytes = std::min(status.FAvailableBytes, capacity);
        if (status.FStatus == dsBlank) {
            // Overwritable media count as blank whatever they hold; look for a file system.
            std::vector<uint8_t> sector16(SectorSize);
            // The two reads start at bytes 32768 and 524288. A failed or short read empties its
            // buffer, so that zeros or part of a sector are not taken for the medium's content.
            std::vector<uint8_t> sector256(SectorSize);
            off_t count = 0;
            // bit 1: a sector beyond the written part is no error worth a message.
            if (burn::burn_read_data(
                    drive, 16 * SectorSize, reinterpret_cast<char*>(sector16.data()), SectorSize, &count, 2)
                    != 1
                || count != SectorSize)
                sector16.clear();
            count = 0;
            if (burn::burn_read_data(
                    drive, 256 * SectorSize, reinterpret_cast<char*>(sector256.data()), SectorSize, &count, 2)
                    != 1
                || count != SectorSize)
                sector256.clear();
            status.FHoldsFileSystem = holdsFileSystem(sector16, sector256);
        }
    });
    return status;
}

ErrorCodes::EResult LibburnDrives::eject(const std::string& address)
{
    uint64_t capacity = 0;
    MediaStatus held;
    if (!known(address, capacity) || LibburnBroker::instance().heldByWrite(address, held))
        return ErrorCodes::resUnhandledOSError;
    // The callback has nothing to do: the broker ejects when it releases the drive. An unknown
    // address, a drive held by a write and a failed grab all give the same error.
    return LibburnBroker::instance().withDrive(address, false, true, [](burn::burn_drive_info&) {})
        ? ErrorCodes::resOK
        : ErrorCodes::resUnhandledOSError;
}

ErrorCodes::EResult LibburnDrives::closeTray(const std::string& address)
{
    uint64_t capacity = 0;
    MediaStatus held;
    if (!known(address, capacity) || LibburnBroker::instance().heldByWrite(address, held))
        return ErrorCodes::resUnhandledOSError;
    // The counterpart of eject(): the broker closes the tray before it grabs the drive, and leaves
    // it closed on release.
    return LibburnBroker::instance().withDrive(address, true, false, [](burn::burn_drive_info&) {})
        ? ErrorCodes::resOK
        : ErrorCodes::resUnhandledOSError;
}

// Blocks the caller until the disc is finished or has failed. Once beginWrite has succeeded, each
// return path below must reach endWrite, or the drive would stay marked as held for the whole
// process.
ErrorCodes::EResult LibburnDrives::write(
    const std::string& address, Image& image, RecordingEventHandler* handler)
{
    uint64_t capacity = 0;
    if (!known(address, capacity))
        return ErrorCodes::resUnhandledOSError;
    const MediaStatus before = queryMedia(address);
    // Widened before multiplying: 2097152 blocks of 2048 bytes are exactly 4 GiB, which would wrap
    // to 0 in 32 bits.
    const uint64_t bytes = uint64_t(image.getTotalBlocks()) * SectorSize;
    if (!before.FQueried || bytes > before.FAvailableBytes) {
        LOG_ERROR(this) << "Write: the image has " << bytes << " bytes, the medium "
                        << before.FAvailableBytes;
        return ErrorCodes::resUnhandledOSError;
    }
    LibburnBroker& broker = LibburnBroker::instance();
    // Marked before it is grabbed, so that scans and queries leave the drive alone and answer with
    // `before`. If another write holds the drive, queryMedia above returned a stored status, so it
    // is this call that detects the conflict.
    if (!broker.beginWrite(address, before)) {
        LOG_ERROR(this) << "Write: " << address << " is being written already";
        return ErrorCodes::resUnhandledOSError;
    }
    void* infos = nullptr;
    burn::burn_drive* drive = broker.grabForWrite(address, infos);
    if (!drive) {
        LOG_ERROR(this) << "Write: " << address << " could not be grabbed";
        broker.endWrite(address);
        return ErrorCodes::resUnhandledOSError;
    }

    burn::burn_disc* disc = nullptr;
    burn::burn_write_opts* options = nullptr;
    bool started = false;
    // Builds the disc, its one session and its one track, then starts the write, all under one
    // hold of the library lock. An early return leaves `started` false, which skips the polling
    // but not the cleanup.
    broker.locked([&] {
        disc = burn::burn_disc_create();
        burn::burn_session* session = burn::burn_session_create();
        burn::burn_disc_add_session(disc, session, BURN_POS_END);
        burn::burn_track* track = burn::burn_track_create();
        // No offset and no tail in the sectors; the 1 asks for the last sector to be padded if the
        // source ends inside it.
        burn::burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
        const bool sourceSet
            = burn::burn_track_set_source(track, reinterpret_cast<burn::burn_source*>(image.impl().source()))
            == burn::BURN_SOURCE_OK;
        burn::burn_session_add_track(session, track, BURN_POS_END);
        // The disc and the session hold their own references now.
        burn::burn_track_free(track);
        burn::burn_session_free(session);
        if (!sourceSet) {
            LOG_ERROR(this) << "Write: the image stream was refused";
            return;
        }
        options = burn::burn_write_opts_new(drive);
        burn::burn_write_opts_set_perform_opc(options, 0);
        // One closed session: the medium cannot be appended to afterwards.
        burn::burn_write_opts_set_multi(options, 0);
        burn::burn_write_opts_set_underrun_proof(options, 1);
        char reasons[BURN_REASONS_LEN] = {};
        // Picks a write type that suits both medium and disc and stores it in the options, so it
        // must follow the other settings. If none fits, the reasons text says why.
        if (burn::burn_write_opts_auto_write_type(options, disc, reasons, 0) == burn::BURN_WRITE_NONE) {
            LOG_ERROR(this) << "Write: no write type fits: " << reasons;
            return;
        }
        burn::burn_disc_write(options, disc);
        started = true;
    });

    bool wroteWell = false;
    if (started) {
        // The library writes on a thread of its own and reports no events: its state is polled.
        RecordingState last { Validating, -1 };
        for (;;) {
            burn::burn_progress progress {};
            burn::burn_drive_status status = burn::BURN_DRIVE_IDLE;
            // The lock is held only for this reading, not during the handler call or the sleep, so
            // other callers can use the library while the disc is being written.
            broker.locked([&] { status = burn::burn_drive_get_status(drive, &progress); });
            if (status == burn::BURN_DRIVE_IDLE)
                break;
            RecordingState report;
            report.state = recordingStateOf(status);
            // 150 of 600 sectors gives 0.25. While the total is still 0, the progress is 0, which
            // also avoids a division by zero.
            report.progress
                = progress.sectors > 0 ? float(double(progress.sector) / double(progress.sectors)) : 0.0f;
            // Only changes are reported. The starting value of -1 differs from any real progress,
            // so the first reading is reported too.
            if (handler && (report.state != last.state || report.progress != last.progress)) {
                LOG_DEBUG(this) << "Update: " << report;
                handler->progress(report);
            }
            last = report;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Idle says only that the drive has stopped, not that it succeeded, so the outcome is
        // asked for separately, while the drive is still grabbed.
        broker.locked([&] { wroteWell = burn::burn_drive_wrote_well(drive) == 1; });
        // A file that could not be read while the image was produced went onto the disc as
        // zeros: such a disc is no copy of the saved files.
        for (const std::string& path : image.impl().changedSources()) {
            LOG_ERROR(this) << "Write: " << path << " changed or went away while the disc was written";
            wroteWell = false;
        }
        // Sent only after both checks, so a handler does not see Completed for a failed write;
        // failure is told by the return value.
        if (wroteWell && handler)
            handler->progress(RecordingState { Completed, 1.0f });
    }
    // Runs after the polling loop, when the library's thread no longer needs these objects. The
    // options are null if the image stream was refused, while the disc was created in every case.
    broker.locked([&] {
        if (options)
            burn::burn_write_opts_free(options);
        burn::burn_disc_free(disc);
    });
    // Released before the mark is removed: in the other order, a scan could find the drive
    // unmarked and try to grab it while this write still has it.
    broker.releaseForWrite(infos);
    broker.endWrite(address);
    if (!wroteWell)
        LOG_ERROR(this) << "Write: " << address << " was not written well";
    return wroteWell ? ErrorCodes::resOK : ErrorCodes::resUnhandledOSError;
}
