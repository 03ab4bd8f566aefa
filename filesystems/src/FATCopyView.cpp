// FileSystems::FATCopyView.
#include "filesystems/src/FATCopyView.h"

#include "filesystems/src/BlockReadInternal.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace FileSystems;

namespace {
/// How far, and on how many sectors, two copies are compared before one lends a sector.
constexpr uint64_t CompareRadius = 16;
constexpr uint32_t CompareSectors = 4;
} // namespace

FATCopyView::FATCopyView(
    Utils::DataView* view, uint64_t firstSector, uint64_t sectorsPerCopy, uint32_t copies, uint32_t copyIndex, uint32_t lostFill)
    : Utils::DataViewDelegate(view)
    , FFirstSector(firstSector)
    , FSectorsPerCopy(sectorsPerCopy)
    , FCopies(copies)
    , FCopyIndex(copyIndex)
    , FLostFill(lostFill)
{
}

void FATCopyView::fillLost(uint8_t* out) const
{
    for (uint32_t at = 0; at < BlockBytes; at += 4)
        Utils::writeLittleEndian32(out + at, FLostFill);
}

uint64_t FATCopyView::blockCount() const
{
    // Counts to the end of the underlying view, not of the copy, so that data can also serve the
    // sectors after it. A copy starting past that end gives 0 instead of wrapping round.
    const uint64_t start = FFirstSector + FCopyIndex * FSectorsPerCopy;
    const uint64_t blocks = target()->size() / BlockBytes;
    return blocks > start ? blocks - start : 0;
}

uint64_t FATCopyView::absolutePosition(uint64_t offset) const
{
    // The place in this copy, even for a sector whose bytes came from another one.
    return target()->absolutePosition((FFirstSector + FCopyIndex * FSectorsPerCopy) * BlockBytes + offset);
}

// Reads one copy as it lies, with no substitute and no judging, so the comparisons can use it
// without going back into readSector. On failure `out` is left as it was.
bool FATCopyView::readRaw(uint32_t copy, uint64_t index, uint8_t* out)
{
    const uint8_t* bytes = readBlocks(*target(), FFirstSector + copy * FSectorsPerCopy + index);
    if (!bytes)
        return false;
    std::memcpy(out, bytes, BlockBytes);
    return true;
}

// Works outwards from the sector, before and after in turn: for index 10 it compares 9, 11, 8, 12,
// for index 0 it compares 1 to 4. Sectors unreadable in either copy are passed over, one
// difference settles the answer, and with nothing to compare the answer is true.
bool FATCopyView::agreeAround(uint32_t other, uint64_t index)
{
    std::array<uint8_t, BlockBytes> mine;
    std::array<uint8_t, BlockBytes> theirs;
    uint32_t compared = 0;
    for (uint64_t distance = 1; distance <= CompareRadius && compared < CompareSectors; ++distance) {
        for (const bool after : { false, true }) {
            // Keeps index - distance from wrapping below 0.
            if (!after && distance > index)
                continue;
            const uint64_t near = after ? index + distance : index - distance;
            if (near >= FSectorsPerCopy || FLost.contains(Utils::Extent(near, near + 1)))
                continue;
            if (!readRaw(FCopyIndex, near, mine.data()) || !readRaw(other, near, theirs.data()))
                continue;
            if (mine != theirs)
                return false;
            ++compared;
        }
    }
    return true;
}

void FATCopyView::judgeDifferences(uint32_t bits, uint64_t clusterLimit)
{
    // With one copy there is nothing to compare; the null judge also makes readSector skip
    // compareCopies.
    FJudge = FCopies > 1 ? std::make_unique<FATSectorJudge>(*target(), FFirstSector, FSectorsPerCopy, FCopies, bits, clusterLimit)
                         : nullptr;
    FCompared.clear();
    FTaken.clear();
}

