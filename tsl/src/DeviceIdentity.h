// DeviceIdentity: what tells one disk or volume from another when a queued operation comes
// to open it: the device number, size and logical block size, the drive's model, serial and
// WWN where the system has them, a partition's place on its disk and a loop device's backing
// file with its window. Never the contents (label, UUID), which the operation itself changes.
#pragma once

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

struct DeviceIdentity {
    uint32_t FMajor = 0;
    uint32_t FMinor = 0;
    uint64_t FSize = 0; // bytes
    uint32_t FLogicalBlockSize = 0; // bytes
    std::string FModel;
    std::string FSerial;
    std::string FWWN;
    bool FPartition = false;
    uint64_t FPartitionStart = 0; // 512-byte sectors from the disk's start
    uint64_t FPartitionSize = 0; // 512-byte sectors
    bool FLoop = false;
    uint64_t FLoopBackingDevice = 0; // the backing file's device and inode numbers
    uint64_t FLoopBackingInode = 0;
    uint64_t FLoopOffset = 0;
    uint64_t FLoopSizeLimit = 0;

    /// Whether an identity was recorded at all: device number 0:0 names no device.
    bool recorded() const { return FMajor != 0 || FMinor != 0; }
    /// "major:minor".
    std::string deviceNumber() const;

    bool operator==(const DeviceIdentity& other) const = default;

    /// One line for the log: every field, texts quoted.
    std::string describe() const;
    void dumpMembers(Log::ObjectDumper& dumper) const;
};
