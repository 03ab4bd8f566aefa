// FileSystems::AnalyzerMBRPartitionScheme.
#include "filesystems/src/Analyzers/AnalyzerMBRPartitionScheme.h"

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/ComponentExtendedBootRecord.h"
#include "filesystems/src/MBRPartitionTableEntry.h"
#include "foundation/src/Log/LogMacros.h"

#include <set>

using namespace FileSystems;

namespace {

// Turns the partition table of a signed sector into a master boot record component, and walks the
// chain of extended boot records (EBRs) below each entry of type 0x05 or 0x0F. One table reader
// serves both kinds of sector. Extents are kept relative to the MBR's block throughout; that block
// is added only to find where an EBR is read.
constexpr uint32_t FirstEntryOffset = 446;
constexpr uint32_t EntrySize = 16;

bool hasSignature(std::span<const uint8_t, 512> data) { return data[510] == 0x55 && data[511] == 0xAA; }

/// The linear address of a CHS triple under 255 heads and 63 sectors per track; cylinder 0,
/// head 0, sector 0 wraps to 0xFFFFFFFF as the 32-bit sum does.
uint32_t linearCHS(const std::array<uint8_t, 3>& chs)
{
    const uint32_t head = chs[0];
    const uint32_t sector = chs[1] & 0x3F;
    // The top two bits of the sector byte are bits 8 and 9 of the cylinder: 0xC0 << 2 is 0x300.
    const uint32_t cylinder = uint32_t(chs[1] & 0xC0) << 2 | chs[2];
    // Sectors count from 1, hence the - 1: cylinder 0, head 1, sector 1 gives 63.
    return (cylinder * 255 + head) * 63 + sector - 1;
}

bool allZero(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b)
{
    // The test looks at the decoded fields, and every bit of the three bytes is one of them.
    return a == std::array<uint8_t, 3> {} && b == std::array<uint8_t, 3> {};
}

} // namespace

std::unique_ptr<Component> AnalyzerMBRPartitionScheme::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!hasSignature(data))
        return nullptr;
    std::vector<ComponentMasterBootRecord::PartitionInfo> partitions;
    if (!makePartitionList(data, block, partitions, true))
        return nullptr;
    auto mbr = std::make_unique<ComponentMasterBootRecord>(block);
    for (const ComponentMasterBootRecord::PartitionInfo& partition : partitions) {
        mbr->addPartition(partition.Extent, partition.Type, partition.Active);
        // The extended partition's own start is passed as the base, because the links further down
        // its chain count from there and not from the EBR that holds them.
        if (partition.Type == 0x05 || partition.Type == 0x0F)
            followExtendedPartition(*mbr, partition.Extent, partition.Extent.begin(), view);
    }
    return mbr;
}

// Lists the usable entries and returns whether there are any. A bad status or a start of 0 skips
// just that entry, but a reversed CHS range rejects the whole sector, even in an entry whose start
// is 0. After such a rejection the list may still hold earlier entries, so callers use it only on
// true.
bool AnalyzerMBRPartitionScheme::makePartitionList(std::span<const uint8_t, 512> data, uint64_t block,
    std::vector<ComponentMasterBootRecord::PartitionInfo>& partitions, bool allFour) const
{
    partitions.clear();
    // Of an EBR's table only the first two entries are read.
    const uint32_t count = allFour ? 4 : 2;
    for (uint32_t i = 0; i < count; ++i) {
        const MBRPartitionTableEntry entry = MBRPartitionTableEntry::read(data.data() + FirstEntryOffset + i * EntrySize);
        if (entry.Status != 0x80 && entry.Status != 0x00) {
            LOG_DEBUG(this) << Log::fieldName("SectorIndex") << block << Log::fieldName("EntryIndex") << i
                            << Log::fieldName("Status") << uint32_t(entry.Status) << " not valid";
            continue;
        }
        // Two zero triples mean that no CHS range is given. If only the first is zero, it wraps to
        // 0xFFFFFFFF and the sector is rejected; if only the last is, the test passes.
        if (!allZero(entry.FirstAbsoluteSectorCHS, entry.LastAbsoluteSectorCHS)
            && linearCHS(entry.FirstAbsoluteSectorCHS) > linearCHS(entry.LastAbsoluteSectorCHS)) {
            LOG_DEBUG(this) << Log::fieldName("EntryIndex") << i << " CHS Begin is greater than CHS End";
            return false;
        }
        if (entry.FirstAbsoluteSectorLBA == 0) {
            LOG_DEBUG(this) << Log::fieldName("EntryIndex") << i << " FirstAbsoluteSectorLBA is 0";
            continue;
        }
        LOG_DEBUG(this) << Log::fieldName("SectorIndex") << block << Log::fieldName("Entry") << entry;
        // Held in 64 bits so that the end cannot wrap: start 0xF0000000 with count 0x20000000 ends
        // at 0x110000000.
        const uint64_t first = entry.FirstAbsoluteSectorLBA;
        partitions.push_back({ Utils::Extent(first, first + entry.SectorCountLBA), entry.PartitionType,
            entry.Status == 0x80 });
    }
    return !partitions.empty();
}

