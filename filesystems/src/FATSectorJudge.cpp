// FileSystems::FATSectorJudge.
#include "filesystems/src/FATSectorJudge.h"

#include "filesystems/src/FATTableChecks.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <cstring>

using namespace FileSystems;

namespace {
// Decides, for a table sector whose copies disagree, which copy's bytes fit best with the rest of
// that copy's table. prepare() has to run first: it finds the differing sectors and counts links
// to the clusters they hold or name, and until then links() answers 0. choose() then scores each
// candidate through score(), picks one and patches its defective entries from the others. Entries
// are read through entry(), which puts the candidate's bytes in place of the judged sector and
// takes neighbouring sectors from the FRead cache, so that cache must be cleared between sectors
// to stay small.
constexpr uint32_t Unknown = UINT32_MAX;
/// Most clusters whose agreed links are counted: beyond, a copy is judged by its own sectors.
constexpr size_t MaxTracked = size_t(1) << 22;
} // namespace

FATSectorJudge::FATSectorJudge(
    Utils::DataView& view, uint64_t firstSector, uint64_t sectorsPerCopy, uint32_t copies, uint32_t bits, uint64_t clusterLimit)
    : FView(view)
    , FFirstSector(firstSector)
    , FSectorsPerCopy(sectorsPerCopy)
    , FCopies(copies)
    , FBits(bits)
    , FClusterLimit(clusterLimit)
{
}

const uint8_t* FATSectorJudge::rawSector(uint32_t copy, uint64_t sector)
{
    // The key is unique only while `sector` is below FSectorsPerCopy, which entry() checks before
    // it calls. A failed read is kept as an empty optional, so it is not tried again until FRead
    // is cleared. The pointer returned points into the map and dies with that clearing.
    auto [at, added] = FRead.try_emplace(uint64_t(copy) * FSectorsPerCopy + sector);
    if (added) {
        if (const uint8_t* bytes = readBlocks(FView, FFirstSector + uint64_t(copy) * FSectorsPerCopy + sector)) {
            at->second.emplace();
            std::memcpy(at->second->data(), bytes, BlockBytes);
        }
    }
    return at->second ? at->second->data() : nullptr;
}

std::optional<uint32_t> FATSectorJudge::entry(uint32_t copy, uint64_t cluster, uint64_t index, const BlockBuffer& bytes)
{
    // Bytes are gathered one at a time because a FAT12 entry can straddle two sectors: cluster 341
    // begins at byte 341 * 3 / 2 = 511, so its second byte is byte 0 of sector 1. With `index` 0,
    // the first byte comes from `bytes` and the second from the copy itself.
    const uint64_t first = entryByte(cluster);
    const uint32_t length = FBits == 32 ? 4 : 2;
    uint8_t value[4] = {};
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t sector = (first + i) / BlockBytes;
        if (sector >= FSectorsPerCopy)
            return std::nullopt;
        const uint8_t* source = sector == index ? bytes.data() : rawSector(copy, sector);
        if (!source)
            return std::nullopt;
        value[i] = source[(first + i) % BlockBytes];
    }
    if (FBits == 32)
        return Utils::readLittleEndian32(value) & FAT32LinkMask;
    const uint32_t wide = Utils::readLittleEndian16(value);
    if (FBits == 16)
        return wide;
    // Two FAT12 entries share three bytes. With bytes 03 40 00 at offset 3, cluster 2 reads 0x4003
    // and keeps the low 12 bits, 3, while cluster 3 reads 0x0040 from offset 4 and keeps the high
    // 12 bits, 4.
    return cluster % 2 ? wide >> 4 : wide & 0xFFF;
}

uint64_t FATSectorJudge::firstClusterTouching(uint64_t index) const
{
    const uint64_t sectorBegin = index * BlockBytes;
    // For FAT12 the estimate starts one cluster low and the loop below moves it up. For sector 1,
    // 512 * 2 / 3 - 1 gives 340, whose two bytes end at 512, so the loop steps to 341, which has a
    // byte in each sector. For 16 and 32 bits the division is exact.
    uint64_t cluster = FBits == 12 ? (sectorBegin * 2 / 3 > 0 ? sectorBegin * 2 / 3 - 1 : 0) : sectorBegin * 8 / FBits;
    while (entryByte(cluster) + (FBits == 32 ? 4 : 2) <= sectorBegin)
        ++cluster;
    return cluster;
}

