// Devices::Linux::MountTable: the mounts of /proc/self/mountinfo by device number, in the
// table's order. Only mounts of a file system's root count as the volume's mount points: a
// bind mount of a folder shows a part of a volume, not the volume. Every mount, bind mounts
// included, stays available for the checks that ask whether a device is in use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Devices::Linux {

class MountTable {
public:
    /// Reads the table; false when it cannot be read (the table is then empty).
    bool read(const std::string& mountInfoPath);
    /// Parses the text of a mountinfo file.
    void parse(const std::string& text);

    /// The mount points of a device ("major:minor"), in table order, each once.
    std::vector<std::string> mountPointsOf(const std::string& deviceNumber) const;
    bool isMounted(const std::string& deviceNumber) const;
    size_t size() const { return FMounts.size(); }

    /// One line of the table: every mount, bind mounts of folders included.
    struct Entry {
        std::string DeviceNumber; // "major:minor" as the table gives it ("0:45" for btrfs)
        std::string Root;         // the folder of the file system that is mounted
        std::string MountPoint;
        std::string Source;       // the mount source after the separator ("/dev/sda1")
    };
    const std::vector<Entry>& entries() const { return FEntries; }

    /// A mountinfo field with its octal escapes (\040 and the like) undone.
    static std::string unescape(const std::string& field);

private:
    std::vector<std::pair<std::string, std::string>> FMounts; // device number, mount point
    std::vector<Entry> FEntries;
};

} // namespace Devices::Linux
