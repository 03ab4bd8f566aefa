// Devices::Linux::FatFreeSpace: the free space of an unmounted FAT12/16/32 or exFAT volume,
// counted from the volume itself over a read-only descriptor: the free entries of the first
// FAT, or the clear bits of exFAT's allocation bitmap. FAT32's FSInfo count is not used, as
// it may be stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Devices::Linux {

class FatFreeSpace {
public:
    /// Free bytes of the file system on the node (libblkid type "vfat" or "exfat") whose
    /// size is deviceBytes; nullopt when the type is another, or a field is not sane.
    static std::optional<uint64_t> freeBytes(
        const std::string& node, const std::string& type, uint64_t deviceBytes);

private:
    explicit FatFreeSpace(int handle, uint64_t deviceBytes)
        : FHandle(handle)
        , FDeviceBytes(deviceBytes)
    {
    }

    bool read(uint64_t offset, void* buffer, size_t size) const;
    std::optional<uint64_t> fatFreeBytes(const uint8_t* boot) const;
    std::optional<uint64_t> exFatFreeBytes(const uint8_t* boot) const;

    int FHandle;
    uint64_t FDeviceBytes;
};

} // namespace Devices::Linux