uint32_t FATSectorJudge::links(uint32_t copy, uint64_t cluster) const
{
    uint32_t count = 0;
    // Set 0 holds the links the copies agree on, set 1 + copy those of this copy alone. When the
    // counts were dropped for size the maps are empty, and the answer is 0 for any cluster.
    for (const size_t set : { size_t(0), size_t(1) + copy }) {
        if (set >= FLinks.size())
            continue;
        auto found = FLinks[set].find(uint32_t(cluster));
        count += found == FLinks[set].end() ? 0 : found->second;
    }
    return count;
}

// Works in two passes over the table: the first records the differing sectors and seeds FLinks[0]
// with the clusters worth counting, the second counts the links to just those clusters. The second
// is skipped when nothing differs or too many clusters would be tracked.
void FATSectorJudge::prepare()
{
    FPrepared = true;
    FDiffering.clear();
    FLinks.assign(1 + FCopies, {});
    FLinksKnown = true;
    const uint64_t sectors = FSectorsPerCopy;
    // A length read from a damaged boot sector may run far past the view: no copy gives more.
    const uint64_t blocks = FView.size() / BlockBytes;
    // The comparison keeps the subtraction from wrapping when the table starts past the end of the
    // view; `readable` is then 0 and no sector is compared.
    const uint64_t readable = std::min(sectors, blocks > FFirstSector ? blocks - FFirstSector : 0);
    std::vector<std::optional<BlockBuffer>> copies(FCopies);
    std::vector<uint32_t> values;
    // A tracked cluster gets a count of 0 in set 0, so the keys of that map double as the list of
    // clusters to count. Past the limit, the whole count is given up rather than kept in part,
    // since a partial count would favour some clusters over others.
    auto track = [this](uint64_t cluster) {
        if (!FLinksKnown || cluster < 2 || cluster >= FClusterLimit)
            return;
        if (FLinks[0].size() >= MaxTracked) {
            FLinksKnown = false;
            FLinks.assign(1 + FCopies, {});
            return;
        }
        FLinks[0].try_emplace(uint32_t(cluster), 0);
    };
    for (uint64_t index = 0; index < readable; ++index) {
        const BlockBuffer* first = nullptr;
        bool differ = false;
        for (uint32_t copy = 0; copy < FCopies; ++copy) {
            copies[copy].reset();
            if (const uint8_t* bytes = readBlocks(FView, FFirstSector + uint64_t(copy) * sectors + index)) {
                copies[copy].emplace();
                std::memcpy(copies[copy]->data(), bytes, BlockBytes);
                // `first` points into `copies`, which never changes size here, so it stays valid
                // through the loop. Unreadable copies are left out of the comparison, and a sector
                // that just one copy can supply never counts as differing.
                differ = differ || (first && *first != *copies[copy]);
                first = first ? first : &*copies[copy];
            }
        }
        if (!differ)
            continue;
        FDiffering.add(index, index + 1);
        // The clusters whose entries differ, and what each copy links them to.
        FRead.clear();
        std::vector<std::vector<uint32_t>> read;
        for (uint32_t copy = 0; copy < FCopies; ++copy) {
            if (!copies[copy])
                continue;
            // Only `values` matters here; the score itself is dropped, as the link counts do not
            // exist yet. The list's length depends on the sector index alone, so the lists of the
            // copies line up and `one[i]` below names the same cluster in each.
            score(index, Candidate { copy, *copies[copy] }, values);
            read.push_back(values);
        }
        const uint64_t firstCluster = firstClusterTouching(index);
        for (size_t i = 0; i < read.front().size(); ++i) {
            const bool differs = std::any_of(read.begin(), read.end(), [&](const auto& one) { return one[i] != read.front()[i]; });
            if (!differs)
                continue;
            track(firstCluster + i);
            for (const auto& one : read)
                track(one[i]);
        }
    }
    FRead.clear();
    if (FDiffering.empty() || !FLinksKnown)
        return;
    // Every link to a tracked cluster: one all copies agree on once, one they differ on once for
    // each copy that holds it.
    const uint64_t clusters = std::min<uint64_t>(FClusterLimit, readable * BlockBytes * 8 / FBits);
    BlockBuffer none {};
    std::vector<std::optional<uint32_t>> value(FCopies);
    for (uint64_t cluster = 2; cluster < clusters; ++cluster) {
        bool agree = true;
        const std::optional<uint32_t>* known = nullptr;
        for (uint32_t copy = 0; copy < FCopies; ++copy) {
            // No sector has the index UINT64_MAX, so `none` is never read and each byte comes from
            // the copy's own sectors.
            value[copy] = entry(copy, cluster, UINT64_MAX, none);
            if (!value[copy])
                continue;
            agree = agree && (!known || **known == *value[copy]);
            known = known ? known : &value[copy];
        }
        for (uint32_t copy = 0; copy < FCopies && known; ++copy) {
            if (!value[copy] || !FLinks[0].contains(*value[copy]))
                continue;
            // If two copies both link 5 to 9, FLinks[0][9] rises once and the loop stops; counting
            // it per copy would make cluster 9 look linked twice, which score() takes for a
            // defect. If copy 0 says 9 and copy 1 says 7, FLinks[1][9] and FLinks[2][7] rise
            // instead, provided those clusters are tracked.
            ++FLinks[agree ? 0 : 1 + copy][*value[copy]];
            if (agree)
                break;
        }
        // Only the sectors of the last few clusters are kept.
        if (FRead.size() > 8 * size_t(FCopies))
            FRead.clear();
    }
    FRead.clear();
}

