#include "recovery/kn_recover/MountWarning.h"
#include "recovery/kn_recover/LoopMounts.h"

#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

/// Where the source, or a volume on the disk it is, is mounted: the volume's path (the source as
/// given for the source itself) and its mount point.
std::vector<std::pair<std::string, std::string>> mountPointsOf(
    KN::Korvane& engine, const KN::DeviceRef& device, const std::string& source)
{
    std::vector<std::pair<std::string, std::string>> points;
    const auto add = [&points](const Devices::LogicalDevice& volume, const std::string& name) {
        for (uint32_t i = 0; i < volume.getMountPointCount(); ++i)
            if (const char* point = volume.getMountPoint(i); point && *point)
                points.emplace_back(name, point);
    };
    if (const Devices::LogicalDevice* volume = device.getLogicalDevice())
        add(*volume, source);
    const Devices::PhysicalDevice* disk = device.getPhysicalDevice();
    const char* diskId = disk ? disk->getIdentifier() : nullptr;
    if (!diskId)
        return points;
    for (uint32_t i = 0; i < engine.getLogicalDeviceCount(); ++i) {
        const KN::DeviceRef* entry = engine.getLogicalDevice(i);
        const Devices::LogicalDevice* volume = entry ? entry->getLogicalDevice() : nullptr;
        if (!volume)
            continue;
        // The partition that is mounted, by its own node: the disk itself is not.
        const char* node = entry->getUniquePath();
        for (uint32_t d = 0; d < volume->getPhysicalDeviceCount(); ++d)
            if (const char* on = volume->getPhysicalDevice(d); on && std::strcmp(on, diskId) == 0) {
                add(*volume, node && *node ? std::string(node) : source);
                break;
            }
    }
    return points;
}

constexpr const char* Consequence = "what is written there during the scan may be found cut or not at all "
                                    "(unmount it first for a true picture)";

} // namespace

void warnIfMounted(KN::Korvane& engine, const KN::DeviceRef& device, const std::string& source)
{
    // A warning, not a refusal: reading hurts nothing.
    for (const auto& [volume, point] : mountPointsOf(engine, device, source))
        std::fprintf(stderr, "kn_recover: warning: %s is mounted on %s; %s\n", volume.c_str(), point.c_str(),
            Consequence);
    // An image file that a loop device maps changes as that device's volume is written.
    for (const LoopMount& mount : loopMountsOf(source))
        std::fprintf(stderr, "kn_recover: warning: %s is mounted on %s, and %s maps %s; %s\n",
            mount.Volume.c_str(), mount.MountPoint.c_str(), mount.LoopDevice.c_str(), source.c_str(),
            Consequence);
}
