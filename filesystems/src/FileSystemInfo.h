// FileSystems::FileSystemInfo: one found file system, where it lies on the analysed view and
// the geometry its volume scanner needs. A plain record, copied by value.
#pragma once

#include "filesystems/src/EFileSystem.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <iosfwd>

namespace FileSystems {

/// Which boot sector a record was read from, and how far the volume bears it out.
enum EBootSectorChoice : uint8_t {
    bscMain = 0, // the main one, which its backup does not contradict
    bscMainConfirmed, // the main one: the backup describes another layout, which the volume confirms less
    bscBackupConfirmed, // the backup: the main one describes another layout, which the volume confirms less
    bscMainUnconfirmed, // the two describe different layouts and nothing tells them apart: the main one
    bscBackupOnly, // the backup: the main one is unreadable or cannot be true
    bscMainContradicted, // FAT12 or FAT16, which has no backup: the tables do not lie where it says
};

struct FileSystemInfo {
    EFileSystem FileSystem = fsUnknown;
    uint64_t FirstSector = 0; // 512-byte block of the view
    uint64_t EndSector = 0; // exclusive
    float Score = 0.0f;
    uint64_t RelativeDataSector = 0; // cluster 2, from FirstSector
    uint32_t BlockSize = 0; // bytes per cluster
    uint64_t BlockCount = 0; // clusters
    Utils::ExtentSet SR; // directory sector ranges, blocks relative to FirstSector

    // FAT geometry: all kinds
    uint32_t NumberOfFATs = 0;
    uint64_t LengthOfFAT = 0; // bytes of one table
    uint64_t OffsetOfFirstFAT = 0; // bytes from FirstSector
    // FAT12 and FAT16
    uint32_t OffsetOfRootDirectory = 0; // bytes from FirstSector
    uint32_t LengthOfRootDirectory = 0; // bytes
    // FAT32 and exFAT
    uint32_t RootDirectoryCluster = 0;
    EBootSectorChoice BootSector = bscMain;
    /// FAT32: the backup's sector, from the first; exFAT: 12.
    uint32_t BackupBootSector = 0;
};

/// Whether the record was made from a boot sector (score 1), not rebuilt from tables and
/// folders whose geometry is a guess.
inline bool isFromBootSector(const FileSystemInfo& info) { return info.Score >= 0.999f; }

/// The line form: "FAT16 Sectors [63 - 1000063] Score 1.000 RelativeDataSector 526 ..." with the
/// tail of the kind's geometry. Numbers in decimal whatever the stream's base; the stream's
/// format is restored.
std::ostream& operator<<(std::ostream& out, const FileSystemInfo& info);

} // namespace FileSystems
