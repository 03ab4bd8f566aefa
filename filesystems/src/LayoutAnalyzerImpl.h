// FileSystems::LayoutAnalyzerImpl: walks a device view in 512-byte blocks for partition tables
// and FAT/exFAT structures and turns what it finds into file-system records. Modes 0 and 1 look
// only where the leading blocks and found structures point; mode 2 examines every block and, at
// the end, rebuilds file systems whose boot sectors or tables are lost from candidates.
#pragma once

#include "filesystems/src/ELayoutAnalyzerState.h"
#include "filesystems/src/ELayoutOption.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace FileSystems {

class Analyzer;
class Component;
class PotentialLayoutMap;

class LayoutAnalyzerImpl : public Utils::DataViewDelegate {
public:
    explicit LayoutAnalyzerImpl(Utils::DataView* view);
    ~LayoutAnalyzerImpl() override;

    ErrorCodes::EResult start();
    ErrorCodes::EResult step();
    void reset();

    uint64_t getOption(ELayoutOption index) const { return FOptions[index]; }
    void setOption(ELayoutOption index, uint64_t value) { FOptions[index] = value; }
    uint64_t getCurrentBlock() const { return FCurrentBlock; }
    uint64_t getEndBlock() const { return FEndBlock; }
    ELayoutAnalyzerState getState() const { return FState; }
    const std::vector<FileSystemInfo>& fileSystemInfos() const { return FFileSystemInfo; }
    /// FAT12 and FAT16 boot sectors (type, and signature or jump) that were refused, which have
    /// no backup: their blocks and kinds.
    const std::vector<std::pair<uint64_t, EFileSystem>>& refusedBootSectors() const { return FRefusedBootSectors; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;
    /// Counts the reads, so that the walk knows when the recognisers moved the view.
    const uint8_t* data(uint64_t offset, uint32_t length) override;

private:
    bool checkBlockForBootSector(uint32_t kinds, uint64_t block);
    bool checkBlockForMBR(uint64_t block);
    /// `bytes` are the block's 512 bytes, or none when the view cannot give them.
    bool analyzeBlock(uint64_t& block, const uint8_t* bytes);
    void createFSInfoFromBootSector(const Component& component, uint64_t& end, EBootSectorChoice choice = bscMain);
    void analyzeComponents();
    /// Folds each surviving candidate into the record of its volume or makes it a record.
    void placeCandidates(const PotentialLayoutMap& layouts);
    /// The block's 512 bytes, or none when the view cannot give them.
    const uint8_t* blockData(uint64_t block);
    /// A FAT32 or exFAT boot sector that is the backup of a volume whose own boot sector is lost,
    /// made again at the volume's first block; none when it is not such a backup. A copy of a
    /// volume already recorded is flagged as a duplicate.
    std::unique_ptr<Component> relocatedBackup(const Component& component, const uint8_t* bytes, bool& isDuplicate);
    void addFollowing(const Utils::Extent& extent);
    /// A FAT32 or exFAT main boot sector whose backup describes another layout: the backup,
    /// made again at the main one's block, where the volume confirms its layout more; none where
    /// the main one stays. `choice` says which was taken and why; the backup's block is claimed.
    std::unique_ptr<Component> weighBackup(const Component& main, const uint8_t* mainBytes, EBootSectorChoice& choice);

    std::vector<FileSystemInfo> FFileSystemInfo;
    std::vector<std::pair<uint64_t, EFileSystem>> FRefusedBootSectors;
    Utils::ExtentSet FVisitExtents;
    Utils::ExtentSet FMBRExtents;
    Utils::ExtentSet FEBRExtents;
    Utils::ExtentSet FClaimedExtents;
    std::map<EFileSystem, Utils::ExtentSet> FBootSectorExtents;
    uint64_t FCurrentBlock = 0;
    uint64_t FEndBlock = 0;
    ELayoutAnalyzerState FState = lasIdle;
    LayoutOptions FOptions = DefaultLayoutOptions;
    uint32_t FMode = 0;
    std::vector<std::unique_ptr<Analyzer>> FAnalyzers;
    /// Per recogniser, the block before which it rests (over a table it found).
    std::vector<uint64_t> FAnalyzerResume;
    /// The block the recognisers are shown.
    std::array<uint8_t, 512> FBlock {};
    uint64_t FReads = 0;
    std::multimap<uint64_t, std::unique_ptr<Component>> FComponents;
};

} // namespace FileSystems
