/*
 * Counts the free bytes of a FAT12, FAT16, FAT32 or exFAT volume by reading its device node
 * directly. freeBytes checks the boot sector's signature and picks the parser by type. The parser
 * checks the geometry before using it for offsets, then counts zero entries in the FAT or set bits
 * in the exFAT allocation bitmap. Reads are bounded by the device size, and a failed check or read
 * gives no value instead of a partial count.
 */
#include "devices/linux/src/FatFreeSpace.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace Devices::Linux;

namespace {

// Limits memory on large volumes. It is a multiple of the 2 and 4 byte FAT entries and the 32 byte
// directory entries, so none is split between chunks.
constexpr size_t cChunkBytes = 1024 * 1024;
// A root directory whose allocation bitmap entry is not among its first clusters is damaged
// beyond what a count of free space should follow.
constexpr uint32_t cMaxRootClusters = 4096;

// Building values byte by byte works at odd addresses and on hosts of either byte order.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

} // namespace

std::optional<uint64_t> FatFreeSpace::freeBytes(
    const std::string& node, const std::string& type, uint64_t deviceBytes)
{
    if ((type != "vfat" && type != "exfat") || deviceBytes < 512)
        return std::nullopt;
    const int handle = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return std::nullopt;
    const FatFreeSpace volume(handle, deviceBytes);
    uint8_t boot[512];
    std::optional<uint64_t> result;
    if (volume.read(0, boot, sizeof(boot)) && boot[510] == 0x55 && boot[511] == 0xAA)
        result = type == "exfat" ? volume.exFatFreeBytes(boot) : volume.fatFreeBytes(boot);
    ::close(handle);
    return result;
}

bool FatFreeSpace::read(uint64_t offset, void* buffer, size_t size) const
{
    // Subtracting avoids the wrap that offset + size could suffer with a huge offset.
    if (offset > FDeviceBytes || size > FDeviceBytes - offset)
        return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size != 0) {
        // pread may deliver less than asked, so the loop continues behind what arrived. Zero means
        // the end of the device and counts as failure.
        const ssize_t got = ::pread(FHandle, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += uint64_t(got);
        size -= size_t(got);
    }
    return true;
}

std::optional<uint64_t> FatFreeSpace::fatFreeBytes(const uint8_t* boot) const
{
    const uint32_t sectorBytes = le16(boot + 11);
    const uint32_t clusterSectors = boot[13];
    const uint32_t reserved = le16(boot + 14);
    const uint32_t fats = boot[16];
    const uint32_t rootEntries = le16(boot + 17);
    // The 16-bit sector count is zero when the volume needs the 32-bit one.
    const uint64_t totalSectors = le16(boot + 19) != 0 ? le16(boot + 19) : le32(boot + 32);
    const bool fat32Layout = le16(boot + 22) == 0;
    const uint64_t fatSectors = fat32Layout ? le32(boot + 36) : le16(boot + 22);
    // has_single_bit also refuses zero, which protects the division by clusterSectors below.
    if ((sectorBytes != 512 && sectorBytes != 1024 && sectorBytes != 2048 && sectorBytes != 4096)
        || !std::has_single_bit(clusterSectors) || reserved == 0 || fats == 0 || totalSectors == 0
        || fatSectors == 0 || totalSectors * sectorBytes > FDeviceBytes)
        return std::nullopt;
    // Rounds the root directory up to whole sectors: 512 entries of 32 bytes take 32 sectors of
    // 512 bytes. It is 0 when there are no fixed root entries.
    const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + sectorBytes - 1) / sectorBytes;
    const uint64_t dataStart = reserved + fats * fatSectors + rootSectors;
    if (dataStart >= totalSectors)
        return std::nullopt;
    const uint64_t clusters = (totalSectors - dataStart) / clusterSectors;
    // The count of clusters decides the FAT's width; a layout that disagrees is damaged.
    const unsigned bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    if (clusters == 0 || fat32Layout != (bits == 32))
        return std::nullopt;
    // Cluster numbers start at 2, so the FAT has two extra entries in front. For 101 clusters in
    // FAT12, 103 entries of 12 bits need 154.5 bytes, rounded up to 155.
    const uint64_t entries = clusters + 2;
    const uint64_t neededBytes = (entries * bits + 7) / 8;
    if (neededBytes > fatSectors * sectorBytes)
        return std::nullopt;

    const uint64_t fatStart = uint64_t(reserved) * sectorBytes;
    uint64_t freeClusters = 0;
    if (bits == 12) {
        // At most 6 KB; its entries straddle bytes, so it is read whole.
        std::vector<uint8_t> fat(neededBytes);
        if (!read(fatStart, fat.data(), fat.size()))
            return std::nullopt;
        for (uint64_t entry = 2; entry < entries; ++entry) {
            // Two entries share three bytes. Entry 2 starts at byte 3 and uses the low 12 bits of
            // the pair; entry 3 starts at byte 4 and uses the high 12.
            const uint8_t* p = fat.data() + entry * 3 / 2;
            const uint16_t pair = le16(p);
            freeClusters += ((entry & 1) ? pair >> 4 : pair & 0xFFF) == 0;
        }
    } else {
        const size_t entryBytes = bits / 8;
        std::vector<uint8_t> chunk(cChunkBytes);
        for (uint64_t entry = 0; entry < entries;) {
            const uint64_t count = std::min<uint64_t>(entries - entry, cChunkBytes / entryBytes);
            if (!read(fatStart + entry * entryBytes, chunk.data(), size_t(count * entryBytes)))
                return std::nullopt;
            for (uint64_t i = 0; i < count; ++i, ++entry) {
                const uint8_t* p = chunk.data() + i * entryBytes;
                // A FAT32 entry has 28 significant bits; the upper four are reserved and must not
                // make a free cluster look used.
                const uint32_t value = bits == 16 ? le16(p) : le32(p) & 0x0FFFFFFF;
                freeClusters += entry >= 2 && value == 0;
            }
        }
    }
    return freeClusters * clusterSectors * sectorBytes;
}

