// What kn_recover's roads say of their source: what it is and its size as the user knows them,
// and the disk or volume of the device list that a block device is.
#pragma once

#include <cstdint>
#include <string>

namespace KN {
class DeviceRef;
class Korvane;
}

/// A disk or volume whose unique path is the block device at path, null when none is listed.
KN::DeviceRef* findHardware(KN::Korvane& engine, const std::string& path);

/// What the source is, as the user knows it: "an image file", "a disk", "a volume", "a block
/// device" (one the device list does not show). listed: the device list's entry for it (null or
/// an image file's entry for a source the list does not show as hardware).
std::string sourceKind(const KN::DeviceRef* listed, bool blockSource);

/// The source's own size in bytes: an image file's length (the device list rounds it up to
/// whole blocks), a device's blocks.
uint64_t sourceBytes(const std::string& source, const KN::DeviceRef& device);
