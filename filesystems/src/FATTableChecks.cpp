// The FAT table screens, decoders and chain checks.
#include "filesystems/src/FATTableChecks.h"

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/FATEntryWindow.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_set>

using namespace FileSystems;

namespace {

constexpr uint32_t MaxChains32 = 65536;

bool tripletHoldsOne(const uint8_t* at)
{
    const uint32_t value = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    return (value & 0xFFF) == 1 || (value >> 12) == 1;
}

/// Free, end of chain, the bad-cluster mark and any link pass; 1 and the reserved values below
/// the mark do not.
bool isFAT16Entry(uint16_t value) { return value != 1 && (value < 0xFFF0 || value > 0xFFF6); }

bool isFAT32Entry(uint32_t raw)
{
    const uint32_t value = raw & FAT32LinkMask;
    return value != 1 && (value < 0x0FFFFFF0 || value > 0x0FFFFFF6);
}

bool isExFATEntry(uint32_t value) { return value != 1 && (value < 0xFFFFFFF9 || value > 0xFFFFFFFE); }

/// Clusters visited by a chain walk, as ranges of consecutive numbers: memory grows with the
/// fragmentation, not with the table.
class ClusterRanges {
public:
    bool contains(uint64_t cluster) const
    {
        auto after = FRanges.upper_bound(cluster);
        return after != FRanges.begin() && std::prev(after)->second > cluster;
    }
    void add(uint64_t cluster)
    {
        auto after = FRanges.upper_bound(cluster);
        if (after != FRanges.begin()) {
            auto before = std::prev(after);
            if (before->second > cluster)
                return;
            if (before->second == cluster) {
                before->second = cluster + 1;
                if (after != FRanges.end() && after->first == cluster + 1) {
                    before->second = after->second;
                    FRanges.erase(after);
                }
                return;
            }
        }
        if (after != FRanges.end() && after->first == cluster + 1) {
            const uint64_t end = after->second;
            FRanges.erase(after);
            FRanges.emplace(cluster, end);
            return;
        }
        FRanges.emplace(cluster, cluster + 1);
    }

private:
    std::map<uint64_t, uint64_t> FRanges; // begin → end
};

/// The entries of a table copy that the view can hold: a length read from a damaged boot
/// sector must not make the walk count through billions of entries that are not there.
uint64_t readableEntries(Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount)
{
    const uint64_t blocks = view.size() / BlockBytes;
    const uint64_t available = blocks > firstSector ? blocks - firstSector : 0;
    return std::min(sectorCount, available) * (BlockBytes / 4);
}

/// The media byte the first entry repeats: 0xF8 on fixed disks and cards, 0xF0 and 0xF9 to 0xFE
/// on floppy formats (mkfs.fat gives a 1440 KiB volume 0xF0, a 720 KiB one 0xF9). Not 0xFF:
/// erased sectors, and table sectors no copy gives, read as all 0xFF.
bool isMediaByte(uint8_t value) { return value == 0xF0 || (value >= 0xF8 && value != 0xFF); }

} // namespace

bool FileSystems::isFAT12Start(std::span<const uint8_t, 512> sector)
{
    if (!isMediaByte(sector[0]) || sector[1] != 0xFF || sector[2] != 0xFF)
        return false;
    for (uint32_t at = 3; at <= 507; at += 3) {
        if (tripletHoldsOne(&sector[at]))
            return false;
    }
    return true;
}

bool FileSystems::isFAT12Continuation(const uint8_t* sector, uint32_t offset)
{
    for (uint32_t at = offset; at <= offset + 507; at += 3) {
        if (tripletHoldsOne(sector + at))
            return false;
    }
    return true;
}

bool FileSystems::isFAT16Start(std::span<const uint8_t, 512> sector)
{
    if (!isMediaByte(sector[0]) || sector[1] != 0xFF || sector[2] != 0xFF || (sector[3] != 0xFF && sector[3] != 0x7F))
        return false;
    for (uint32_t i = 2; i < 256; ++i) {
        if (!isFAT16Entry(Utils::readLittleEndian16(&sector[i * 2])))
            return false;
    }
    return true;
}

bool FileSystems::isFAT16Continuation(std::span<const uint8_t, 512> sector)
{
    for (uint32_t i = 0; i < 256; ++i) {
        if (!isFAT16Entry(Utils::readLittleEndian16(&sector[i * 2])))
            return false;
    }
    return true;
}