std::optional<uint64_t> FatFreeSpace::exFatFreeBytes(const uint8_t* boot) const
{
    if (std::memcmp(boot + 3, "EXFAT   ", 8) != 0)
        return std::nullopt;
    const unsigned sectorShift = boot[108];
    const unsigned clusterShift = boot[109];
    // Sectors are 512 to 4096 bytes and clusters at most 32 MB. The sector shift is checked first
    // so that 25 - sectorShift cannot wrap.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift)
        return std::nullopt;
    const uint64_t volumeSectors = le64(boot + 72);
    const uint64_t fatOffset = le32(boot + 80);
    const uint64_t fatLength = le32(boot + 84);
    const uint64_t heapOffset = le32(boot + 88);
    const uint64_t clusterCount = le32(boot + 92);
    const uint32_t rootCluster = le32(boot + 96);
    const unsigned fats = boot[110];
    // The device size is shifted down because shifting the 64-bit volumeSectors up could overflow.
    if (volumeSectors == 0 || volumeSectors > FDeviceBytes >> sectorShift || (fats != 1 && fats != 2)
        || clusterCount == 0 || fatOffset == 0 || fatOffset + fats * fatLength > heapOffset
        || heapOffset + (clusterCount << clusterShift) > volumeSectors
        || (clusterCount + 2) * 4 > fatLength << sectorShift)
        return std::nullopt;
    const uint64_t clusterBytes = uint64_t(1) << (sectorShift + clusterShift);
    // With 100 clusters, the valid numbers are 2 to 101.
    const auto validCluster = [&](uint64_t cluster) { return cluster >= 2 && cluster < clusterCount + 2; };
    const auto clusterStart
        = [&](uint64_t cluster) { return (heapOffset << sectorShift) + (cluster - 2) * clusterBytes; };
    if (!validCluster(rootCluster))
        return std::nullopt;

    // The first allocation bitmap's entry in the root directory, whose clusters the FAT chains.
    uint64_t bitmapCluster = 0, bitmapBytes = 0;
    bool found = false;
    // Both sizes are powers of two, so whole chunks fill a cluster exactly.
    std::vector<uint8_t> chunk(std::min<uint64_t>(clusterBytes, cChunkBytes));
    uint64_t cluster = rootCluster;
    // The step limit ends the walk if a damaged chain loops.
    for (uint32_t step = 0; !found && step < cMaxRootClusters; ++step) {
        for (uint64_t done = 0; !found && done < clusterBytes; done += chunk.size()) {
            if (!read(clusterStart(cluster) + done, chunk.data(), chunk.size()))
                return std::nullopt;
            for (size_t at = 0; at < chunk.size(); at += 32) {
                const uint8_t* entry = chunk.data() + at;
                if (entry[0] == 0x00)
                    return std::nullopt; // the end of the directory
                // Type 0x81 is an allocation bitmap; a clear lowest flag bit marks the first one.
                if (entry[0] == 0x81 && (entry[1] & 1) == 0) {
                    bitmapCluster = le32(entry + 20);
                    bitmapBytes = le64(entry + 24);
                    found = true;
                    break;
                }
            }
        }
        if (found)
            break;
        uint8_t next[4];
        if (!read((fatOffset << sectorShift) + cluster * 4, next, sizeof(next)))
            return std::nullopt;
        cluster = le32(next);
        if (!validCluster(cluster))
            return std::nullopt; // the end of the chain, or a broken one
    }
    const uint64_t neededBytes = (clusterCount + 7) / 8;
    // The bitmap must cover each cluster and end inside the cluster heap.
    if (!found || !validCluster(bitmapCluster) || bitmapBytes < neededBytes
        || bitmapCluster - 2 + (neededBytes + clusterBytes - 1) / clusterBytes > clusterCount)
        return std::nullopt;

    // The bitmap lies in consecutive clusters, as the system's own driver reads it.
    uint64_t used = 0;
    for (uint64_t done = 0; done < neededBytes;) {
        const size_t count = size_t(std::min<uint64_t>(neededBytes - done, chunk.size()));
        if (!read(clusterStart(bitmapCluster) + done, chunk.data(), count))
            return std::nullopt;
        for (size_t i = 0; i < count; ++i, ++done) {
            uint8_t byte = chunk[i];
            // Bits past the last cluster carry no meaning. With 13 clusters the second byte is
            // masked with 0x1F; otherwise stray bits could push used above clusterCount and wrap
            // the subtraction below.
            if (done == neededBytes - 1 && clusterCount % 8 != 0)
                byte &= uint8_t((1u << (clusterCount % 8)) - 1);
            used += unsigned(std::popcount(byte));
        }
    }
    return (clusterCount - used) * clusterBytes;
}