FATSectorJudge::Score FATSectorJudge::score(
    uint64_t index, const Candidate& candidate, std::vector<uint32_t>& values, const std::vector<bool>* contested,
    std::vector<bool>* defective)
{
    if (defective)
        defective->clear();
    const uint32_t top = FBits == 12 ? 0xFFF : FBits == 16 ? 0xFFFF : 0x0FFFFFFF;
    // For FAT12 this gives 0xFF7 as the bad-cluster mark and 0xFF0 as the lowest reserved value;
    // for FAT16 they are 0xFFF7 and 0xFFF0.
    const uint32_t bad = top - 8;
    const uint32_t reservedLow = top - 15; // reserved values up to the bad-cluster mark
    Score result;
    values.clear();
    // Every cluster whose entry has a byte in the sector.
    const uint64_t sectorEnd = (index + 1) * BlockBytes;
    for (uint64_t cluster = firstClusterTouching(index); entryByte(cluster) < sectorEnd; ++cluster) {
        const std::optional<uint32_t> read = cluster < FClusterLimit ? entry(candidate.copy, cluster, index, candidate.bytes) : std::nullopt;
        // Unreadable entries and clusters past the limit still take a place in the list, because
        // choose() finds a cluster by its position.
        values.push_back(read.value_or(Unknown));
        if (defective)
            defective->push_back(false);
        const uint64_t before_ = result.defects;
        // The destructor runs at each `continue` as well as at the end of the loop body, so an
        // entry is flagged whichever branch counted the defect. It must see the live counter,
        // hence the reference beside the copied old value.
        struct Mark {
            std::vector<bool>* defective;
            const uint64_t& defects;
            uint64_t was;
            ~Mark()
            {
                if (defective && defects != was)
                    defective->back() = true;
            }
        } mark { defective, result.defects, before_ };
        if (cluster < 2 || !read)
            continue;
        const uint32_t value = *read;
        const std::optional<uint32_t> before = cluster > 2 ? entry(candidate.copy, cluster - 1, index, candidate.bytes) : std::nullopt;
        // A cluster counts as claimed when its predecessor links to it, the usual case in an
        // unfragmented file, or when a counted link names it. The first test works without any
        // link counts.
        const bool claimed = before == cluster || links(candidate.copy, cluster) != 0;
        // Without `contested` nothing is weighed, so `sound` stays 0 on the first of choose()'s
        // two scorings.
        const bool weighed = contested && values.size() <= contested->size() && (*contested)[values.size() - 1];
        if (value == 0 || value == bad) {
            // Free, or marked bad, where the cluster before runs on into it.
            result.defects += claimed;
            continue;
        }
        // On a volume of that many clusters (FAT12's largest), the values from 0xFF0 up to
        // its last cluster are links.
        if (value > top || (value >= reservedLow && value < bad && value >= FClusterLimit)) {
            ++result.defects;
            continue;
        }
        if (value > bad) {
            ++result.allocated;
            result.sound += claimed && weighed;
            continue;
        }
        // Besides values outside the cluster range, this catches an entry that links to itself, a
        // loop of one cluster.
        if (value < 2 || value >= FClusterLimit || value == cluster) {
            ++result.defects;
            continue;
        }
        ++result.allocated;
        result.sound += claimed && weighed;
        // The cluster linked to must be in use, and not already the next of the cluster before it.
        const std::optional<uint32_t> next = entry(candidate.copy, value, index, candidate.bytes);
        // If cluster 10 links to 20 while 19 links there too, two chains would share cluster 20,
        // which is a defect. The test is left out when the cluster before the target is the one
        // being scored, as its own link would be mistaken for a second one. For the same reason
        // links() must exceed 1, not 0. An unreadable target adds no defect here.
        const std::optional<uint32_t> beforeNext = value - 1 != cluster && value > 2
            ? entry(candidate.copy, value - 1, index, candidate.bytes)
            : std::nullopt;
        if (next == 0u || beforeNext == value || links(candidate.copy, value) > 1)
            ++result.defects;
    }
    return result;
}

