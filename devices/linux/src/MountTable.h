// Devices::Linux::MountTable: the mounts of /proc/self/mountinfo by device number, in the
// table's order. Only mounts of a file system's root count: a bind mount of a folder shows
// a part of a volume, not the volume, and is left out.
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

    /// A mountinfo field with its octal escapes (\040 and the like) undone.
    static std::string unescape(const std::string& field);

private:
    std::vector<std::pair<std::string, std::string>> FMounts; // device number, mount point
};

} // namespace Devices::Linux