// `out` comes in holding this copy's bytes, which stand unless a verdict replaces them. Earlier
// verdicts are applied first: a merged sector is kept as bytes, a taken one only as the number of
// the copy to read.
void FATCopyView::compareCopies(uint64_t index, uint8_t* out)
{
    if (auto merged = FMerged.find(index); merged != FMerged.end()) {
        std::memcpy(out, merged->second.data(), BlockBytes);
        return;
    }
    if (auto taken = FTaken.find(index); taken != FTaken.end()) {
        // Read again: a sector that no longer reads keeps the own copy's bytes.
        std::array<uint8_t, BlockBytes> theirs;
        if (readRaw(taken->second, index, theirs.data()))
            std::memcpy(out, theirs.data(), BlockBytes);
        return;
    }
    if (!FJudge->prepared())
        FJudge->prepare();
    // FCompared also covers sectors where this copy won or nothing differed, which neither map
    // records, so each is judged and logged once.
    if (!FJudge->differs(index) || FCompared.contains(Utils::Extent(index, index + 1)))
        return;
    FCompared.add(index, index + 1);
    // The first candidate is this copy with the bytes already read; other copies join only where
    // their sector can be read.
    std::vector<FATSectorJudge::Candidate> candidates(1);
    candidates[0].copy = FCopyIndex;
    std::memcpy(candidates[0].bytes.data(), out, BlockBytes);
    bool differ = false;
    for (uint32_t other = 0; other < FCopies; ++other) {
        FATSectorJudge::Candidate candidate { other, {} };
        if (other == FCopyIndex || !readRaw(other, index, candidate.bytes.data()))
            continue;
        differ = differ || candidate.bytes != candidates[0].bytes;
        candidates.push_back(candidate);
    }
    if (!differ)
        return;
    BlockBuffer merged;
    // The result must name one of the candidates, since its bytes are looked up next. Merged bytes
    // equal to that copy's mean one copy is enough; anything else is a mix of entries, which must
    // be stored whole because no copy holds it.
    const uint32_t chosen = FJudge->choose(index, candidates, FCopyIndex, merged);
    const auto chosenBytes = std::find_if(candidates.begin(), candidates.end(), [chosen](const auto& one) { return one.copy == chosen; });
    if (merged != chosenBytes->bytes) {
        LOG_WARNING_GLOBAL() << "Table sector " << index << " of copy " << FCopyIndex
                             << " differs from another copy, each wrong in some entries: taking each entry from the copy where it makes sense";
        FMerged.emplace(index, merged);
        FMirrored.add(index, index + 1);
        std::memcpy(out, merged.data(), BlockBytes);
        return;
    }
    if (chosen == FCopyIndex) {
        LOG_INFO_GLOBAL() << "Table sector " << index << " of copy " << FCopyIndex << " differs from another copy: keeping its own";
        return;
    }
    LOG_WARNING_GLOBAL() << "Table sector " << index << " of copy " << FCopyIndex << " differs from copy " << chosen
                         << ", whose entries make more sense: taking copy " << chosen << "'s";
    // Only the copy's number is kept, so later reads fetch the sector from there again.
    FTaken.emplace(index, chosen);
    FMirrored.add(index, index + 1);
    for (const auto& candidate : candidates)
        if (candidate.copy == chosen)
            std::memcpy(out, candidate.bytes.data(), BlockBytes);
}

bool FATCopyView::readSector(uint64_t index, uint8_t* out)
{
    // Past its end the copy has no counterpart in the others, so there is no substitute or
    // judging, and only here can a failed read return false.
    if (index >= FSectorsPerCopy)
        return readRaw(FCopyIndex, index, out);
    // Tested before any read, so a sector once lost, or marked so by markLost, stays lost even if
    // it could be read later.
    if (FLost.contains(Utils::Extent(index, index + 1))) {
        fillLost(out);
        return true;
    }
    if (readRaw(FCopyIndex, index, out)) {
        if (FJudge)
            compareCopies(index, out);
        return true;
    }
    for (uint32_t other = 0; other < FCopies; ++other) {
        if (other == FCopyIndex || !readRaw(other, index, out))
            continue;
        // `out` already holds the other copy's sector; agreeAround uses buffers of its own and
        // leaves it there. If the copies disagree, the next copy or the lost fill overwrites it.
        if (!agreeAround(other, index)) {
            LOG_WARNING_GLOBAL() << "Table sector " << index << " of copy " << FCopyIndex
                                 << " cannot be read, and copy " << other << " differs from it nearby";
            continue;
        }
        // The substitute is read again on each call, but recorded and logged only the first time.
        if (!FMirrored.contains(Utils::Extent(index, index + 1))) {
            FMirrored.add(index, index + 1);
            LOG_INFO_GLOBAL() << "Table sector " << index << " of copy " << FCopyIndex << " taken from copy " << other;
        }
        return true;
    }
    LOG_WARNING_GLOBAL() << "Table sector " << index << " of copy " << FCopyIndex
                         << " cannot be read in any copy: the chains through it are lost";
    // Losing a sector still counts as success, so callers see ordinary entries and must ask isLost
    // to tell them from real ones.
    FLost.add(index, index + 1);
    fillLost(out);
    return true;
}

const uint8_t* FATCopyView::data(uint64_t offset, uint32_t length)
{
    // A length of 0 would make the last sector wrong, and the last test keeps offset + length from
    // overflowing.
    if (length == 0 || length > MaxRead || offset > UINT64_MAX - length)
        return nullptr;
    const uint64_t first = offset / BlockBytes;
    const uint64_t last = (offset + length - 1) / BlockBytes;
    if (last >= blockCount())
        return nullptr;
    // Offset 1000 and length 100 touch sectors 1 and 2: 1024 bytes are read and the result starts
    // at byte 488. The buffer is reused, so a returned pointer holds only until the next call.
    FBuffer.resize((last - first + 1) * BlockBytes);
    for (uint64_t sector = first; sector <= last; ++sector)
        if (!readSector(sector, FBuffer.data() + (sector - first) * BlockBytes))
            return nullptr;
    return FBuffer.data() + offset % BlockBytes;
}
