// DiscRec::Linux::LibburnDrives: DiscRec::Drives over the drive library. Either the machine's
// optical drives, as sysfs lists them (SCSI type 5 without partitions, whose /dev node is the
// block device sysfs names), and nothing else, since the library would also take a hard disk
// for a drive; or, for tests only, regular files standing in for drives ("stdio:" addresses).
// Only addresses the last scan listed are opened.
#pragma once

#include "discrec/src/DiscRec/Drives.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace DiscRec::Linux {

class LibburnDrives : public Drives {
public:
    /// The optical drives below these roots ("/sys", "/dev", "/proc/self/mountinfo").
    LibburnDrives(std::string sysRoot, std::string devRoot, std::string mountInfo);
    /// Regular files standing in for drives, each with its capacity (0: no cap).
    explicit LibburnDrives(const std::vector<StdioDrive>& files);

    std::vector<DriveIdentity> scan() override;
    MediaStatus queryMedia(const std::string& address) override;
    ErrorCodes::EResult eject(const std::string& address) override;
    ErrorCodes::EResult closeTray(const std::string& address) override;
    ErrorCodes::EResult write(
        const std::string& address, Image& image, RecordingEventHandler* handler) override;

    /// The optical drives sysfs lists below the roots: their /dev paths, sorted.
    static std::vector<std::string> opticalDrivePaths(const std::string& sysRoot, const std::string& devRoot);
    /// The mount points of the block device in a mountinfo text.
    static std::vector<std::string> mountPointsOf(
        const std::string& mountInfo, uint32_t major, uint32_t minor);
    /// True when a stdio path may stand in for a drive: a regular file that is no link, or a
    /// file not there yet in an existing folder.
    static bool isUsableFile(const std::string& path);

private:
    /// The address may be opened: the last scan listed it (and a file is still a plain file).
    bool known(const std::string& address, uint64_t& capacity);

    bool FFiles = false;
    std::string FSysRoot;
    std::string FDevRoot;
    std::string FMountInfo;
    std::vector<StdioDrive> FStdio;
    std::mutex FKnownLock;
    std::map<std::string, uint64_t> FKnown; // address -> capacity cap (0: none)
};

} // namespace DiscRec::Linux