// `candidates` must not be empty, since the first one is used as the reference. They are scored
// twice because `sound` depends on which clusters are contested, and that is known only once the
// values of each candidate have been read.
uint32_t FATSectorJudge::choose(uint64_t index, std::span<const Candidate> candidates, uint32_t preferred, BlockBuffer& merged)
{
    FRead.clear();
    struct Judged {
        uint32_t copy;
        Score score;
        std::vector<uint32_t> values;
    };
    std::vector<Judged> judged;
    for (const Candidate& candidate : candidates) {
        Judged one { candidate.copy, {}, {} };
        score(index, candidate, one.values);
        judged.push_back(std::move(one));
    }
    std::vector<bool> contested(judged.front().values.size());
    for (size_t i = 0; i < contested.size(); ++i)
        contested[i] = std::any_of(judged.begin(), judged.end(),
            [&](const Judged& one) { return i < one.values.size() && one.values[i] != judged.front().values[i]; });
    std::vector<std::vector<bool>> defective(judged.size());
    for (size_t i = 0; i < judged.size(); ++i)
        judged[i].score = score(index, candidates[i], judged[i].values, &contested, &defective[i]);
    FRead.clear();
    // The preferred copy starts as the best and another has to beat it outright, so a full tie
    // leaves it in place. If it is not among the candidates, the first one takes that role.
    auto kept = std::find_if(judged.begin(), judged.end(), [preferred](const Judged& one) { return one.copy == preferred; });
    if (kept == judged.end())
        kept = judged.begin();
    const Judged* best = &*kept;
    for (const Judged& one : judged) {
        if (&one == best)
            continue;
        const Score& a = one.score;
        const Score& b = best->score;
        bool better = a.defects != b.defects ? a.defects < b.defects : a.sound > b.sound;
        if (a.defects == b.defects && a.sound == b.sound) {
            // A sector that lost its entries reads as free; one value changed alone tells nothing.
            size_t differing = 0;
            for (size_t i = 0; i < one.values.size() && i < best->values.size(); ++i)
                differing += one.values[i] != best->values[i];
            // A zeroed sector can tie on defects and sound entries with one that holds 50 chain
            // entries; the allocated count then decides. With a single differing value, the
            // current best stays.
            better = differing > 1 && a.allocated > b.allocated;
        }
        if (better)
            best = &one;
    }
    // `judged` was filled in the order of `candidates`, so the position of the best in one is its
    // position in the other.
    const size_t chosen = size_t(best - judged.data());
    merged = candidates[chosen].bytes;
    const uint64_t firstCluster = firstClusterTouching(index);
    const uint32_t length = FBits == 32 ? 4 : 2;
    for (size_t i = 0; i < best->values.size(); ++i) {
        if (!defective[chosen][i])
            continue;
        const uint64_t byte = entryByte(firstCluster + i);
        // For sector 0 of a FAT12 table this skips cluster 341, whose bytes are 511 and 512;
        // writing it would run past the end of `merged`.
        if (byte < index * BlockBytes || byte + length > (index + 1) * BlockBytes)
            continue; // an entry reaching into the next sector stays as it is
        // The first other candidate with a known, different and defect-free value supplies the
        // entry; if there is none, the chosen copy's value stays.
        for (size_t other = 0; other < judged.size(); ++other) {
            const uint32_t value = judged[other].values[i];
            if (other == chosen || defective[other][i] || value == Unknown || value == best->values[i])
                continue;
            uint8_t* at = merged.data() + (byte - index * BlockBytes);
            if (FBits == 32) {
                Utils::writeLittleEndian32(at, value);
            } else if (FBits == 16) {
                Utils::writeLittleEndian16(at, uint16_t(value));
            } else {
                const uint16_t wide = Utils::readLittleEndian16(at);
                // The 16 bits read also hold four bits of the neighbouring entry, which must
                // survive. Writing 0xABC over 0x1235 gives 0xABC5 for an odd cluster and 0x1ABC
                // for an even one.
                Utils::writeLittleEndian16(at,
                    uint16_t((firstCluster + i) % 2 ? (wide & 0x000F) | value << 4 : (wide & 0xF000) | value));
            }
            break;
        }
    }
    // This is the copy the merge started from, even where `merged` now holds entries of other
    // copies.
    return best->copy;
}

uint32_t FATSectorJudge::choose(uint64_t index, std::span<const Candidate> candidates, uint32_t preferred)
{
    BlockBuffer merged;
    return choose(index, candidates, preferred, merged);
}
