// Devices::Linux::Sysfs: reading attributes of a sysfs tree. Every read opens the file
// read-only with O_CLOEXEC and reads at most a page, so a damaged or hand-made tree cannot
// make a rescan allocate without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Devices::Linux {

class Sysfs {
public:
    /// The attribute's text without its trailing line ends and blanks; nothing when it
    /// cannot be read.
    static std::optional<std::string> text(const std::string& path);
    /// The attribute's raw bytes (binary attributes such as vpd_pg80).
    static std::optional<std::string> bytes(const std::string& path);
    /// The attribute as a decimal (or 0x-prefixed hexadecimal) number.
    static std::optional<uint64_t> number(const std::string& path);
    /// The resolved target of a link or path; empty when it cannot be resolved.
    static std::string resolved(const std::string& path);
    /// The last component of a link's target ("sd" for .../drivers/sd); empty when none.
    static std::string linkName(const std::string& path);
    /// The names of a folder's entries, sorted bytewise; empty when it cannot be read.
    static std::vector<std::string> entries(const std::string& folder);
    static bool exists(const std::string& path);
};

} // namespace Devices::Linux