void AnalyzerMBRPartitionScheme::followExtendedPartition(
    ComponentMasterBootRecord& mbr, const Utils::Extent& link, uint64_t base, Utils::DataView& view) const
{
    // A chain is walked with a stack of its open EBRs instead of by recursion: a link back to an
    // EBR already read, or to the MBR itself, would otherwise recurse without end. An EBR is
    // appended once the chain below it is done, so each chain ends up last to first.
    struct OpenRecord {
        std::unique_ptr<ComponentExtendedBootRecord> record;
        std::vector<ComponentMasterBootRecord::PartitionInfo> entries;
        // Where this EBR lies relative to the MBR; its own partition's start counts from here.
        uint64_t linkBegin = 0;
        // The entry to handle next, kept while a chain further down is walked.
        size_t next = 0;
    };
    const uint64_t mbrBlock = mbr.sectorRange().begin();
    // Starts with the MBR's block, so a link back to it is refused like any repeated one.
    std::set<uint64_t> read { mbrBlock };
    // Counts the EBRs of this call, so the limit applies to each extended entry of the MBR
    // separately.
    uint32_t found = 0;
    std::vector<OpenRecord> open;

    auto openRecord = [&](const Utils::Extent& at) {
        if (at.begin() > UINT64_MAX - mbrBlock)
            return;
        const uint64_t block = mbrBlock + at.begin();
        // The block is marked before it is read, so one that turns out unreadable or without
        // entries is not tried again.
        if (found >= MaxExtendedBootRecords || !read.insert(block).second)
            return;
        const std::optional<BlockBuffer> sector = copyBlock(view, block);
        if (!sector)
            return;
        OpenRecord record;
        if (!makePartitionList(*sector, block, record.entries, false))
            return;
        ++found;
        record.record = std::make_unique<ComponentExtendedBootRecord>(block);
        record.linkBegin = at.begin();
        open.push_back(std::move(record));
    };

    // If the first EBR cannot be opened, the stack stays empty and the MBR gets no sub-component.
    openRecord(link);
    while (!open.empty()) {
        OpenRecord& top = open.back();
        if (top.next == top.entries.size()) {
            mbr.addSubComponent(std::move(top.record));
            open.pop_back();
            continue;
        }
        // Copied, and the index advanced, before a link is opened: pushing a record may move the
        // stack's elements.
        const ComponentMasterBootRecord::PartitionInfo entry = top.entries[top.next++];
        if (entry.Type == 0x05 || entry.Type == 0x0F) {
            Utils::Extent next = entry.Extent;
            // With a base of 1000, a link to 500 leads to 1500, however deep the EBR that holds
            // it.
            next.shift(base);
            openRecord(next); // may invalidate `top`
        } else {
            Utils::Extent extent = entry.Extent;
            // In the EBR at 1500, a partition start of 63 becomes 1563.
            extent.shift(top.linkBegin);
            top.record->setPartition(extent, entry.Type);
        }
    }
}