bool FileSystems::isFAT32Start(std::span<const uint8_t, 512> sector)
{
    const uint32_t media = Utils::readLittleEndian32(&sector[0]);
    const uint32_t second = Utils::readLittleEndian32(&sector[4]);
    // Entry 1 holds an end-of-chain value, with or without its upper four bits set: Windows
    // writes 0xFFFFFFFF, mkfs.vfat 0x0FFFFFFF.
    const bool endOfChain = second == 0xFFFFFFFF || FAT32EndOfChain.holds(second);
    if ((media != 0x0FFFFFF8 && media != 0xFFFFFFF8) || !endOfChain)
        return false;
    for (uint32_t i = 2; i < 128; ++i) {
        if (!isFAT32Entry(Utils::readLittleEndian32(&sector[i * 4])))
            return false;
    }
    return true;
}

bool FileSystems::isFAT32Continuation(std::span<const uint8_t, 512> sector)
{
    for (uint32_t i = 0; i < 128; ++i) {
        if (!isFAT32Entry(Utils::readLittleEndian32(&sector[i * 4])))
            return false;
    }
    return true;
}

bool FileSystems::isExFATStart(std::span<const uint8_t, 512> sector)
{
    if (Utils::readLittleEndian32(&sector[0]) != 0xFFFFFFF8 || Utils::readLittleEndian32(&sector[4]) != 0xFFFFFFFF)
        return false;
    for (uint32_t i = 2; i < 128; ++i) {
        if (!isExFATEntry(Utils::readLittleEndian32(&sector[i * 4])))
            return false;
    }
    return true;
}

bool FileSystems::isExFATContinuation(std::span<const uint8_t, 512> sector)
{
    for (uint32_t i = 0; i < 128; ++i) {
        if (!isExFATEntry(Utils::readLittleEndian32(&sector[i * 4])))
            return false;
    }
    return true;
}

bool FileSystems::decodeFAT12Entries(
    Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount, std::vector<uint16_t>& entries, bool lengthKnown)
{
    // The reserve follows the sectors the view can still give, not the count alone.
    const uint64_t available = view.size() / BlockBytes > firstSector ? view.size() / BlockBytes - firstSector : 0;
    entries.reserve(entries.size() + std::min(sectorCount, available) * 4096 / 12 + 16);
    // Each read takes two bytes more than the sector, for a triplet that straddles its end.
    const uint8_t* bytes = readBlocks(view, firstSector, 1, 2);
    if (!bytes)
        return false;
    BlockBuffer sector;
    std::array<uint8_t, BlockBytes + 2> buffer;
    std::copy_n(bytes, buffer.size(), buffer.begin());
    uint32_t offset = 0;
    uint64_t at = firstSector;
    while (at - firstSector < sectorCount) {
        const uint32_t value = uint32_t(buffer[offset]) | uint32_t(buffer[offset + 1]) << 8 | uint32_t(buffer[offset + 2]) << 16;
        entries.push_back(uint16_t(value & 0xFFF));
        entries.push_back(uint16_t(value >> 12));
        offset += 3;
        if (offset < BlockBytes)
            continue;
        ++at;
        offset -= BlockBytes;
        // A triplet reaching past the last sector asked for is not the table's either: a copy
        // of two sectors would otherwise hold more entries than its length.
        if (at - firstSector >= sectorCount) {
            if (offset != 0)
                entries.resize(entries.size() - 2);
            return true;
        }
        bytes = readBlocks(view, at, 1, 2);
        bool ends = !bytes;
        if (!ends) {
            std::copy_n(bytes, buffer.size(), buffer.begin());
            std::copy_n(buffer.begin(), BlockBytes, sector.begin());
            ends = isFAT12Start(sector) || (!lengthKnown && !isFAT12Continuation(buffer.data(), offset));
        }
        if (ends) {
            // The triplet that reached into the rejected sector is not the table's.
            if (offset != 0)
                entries.resize(entries.size() - 2);
            return true;
        }
    }
    return true;
}

