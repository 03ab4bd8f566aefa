// kn_recover's warning that its source is mounted, the same on every road.
#pragma once

#include <string>

namespace KN {
class DeviceRef;
class Korvane;
}

/// Warns on standard error for each mount of the source: the volume it is, a volume on the disk
/// it is (by the partition's own node), or for an image file a volume on a loop device that maps
/// it. Reading goes on: what is written there during the scan may be found cut or not at all.
/// device: the device list's entry for the source (its disk or volume where it is one).
void warnIfMounted(KN::Korvane& engine, const KN::DeviceRef& device, const std::string& source);
