/*
 * Finds a source path among the engine's listed devices, and words its kind and works out its size
 * from the entry and the file system.
 */
#include "recovery/kn_recover/SourceText.h"

#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"

#include <filesystem>
#include <system_error>

KN::DeviceRef* findHardware(KN::Korvane& engine, const std::string& path)
{
    std::error_code error;
    // Symbolic links are resolved on both sides, so a link to a device node matches the node
    // itself.
    const std::string wanted = std::filesystem::weakly_canonical(path, error).string();
    const auto matches = [&](KN::DeviceRef* entry) {
        const char* unique = entry ? entry->getUniquePath() : nullptr;
        return unique && *unique && std::filesystem::weakly_canonical(unique, error).string() == wanted;
    };
    // Volumes are searched before disks, so a path in both lists gives the volume's entry.
    for (uint32_t i = 0; i < engine.getLogicalDeviceCount(); ++i)
        if (matches(engine.getLogicalDevice(i)))
            return engine.getLogicalDevice(i);
    for (uint32_t i = 0; i < engine.getPhysicalDeviceCount(); ++i)
        if (matches(engine.getPhysicalDevice(i)))
            return engine.getPhysicalDevice(i);
    return nullptr;
}

std::string sourceKind(const KN::DeviceRef* listed, bool blockSource)
{
    // A listed entry that is neither disk nor volume falls through to blockSource, as a null one
    // does.
    return listed && listed->getPhysicalDevice() ? "a disk"
        : listed && listed->getLogicalDevice()   ? "a volume"
        : blockSource                            ? "a block device"
                                                 : "an image file";
}

uint64_t sourceBytes(const std::string& source, const KN::DeviceRef& device)
{
    std::error_code error;
    // An image of 1000 bytes in 512-byte blocks gives 1000, not 1024; a device node, or a length
    // that cannot be read, falls to the block product.
    if (std::filesystem::is_regular_file(source, error)) {
        const uintmax_t length = std::filesystem::file_size(source, error);
        if (!error)
            return length;
    }
    return device.getBlockCount() * device.getBlockSize();
}