bool FileSystems::decodeFAT16Entries(
    Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount, std::vector<uint16_t>& entries, bool lengthKnown)
{
    const uint64_t available = view.size() / BlockBytes > firstSector ? view.size() / BlockBytes - firstSector : 0;
    entries.reserve(entries.size() + std::min(sectorCount, available) * 256 + 16);
    const uint8_t* bytes = readBlocks(view, firstSector);
    if (!bytes)
        return false;
    for (uint64_t at = firstSector;;) {
        for (uint32_t i = 0; i < 256; ++i)
            entries.push_back(Utils::readLittleEndian16(bytes + i * 2));
        ++at;
        if (at - firstSector >= sectorCount)
            return true;
        bytes = readBlocks(view, at);
        if (!bytes)
            return true;
        std::span<const uint8_t, 512> sector(bytes, 512);
        if (isFAT16Start(sector) || (!lengthKnown && !isFAT16Continuation(sector)))
            return true;
    }
}

uint64_t FileSystems::fat12SectorsFilled(uint64_t entryCount) { return (entryCount * 12 / 8 + BlockBytes - 1) / BlockBytes; }

uint64_t FileSystems::fat16SectorsFilled(uint64_t entryCount) { return (entryCount * 2 + BlockBytes - 1) / BlockBytes; }

ChainCounts FileSystems::checkChains(const std::vector<uint16_t>& entries, EndOfChainRange endOfChain)
{
    ChainCounts counts;
    const size_t count = entries.size();
    std::vector<bool> visited(count), head(count);
    for (size_t i = 2; i < count; ++i) {
        if (visited[i] || entries[i] == 0 || entries[i] == endOfChain.badMark())
            continue;
        if (entries[i] == 1) {
            ++counts.implausible;
            continue;
        }
        // Each step takes a cluster not visited before, so the walk ends within the table.
        for (uint32_t x = entries[i];;) {
            if (x < count && head[x]) {
                head[x] = false; // the chain runs into a chain seen before: they are one
                break;
            }
            if (endOfChain.holds(x)) {
                ++counts.plausible;
                break;
            }
            if (x < 2 || x >= count || visited[x]) {
                ++counts.implausible;
                break;
            }
            visited[x] = true;
            x = entries[x];
        }
        head[i] = true;
    }
    return counts;
}

bool FileSystems::soundAtOtherWidth(Utils::DataView& view, uint64_t block, bool narrow)
{
    // Read again: the decoding that counted may have moved the view off the first sector.
    const uint8_t* bytes = readBlocks(view, block);
    if (!bytes)
        return false;
    const std::span<const uint8_t, 512> first(bytes, 512);
    std::vector<uint16_t> other;
    const bool read = narrow ? isFAT16Start(first) && decodeFAT16Entries(view, block, 256, other)
                             : isFAT12Start(first) && decodeFAT12Entries(view, block, 12, other);
    if (!read)
        return false;
    const ChainCounts otherCounts = checkChains(other, narrow ? FAT16EndOfChain : FAT12EndOfChain);
    return otherCounts.implausible == 0 && otherCounts.plausible != 0;
}

ChainCounts FileSystems::checkChains32(FATEntryWindow& window, Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount)
{
    ChainCounts counts;
    window.reset();
    const uint64_t count = readableEntries(view, firstSector, sectorCount);
    ClusterRanges visited;
    std::unordered_set<uint64_t> heads;
    uint64_t chains = 0;
    for (uint64_t i = 2; i < count && chains < MaxChains32; ++i) {
        if (visited.contains(i))
            continue;
        const uint32_t value = window.entry(view, firstSector, sectorCount, i) & FAT32LinkMask;
        if (value == 0 || value == FAT32EndOfChain.badMark())
            continue;
        if (value == 1) {
            ++counts.implausible;
            continue;
        }
        for (uint64_t x = value;;) {
            if (heads.erase(x))
                break;
            if (FAT32EndOfChain.holds(uint32_t(x))) {
                ++counts.plausible;
                break;
            }
            if (x < 2 || x >= count || visited.contains(x)) {
                ++counts.implausible;
                break;
            }
            visited.add(x);
            x = window.entry(view, firstSector, sectorCount, x) & FAT32LinkMask;
        }
        heads.insert(i);
        ++chains;
    }
    return counts;
}

ChainCounts FileSystems::checkExFATEntries(FATEntryWindow& window, Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount)
{
    ChainCounts counts;
    window.reset();
    const uint64_t count = sectorCount * (BlockBytes / 4);
    const uint64_t readable = readableEntries(view, firstSector, sectorCount);
    for (uint64_t i = 2; i < readable; ++i) {
        const uint32_t value = window.entry(view, firstSector, sectorCount, i);
        if (value == 0 || value == 0xFFFFFFFF || (value >= 2 && value <= count + 2))
            ++counts.plausible;
        else
            ++counts.implausible;
    }
    return counts;
}
