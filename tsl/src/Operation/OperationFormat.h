// TSL::OperationFormat: makes a new FAT or NTFS file system on a volume by running mkfs.fat or
// mkntfs on its device node, following mkntfs's percentages. The programs run by absolute
// path with one argument per element and a fixed environment; nothing passes through a
// command interpreter. The volume must be the device the user chose, unmounted, unused and
// not part of the running system; the program opens the node itself, so the operation thread
// gives this operation no handle.
#pragma once

#include "tsl/src/Operation/OperationIO.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceAccess;

namespace Utils {
class Process;
}

namespace TSL {

class OperationFormat : public OperationIO {
public:
    struct Programs {
        std::string FFAT; // mkfs.fat
        std::string FNTFS; // mkntfs
    };
    /// The programs the build found; an empty path is a missing program.
    static Programs installedPrograms();

    /// access: the guard whose checks the node must pass; null for the machine's own.
    OperationFormat(std::string deviceIdentifier, DeviceIdentity identity,
        Programs programs = installedPrograms(), std::unique_ptr<DeviceAccess> access = nullptr);
    ~OperationFormat() override;

    /// resInvalidParameter for anything but a volume, a node outside /dev or one that is no
    /// device node; resNotReady when the node is not the recorded device any more;
    /// resLockFailed while the volume or its disk is in use.
    ErrorCodes::EResult prepare(TSLDevice* device) override;
    /// Starts the program on the first call; false once it has ended, failed with resIOError
    /// when it exits non-zero or by a signal.
    bool tick(int handle) override;
    /// Kills and reaps a program that still runs.
    void finish() override;
    /// A quick format writes a few structures, not the volume: its rate is no disk speed.
    void describe(Translation::VariableSet& variables) const override;

    /// The program's arguments for a volume of bytes at node.
    static std::vector<std::string> arguments(
        EFormatFileSystem fileSystem, bool quick, uint64_t volumeBytes, const std::string& node);
    /// The percentage a piece of mkntfs's output shows ("  45%"), or -1.
    static int32_t percentageOf(const std::string& piece);

    /// FAT32 above this many bytes, as the system's own format does.
    static constexpr uint64_t MaxFAT16Bytes = 2146435072;
    /// FAT12 below this many bytes.
    static constexpr uint64_t MinFAT16Bytes = 16 * 1048576;

    /// The MBR partition type of the file system written on a volume of volumeBytes whose
    /// last 512-byte sector from the disk's start is lastSector: 0x01 FAT12, 0x06 or 0x0E
    /// FAT16, 0x0B or 0x0C FAT32 (the second where the volume reaches past what cylinder,
    /// head and sector numbers address), 0x07 NTFS.
    static uint8_t partitionType(EFormatFileSystem fileSystem, uint64_t volumeBytes, uint64_t lastSector);
    /// Sets the type of the primary MBR entry that starts at startBlock in the disk's first
    /// block; false, with the block unchanged, when the block holds no MBR (no signature, a
    /// GPT's protective entry), no primary entry starts there, or its type already names a
    /// file system of that kind.
    static bool retypeEntry(uint8_t* firstBlock, uint64_t startBlock, uint8_t type);

    EFormatFileSystem FFileSystem = ffsFAT;
    bool FQuickFormat = true;

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    bool startProgram(OperationStatus& status);
    void takeOutput(OperationStatus& status, bool ended);
    void takeErrors(bool ended);
    void setProgress(OperationStatus& status, int32_t percent) const;
    void setReason(const std::string& reason);
    /// After a format: the MBR entry of the partition names the file system written.
    void retypePartition();

    TSLDevice* FDevice = nullptr; // not owned; set from prepare to finish
    std::unique_ptr<Utils::Process> FProcess;
    uint64_t FVolumeSize = 0;
    std::string FNode;
    Programs FPrograms;
    std::unique_ptr<DeviceAccess> FAccess;
    std::string FPendingOutput; // a piece not yet ended by a line end or backspace
    std::string FErrorText; // what the program wrote to standard error, for the failure's log
};

} // namespace TSL
