/*
 * Opens block devices for reading or writing after checking that the node still stands for the
 * device recorded earlier. The record comes from identify; open compares it with sysfs by the
 * node's number before opening and with the open handle afterwards, so a node exchanged in between
 * is noticed. A write must first pass conflicts, which adds the volumes held here to what
 * DeviceUsage finds on the machine. Each handle given out is entered in FClaims, and those claims
 * decide whether a later write open asks for O_EXCL, so callers have to give handles back through
 * close.
 */
#include "tsl/linux/src/DeviceAccessImpl.h"

#include "tsl/linux/src/BlockTopology.h"
#include "tsl/linux/src/DeviceUsage.h"
#include "tsl/linux/src/IdentityReader.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Linux;

namespace {

// Gives the "major:minor" spelling by which devices are compared as text throughout: major 8,
// minor 1 becomes "8:1".
std::string numberText(dev_t device)
{
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// "Permission denied (5)": the system's text and the Windows code the error maps to.
std::string errorText(int error)
{
    return Utils::systemErrorDescription(int32_t(ErrorCodes::Linux::fromErrno(error)));
}

std::string joined(const std::vector<std::string>& list)
{
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

} // namespace

std::unique_ptr<DeviceAccess> DeviceAccess::create() { return std::make_unique<DeviceAccessImpl>(); }

// What the user can do about a refused write, by what is in the way: the guard itself never
// unmounts or turns swap off.
std::string DeviceAccess::adviceFor(const std::vector<std::string>& findings, const std::vector<std::string>& mountPoints)
{
    // Findings are recognised by fragments of their wording, which comes from
    // DeviceUsage::conflictsOf and from conflicts below. Rewording a finding there without
    // changing the fragment here loses its advice without any error.
    const auto any = [&findings](const char* words) {
        for (const auto& finding : findings)
            if (finding.find(words) != std::string::npos)
                return true;
        return false;
    };
    std::string advice;
    const auto add = [&advice](const std::string& text) { advice += (advice.empty() ? "" : " ") + text; };
    if (any(" the disk behind "))
        add("The running system uses this disk; it cannot be written while the system runs from it.");
    if (!mountPoints.empty()) {
        // Mount points /mnt/a and /mnt/b give: umount '/mnt/a' '/mnt/b'.
        std::string command = "umount";
        for (const auto& point : mountPoints)
            command += " '" + point + "'";
        add("Unmount it (" + command + ") and try again.");
    }
    if (any(" is active swap"))
        add("Turn its swap off (swapoff) and try again.");
    // With mount points in the way, unmounting comes first; a holder still there afterwards gets
    // this advice at the next try.
    if (any(" is held by ") && mountPoints.empty())
        add("Stop what holds it (the mapping or array) and try again.");
    if (any(" is open for writing here"))
        add("Let the operation that writes its volume end first.");
    return advice;
}

DeviceAccessImpl::DeviceAccessImpl(Devices::Linux::SystemRoots roots)
    : FRoots(std::move(roots))
{
}

// Closes the handles that were not given back through close, so no handle may be used after this
// object is gone.
DeviceAccessImpl::~DeviceAccessImpl()
{
    for (const auto& [handle, claim] : FClaims)
        Utils::Linux::closeHandle(handle);
}

ErrorCodes::EResult DeviceAccessImpl::resultOfOpenError(int error)
{
    switch (error) {
    case EBUSY:
        return ErrorCodes::resLockFailed;
    case EROFS:
        return ErrorCodes::resReadOnly;
    // open passes O_NOFOLLOW, so a link put in the node's place after the lstat ends here, with
    // the same result as a device that changed.
    case ELOOP:
        return ErrorCodes::resNotReady;
    default:
        return ErrorCodes::fromWin32Error(ErrorCodes::Linux::fromErrno(error));
    }
}

bool DeviceAccessImpl::validPath(const std::string& path) const
{
    // A node directly or in a folder below the device folder, spelled without detours: what
    // is checked is then what is opened.
    const std::string prefix = FRoots.Dev + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 || path.back() == '/')
        return false;
    size_t start = prefix.size();
    // For "/dev/mapper/x" start goes 5, 12, 14 and the components are "mapper" and "x"; 14 is past
    // the size of 13 and ends the loop. A doubled slash shows up as an empty component.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    // Without the cast, bytes above 127 in UTF-8 names would be negative where char is signed, and
    // be refused as control characters.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

ErrorCodes::EResult DeviceAccessImpl::identify(const std::string& path, DeviceIdentity& identity) const
{
    struct stat status { };
    // lstat does not follow links, so a link to a device node is refused as well; the caller has
    // to resolve it first.
    if (!validPath(path) || ::lstat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        LOG_WARNING(this) << "Not a device node: " << path;
        return ErrorCodes::resInvalidParameter;
    }
    // st_rdev is the device the node stands for; st_dev would be the file system the node lies in.
    return identifyNumber(numberText(status.st_rdev), identity);
}

ErrorCodes::EResult DeviceAccessImpl::identifyNumber(
    const std::string& deviceNumber, DeviceIdentity& identity) const
{
    std::string reason;
    if (!IdentityReader(FRoots).read(deviceNumber, identity, reason)) {
        LOG_WARNING(this) << "Cannot identify " << deviceNumber << ": " << reason;
        return ErrorCodes::resNotReady;
    }
    return ErrorCodes::resOK;
}

std::string DeviceAccessImpl::diskNumberOf(const std::string& deviceNumber) const
{
    const BlockTopology topology(FRoots);
    const std::string folder = topology.folderOf(deviceNumber);
    // A partition 8:1 of disk 8:0 gives "8:0". A number sysfs does not know stands for itself and
    // is then treated like a whole disk in the claims.
    return folder.empty() ? deviceNumber : BlockTopology::numberOf(BlockTopology::diskOf(folder));
}

// The caller must hold FMutex. With disk 8:0 claimed, its partition 8:1 is covered; with 8:1
// claimed, neither 8:2 nor the disk 8:0 is. Handles opened without O_EXCL cover nothing.
bool DeviceAccessImpl::claimedByUs(const std::string& deviceNumber, const std::string& diskNumber) const
{
    for (const auto& [handle, claim] : FClaims)
        if (claim.Exclusive
            && (claim.DeviceNumber == deviceNumber
                || (claim.DeviceNumber == claim.DiskNumber && claim.DiskNumber == diskNumber)))
            return true;
    return false;
}

std::vector<std::string> DeviceAccessImpl::conflicts(
    const DeviceIdentity& identity, std::vector<std::string>& mountPoints) const
{
    const std::string number = identity.deviceNumber();
    std::vector<std::string> findings = DeviceUsage(FRoots).conflictsOf(number, mountPoints);
    const std::string disk = diskNumberOf(number);
    // Locked after the usage and topology lookups, so other threads do not wait for those; from
    // here on FClaims is read.
    std::lock_guard lock(FMutex);
    // Applies to whole disks not yet claimed here: with 8:1 open for writing, a request for 8:0
    // gets this finding. Under an existing claim of the disk its volumes may be open too, and that
    // is no conflict.
    if (number == disk && !claimedByUs(number, disk))
        for (const auto& [handle, claim] : FClaims)
            if (claim.Exclusive && claim.DiskNumber == disk && claim.DeviceNumber != disk) {
                findings.push_back("its volume " + claim.DeviceNumber + " is open for writing here");
                break;
            }
    return findings;
}

// Finds the disk by the partition's recorded number without comparing the rest of the identity, so
// the result is a path still to be identified. Partition 8:1 of sda gives the node "sda" below the
// device folder; anything that is no partition gives an empty text.
std::string DeviceAccessImpl::diskNodeOf(const DeviceIdentity& partition) const
{
    if (!partition.recorded() || !partition.FPartition)
        return {};
    const std::string folder = BlockTopology(FRoots).folderOf(partition.deviceNumber());
    // The number may belong to something else by now, so sysfs must call it a partition too, not
    // just the record.
    if (folder.empty() || !BlockTopology::isPartition(folder))
        return {};
    const std::string name = BlockTopology::nameOf(BlockTopology::diskOf(folder));
    return name.empty() ? std::string() : FRoots.Dev + "/" + name;
}

DeviceAccess::Outcome DeviceAccessImpl::refuse(
    ErrorCodes::EResult result, const std::string& path, std::string message, const std::string& detail) const
{
    // Logged before the message is moved into the outcome, which leaves it unspecified.
    LOG_WARNING(this) << "Cannot open " << path << ": " << message << detail;
    Outcome outcome;
    outcome.Result = result;
    outcome.Message = std::move(message);
    return outcome;
}

// Asks the open handle and not the path, so the device checked is the one that will be read or
// written, whatever happens to the node later. What was found stays in found for the caller's log
// text, even on a mismatch.
std::string DeviceAccessImpl::mismatchOf(
    int handle, const DeviceIdentity& recorded, DeviceIdentity& found) const
{
    struct stat status { };
    if (::fstat(handle, &status) != 0 || !S_ISBLK(status.st_mode))
        return "the node opened is no block device";
    std::string reason;
    if (!IdentityReader(FRoots).read(numberText(status.st_rdev), found, reason))
        return reason;
    if (found != recorded)
        return "it is another device now";
    // The node itself must agree with what sysfs says of it.
    uint64_t bytes = 0;
    int blockSize = 0;
    // Both sides are bytes. If the ioctl fails, bytes is still 0 and the text says so.
    if (::ioctl(handle, BLKGETSIZE64, &bytes) != 0 || bytes != recorded.FSize)
        return "its size is not " + std::to_string(recorded.FSize) + " bytes but " + std::to_string(bytes);
    if (::ioctl(handle, BLKSSZGET, &blockSize) != 0 || uint32_t(blockSize) != recorded.FLogicalBlockSize)
        return "its block size is " + std::to_string(blockSize);
    if (recorded.FLoop) {
        loop_info64 info {};
        if (::ioctl(handle, LOOP_GET_STATUS64, &info) != 0)
            return "it is no loop device any more";
        const dev_t backing = dev_t(info.lo_device);
        // A loop device can get another file while its number and even its size stay the same, so
        // the file, offset and limit are asked of the handle. The kernel's device number is taken
        // apart and rebuilt to compare it in makedev's form.
        if (makedev(major(backing), minor(backing)) != dev_t(recorded.FLoopBackingDevice)
            || info.lo_inode != recorded.FLoopBackingInode || info.lo_offset != recorded.FLoopOffset
            || info.lo_sizelimit != recorded.FLoopSizeLimit)
            return "its loop reads another file or window now";
    }
    return {};
}

DeviceAccess::Outcome DeviceAccessImpl::open(
    const std::string& path, const DeviceIdentity& recorded, bool write)
{
    if (!recorded.recorded())
        return refuse(ErrorCodes::resNotReady, path, "no identity was recorded for it");
    if (!validPath(path))
        return refuse(ErrorCodes::resNotReady, path, "it is no node below " + FRoots.Dev);
    // Usage is looked up by the recorded number. The checks below refuse a node with another
    // number, so the findings apply to the device that gets opened. Reading skips this step: a
    // mounted device can be read.
    if (write) {
        Outcome outcome;
        const auto findings = conflicts(recorded, outcome.MountPoints);
        if (!findings.empty()) {
            outcome.Result = ErrorCodes::resLockFailed;
            outcome.Message = "in use: " + joined(findings);
            outcome.Advice = adviceFor(findings, outcome.MountPoints);
            LOG_WARNING(this) << "Refused to write " << path << ": " << outcome.Message;
            return outcome;
        }
    }
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        // Kept at once, since the calls that build the text and write the log may change errno.
        const int error = errno;
        if (error == ENOENT)
            return refuse(ErrorCodes::resNotReady, path, RemovedMessage, ": lstat: " + errorText(error));
        return refuse(resultOfOpenError(error), path, "lstat: " + errorText(error));
    }
    if (!S_ISBLK(status.st_mode))
        return refuse(ErrorCodes::resNotReady, path, "it is no device node");
    const std::string number = numberText(status.st_rdev);
    {
        DeviceIdentity found;
        std::string reason;
        // A failed read leaves its reason set, which refuses the open further down. If sysfs no
        // longer knows the number, found is empty with size 0, and the next check reports the
        // device as removed.
        const bool known = IdentityReader(FRoots).read(number, found, reason);
        // The node outlives its device (a detached loop device, a card reader without its
        // card): nothing of any size stands behind it now.
        if (number == recorded.deviceNumber() && recorded.FSize != 0 && found.FSize == 0)
            return refuse(ErrorCodes::resNotReady, path, RemovedMessage,
                "; recorded " + recorded.describe() + "; found " + found.describe());
        // Another number outweighs whatever the read reported: recorded 8:16 and now 8:32 gives
        // "it is device 8:32 now".
        if (number != recorded.deviceNumber())
            reason = "it is device " + number + " now";
        else if (known && found != recorded)
            reason = "it is another device now";
        if (!reason.empty()) {
            return refuse(ErrorCodes::resNotReady, path, "changed since it was chosen: " + reason,
                "; recorded " + recorded.describe() + "; found " + found.describe());
        }
    }
    const std::string disk = diskNumberOf(number);
    bool exclusive = false;
    {
        std::lock_guard lock(FMutex);
        // A second O_EXCL open fails with EBUSY even within this process. So the flag is left out
        // when the disk is claimed here, and also when the same volume is already open for
        // writing.
        exclusive = write && !claimedByUs(number, disk);
    }
    // No O_DSYNC: every write is followed by its own flush (OperationIO::doWrite), and a block
    // device opened with it flushes twice per write (the emulated FUA and the sync after it).
    const int flags
        = (write ? O_RDWR : O_RDONLY) | (exclusive ? O_EXCL : 0) | O_DIRECT | O_CLOEXEC | O_NOFOLLOW;
    // O_DIRECT obliges users of the handle to aligned buffers, offsets and lengths, as a rule
    // multiples of the logical block size. An open interrupted by a signal is repeated.
    int handle;
    do
        handle = ::open(path.c_str(), flags);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        const int error = errno;
        std::string message = "open: " + errorText(error);
        // The conflicts check found nothing, yet the kernel refuses the exclusive open: the holder
        // is one the tables did not show.
        if (error == EBUSY && write)
            message = "another program holds it (" + message + ")";
        return refuse(resultOfOpenError(error), path, message);
    }
    DeviceIdentity found;
    if (const std::string reason = mismatchOf(handle, recorded, found); !reason.empty()) {
        // Closed directly, because the handle is not in FClaims yet and close would ignore it.
        Utils::Linux::closeHandle(handle);
        return refuse(ErrorCodes::resNotReady, path, "changed since it was chosen: " + reason,
            "; recorded " + recorded.describe() + "; found " + found.describe());
    }
    {
        std::lock_guard lock(FMutex);
        // Filled by position, so the order of Claim's fields counts; the last two are both bool,
        // and exchanging them would still compile. A volume opened under its disk's claim is
        // stored as not exclusive.
        FClaims[handle] = { number, disk, write, exclusive };
    }
    LOG_DEBUG(this) << "Opened " << path << (write ? " for writing" : " for reading")
                    << (write && !exclusive ? " under our claim of its disk" : "");
    Outcome outcome;
    outcome.Result = ErrorCodes::resOK;
    outcome.Handle = handle;
    return outcome;
}

void DeviceAccessImpl::close(int handle)
{
    {
        std::lock_guard lock(FMutex);
        // An unknown or already closed handle is ignored, so closing twice does not hit a
        // descriptor opened elsewhere under the same number.
        if (FClaims.erase(handle) == 0)
            return;
    }
    // The claim goes first: once the descriptor is closed, another thread's open may get the same
    // number, and erasing afterwards would remove that new claim.
    Utils::Linux::closeHandle(handle);
}
