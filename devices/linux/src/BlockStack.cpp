/*
 * Works out which block devices and loop backing files a file system rests on, and answers whether
 * a folder or a device shares that ground. The walk starts at a file system's device number, finds
 * its sysfs folder directly or through the mount table, and descends through slaves and backing
 * files; a backing file leads back to the file system that holds it. One Ground is filled along
 * the way: its device set also ends cycles, and its Truncated flag turns later answers to yes.
 * Nothing is cached, so each query reads sysfs and the mount table anew.
 */
#include "devices/linux/src/BlockStack.h"

#include "devices/linux/src/MountTable.h"
#include "devices/linux/src/PathDevice.h"
#include "devices/linux/src/Sysfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Devices::Linux;
using Devices::Linux::Sysfs;

namespace {

// A mount table larger than this is not read further (it is the kernel's own text).
constexpr size_t MaxMountInfo = 16 * 1024 * 1024;

std::string numberText(uint64_t device)
{
    return std::to_string(major(dev_t(device))) + ":" + std::to_string(minor(dev_t(device)));
}

/// "8:17" as a device number; 0 when it is not one.
uint64_t parseNumber(const std::string& text)
{
    unsigned int majorNumber = 0, minorNumber = 0;
    char rest = 0;
    // The trailing %c catches leftover text: "8:17" converts two fields and passes, "8:17x"
    // converts three and is refused.
    if (std::sscanf(text.c_str(), "%u:%u%c", &majorNumber, &minorNumber, &rest) != 2)
        return 0;
    return uint64_t(makedev(majorNumber, minorNumber));
}

std::string readText(const std::string& path)
{
    std::string text;
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(handle, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The limit is tested before the append, so the text can exceed it by at most one buffer.
        // A read error ends the loop and keeps what was read so far.
        if (got <= 0 || text.size() > MaxMountInfo)
            break;
        text.append(buffer, size_t(got));
    }
    ::close(handle);
    return text;
}

bool holdsPath(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    // The prefix must end at a path separator: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab". The
    // root is handled above because its own slash is already that separator.
    return path.compare(0, mountPoint.size(), mountPoint) == 0
        && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

BlockStack::BlockStack(Roots roots)
    : FRoots(std::move(roots))
{
}

std::string BlockStack::sysPathOf(uint64_t device) const
{
    // Zero is what the lookups here return for "no device", so their results can be passed in
    // unchecked.
    if (device == 0)
        return {};
    return Sysfs::resolved(FRoots.Sysfs + "/dev/block/" + numberText(device));
}

uint64_t BlockStack::numberOf(const std::string& sysPath) const
{
    return parseNumber(Sysfs::text(sysPath + "/dev").value_or(""));
}

std::string BlockStack::diskOf(const std::string& sysPath) const
{
    if (!Sysfs::exists(sysPath + "/partition"))
        return sysPath;
    // Sysfs nests a partition's folder in that of its disk, so ".../block/sda/sda1" gives
    // ".../block/sda".
    const size_t cut = sysPath.rfind('/');
    return cut == std::string::npos || cut == 0 ? sysPath : sysPath.substr(0, cut);
}

bool BlockStack::backingFileOf(
    const std::string& diskPath, std::pair<uint64_t, uint64_t>& identity, std::string& path) const
{
    const auto backing = Sysfs::text(diskPath + "/loop/backing_file");
    if (!backing || backing->empty())
        return false;
    struct stat status { };
    // A file deleted since it was attached shows as "(deleted)" and cannot be examined.
    if (::stat(backing->c_str(), &status) != 0)
        return false;
    // Device and inode identify the file, so two loop devices that reached it by different paths
    // or hard links still match.
    identity = { uint64_t(status.st_dev), uint64_t(status.st_ino) };
    path = *backing;
    return true;
}

void BlockStack::collectBlock(const std::string& sysPath, Ground& ground, int depth) const
{
    // Depths 0 to 32 are walked. Anything deeper only sets the flag, because an incomplete ground
    // must not be taken for proof that a device is unused.
    if (depth > MaxDepth) {
        ground.Truncated = true;
        return;
    }
    const uint64_t number = numberOf(sysPath);
    // The number is inserted before descending; that is what makes a cycle end here.
    if (number == 0 || !ground.Devices.insert(number).second)
        return; // not a block device, or seen already (a cycle)
    // A partition of a holder (a RAID's, a loop device's) rests on what the holder rests on.
    const std::string disk = diskOf(sysPath);
    for (const std::string& slave : Sysfs::entries(disk + "/slaves")) {
        const std::string below = Sysfs::resolved(disk + "/slaves/" + slave);
        if (!below.empty())
            collectBlock(below, ground, depth + 1);
    }
    std::pair<uint64_t, uint64_t> identity;
    std::string backingPath;
    if (backingFileOf(disk, identity, backingPath)) {
        // Every loop disk that reads the file is noted, but only the first one walks the file's
        // own file system, since a second would find the same ground.
        std::set<uint64_t>& readers = ground.Files[identity];
        const bool first = readers.empty();
        readers.insert(numberOf(disk));
        if (first)
            collectFileSystem(identity.first, backingPath, ground, depth + 1);
    }
}

uint64_t BlockStack::mountSourceOf(uint64_t fileSystem, const std::string& path) const
{
    // Fields: id, parent, major:minor, root, mount point, options..., "-", type, source, ...
    std::istringstream lines(readText(FRoots.MountInfo));
    // One pass collects two candidates: the first entry with the wanted device number, and the
    // entry with the deepest mount point above the path. The second serves file systems such as
    // btrfs, where stat reports a number that the table does not list.
    std::string line, byNumber, byPath;
    size_t longest = 0;
    const std::string wanted = numberText(fileSystem);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint, field;
        if (!(fields >> id >> parent >> number >> root >> mountPoint))
            continue;
        // The number of optional fields varies, so type and source can only be located after the
        // lone "-".
        while (fields >> field && field != "-") { }
        std::string type, source;
        if (!(fields >> type >> source))
            continue;
        // Spaces inside names are escaped in the table, so unescaping has to wait until the line
        // is split into fields.
        mountPoint = Devices::Linux::MountTable::unescape(mountPoint);
        source = Devices::Linux::MountTable::unescape(source);
        if (number == wanted && byNumber.empty())
            byNumber = source;
        // With equal lengths the later entry wins, since a later mount on the same point covers
        // the earlier one.
        if (holdsPath(mountPoint, path) && mountPoint.size() >= longest) {
            longest = mountPoint.size();
            byPath = source;
        }
    }
    const std::string source = byNumber.empty() ? byPath : byNumber;
    // Sources such as "tmpfs" or "server:/export" name no device node.
    if (source.empty() || source[0] != '/')
        return 0;
    struct stat status { };
    if (::stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode))
        return uint64_t(status.st_rdev);
    // A device name the tree knows ("/dev/sdb1" as the class entry sdb1).
    const std::string name = source.substr(source.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        return 0;
    return numberOf(Sysfs::resolved(FRoots.Sysfs + "/class/block/" + name));
}

void BlockStack::collectFileSystem(uint64_t fileSystem, const std::string& path, Ground& ground, int depth) const
{
    if (depth > MaxDepth) {
        ground.Truncated = true;
        return;
    }
    std::string sysPath = sysPathOf(fileSystem);
    if (sysPath.empty()) {
        // Mount points are compared with the path as text, so symbolic links must be resolved
        // first. If that fails, the path is used as given.
        char* real = ::realpath(path.c_str(), nullptr);
        const std::string resolved = real ? real : path;
        std::free(real);
        sysPath = sysPathOf(mountSourceOf(fileSystem, resolved));
    }
    if (!sysPath.empty())
        collectBlock(sysPath, ground, depth);
}

BlockStack::Ground BlockStack::groundOf(uint64_t fileSystem, const std::string& path) const
{
    Ground ground;
    collectFileSystem(fileSystem, path, ground, 0);
    return ground;
}

bool BlockStack::holdsBlockDevice(const Ground& ground, uint64_t device) const
{
    // A walk that was cut short may have missed the device, so the answer is yes.
    if (ground.Truncated)
        return true;
    if (ground.Devices.count(device) != 0)
        return true;
    const std::string scanned = sysPathOf(device);
    if (scanned.empty())
        return false;
    const std::string scannedDisk = diskOf(scanned);
    // Zero when the scanned device is a whole disk. The ground never contains zero, so the
    // comparison below cannot match by accident.
    const uint64_t scannedDiskNumber = scannedDisk == scanned ? 0 : numberOf(scannedDisk);
    for (const uint64_t used : ground.Devices) {
        // Something rests on the whole disk the scanned partition belongs to.
        if (used == scannedDiskNumber)
            return true;
        // Something rests on a partition of the scanned disk.
        const std::string usedPath = sysPathOf(used);
        // Only disk and partition overlap counts, not siblings: with the ground on 8:2, scanning
        // 8:0 is a hit while scanning 8:1 is not.
        if (!usedPath.empty() && usedPath != diskOf(usedPath) && numberOf(diskOf(usedPath)) == device)
            return true;
    }
    // Another loop device of the ground reads the file the scanned loop device reads.
    std::pair<uint64_t, uint64_t> identity;
    std::string backingPath;
    if (!backingFileOf(scannedDisk, identity, backingPath))
        return false;
    const auto readers = ground.Files.find(identity);
    if (readers == ground.Files.end())
        return false;
    const uint64_t scannedLoop = numberOf(scannedDisk);
    // The scanned loop disk itself is no evidence: a ground on loop0p2 lists loop0 as a reader,
    // yet does not touch loop0p1.
    for (const uint64_t reader : readers->second)
        if (reader != scannedLoop)
            return true;
    return false;
}

bool BlockStack::folderLiesOn(const std::string& folder, const std::string& device) const
{
    struct stat target { };
    struct stat place { };
    // A folder or device that cannot be examined answers false, the same as one that lies
    // elsewhere.
    if (device.empty() || folder.empty() || ::stat(device.c_str(), &target) != 0
        || !PathDevice::statusOfNearest(folder, place))
        return false;
    const Ground ground = groundOf(uint64_t(place.st_dev), folder);
    if (S_ISBLK(target.st_mode))
        return holdsBlockDevice(ground, uint64_t(target.st_rdev));
    // An image file is matched by identity against the backing files found on the walk, so it
    // counts only if a loop device in the ground reads it.
    if (S_ISREG(target.st_mode))
        return ground.Truncated
            || ground.Files.count({ uint64_t(target.st_dev), uint64_t(target.st_ino) }) != 0;
    return false;
}

bool BlockStack::backsLoopDevice(const std::string& path) const
{
    struct stat file { };
    if (path.empty() || ::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return false;
    std::error_code error;
    // Passing an error code makes a missing folder yield an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(FRoots.Sysfs + "/block", error)) {
        std::pair<uint64_t, uint64_t> identity;
        std::string backing;
        if (backingFileOf(entry.path().string(), identity, backing)
            && identity == std::make_pair(uint64_t(file.st_dev), uint64_t(file.st_ino)))
            return true;
    }
    return false;
}
