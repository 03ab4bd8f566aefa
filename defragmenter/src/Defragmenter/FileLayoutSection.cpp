// ContentRecognition::FileLayoutSection.
#include "defragmenter/src/Defragmenter/FileLayoutSection.h"

#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <bit>
#include <utility>

using namespace ContentRecognition;

namespace {

// Models a stretch of a file whose own data is interrupted by foreign runs, and turns it into
// source extents. The factories check their arguments and return either a filled section or the
// empty one. Gaps are then inserted by earliest start, and their open ranges shrink through
// alignment or a known foreign extent. The three extent conversions share one walk, toExtents, and
// differ only in where they place each gap. Gaps must be added before setSourceEnd, because the
// logical length is derived from the gaps present at that call and addGap does not update it.
constexpr uint64_t Unknown = FileLayoutSection::Unknown;

/// a + b, or Unknown when either is unknown or the sum passes 2^64 - 1.
uint64_t addKnown(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    // A sum of exactly 2^64 - 1 does not overflow but is the same value as Unknown, so callers
    // treat it as unknown too.
    if (a == Unknown || b == Unknown || __builtin_add_overflow(a, b, &sum))
        return Unknown;
    return sum;
}

uint64_t roundDown(uint64_t value, uint64_t alignment) { return value - value % alignment; }

/// The smallest multiple of alignment not below value; Unknown when there is none.
uint64_t roundUp(uint64_t value, uint64_t alignment)
{
    const uint64_t rest = value % alignment;
    // With alignment 4096, 5000 leaves a rest of 904, so 3192 is added to reach 8192.
    return rest == 0 ? value : addKnown(value, alignment - rest);
}

/// Placements of one gap: one per alignment step of its range, 1 for a defined gap.
uint64_t placements(const FileLayoutSectionGap& gap, uint32_t alignment)
{
    if (!gap.boundsKnown() || gap.FOffsetPossibilityEnd < gap.FOffsetPossibilityBegin || alignment == 0)
        return 1;
    // A range of 4096 to 12288 at alignment 4096 gives 8192 / 4096 + 1 = 3 starts.
    return (gap.FOffsetPossibilityEnd - gap.FOffsetPossibilityBegin) / alignment + 1;
}

} // namespace

// FGapAlignment is initialised from FBlockSize, which works only while FBlockSize is declared
// first in the class.
FileLayoutSection::FileLayoutSection()
    : FBlockSize(defragBlockSize())
    , FGapAlignment(FBlockSize)
{
}

FileLayoutSection FileLayoutSection::fromSource(uint64_t sourceBegin, uint64_t length)
{
    FileLayoutSection section;
    // Once the sum is known to be representable, the plain addition for the end cannot wrap.
    if (sourceBegin == Unknown || length == Unknown || length == 0
        || addKnown(sourceBegin, length) == Unknown)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FSourceEnd = sourceBegin + length;
    section.FLogicalLength = length;
    return section;
}

FileLayoutSection FileLayoutSection::contiguous(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length)
{
    if (parentBegin == Unknown)
        return FileLayoutSection();
    FileLayoutSection section = fromSource(sourceBegin, length);
    // If fromSource refused its arguments, the parent begin is left out as well, so the caller
    // gets the empty section and not a half-filled one.
    if (section.FSourceBegin != Unknown)
        section.FParentBegin = parentBegin;
    return section;
}

FileLayoutSection FileLayoutSection::openEnded(uint64_t sourceBegin, uint64_t parentBegin)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || parentBegin == Unknown)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FParentBegin = parentBegin;
    return section;
}

FileLayoutSection FileLayoutSection::openEndedWithLength(
    uint64_t sourceBegin, uint64_t parentBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || parentBegin == Unknown || length == Unknown || length == 0)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FParentBegin = parentBegin;
    section.FLogicalLength = length;
    return section;
}

FileLayoutSection FileLayoutSection::withGaps(
    uint64_t sourceBegin, uint64_t sourceEnd, uint64_t parentBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || sourceEnd == Unknown || parentBegin == Unknown || length == Unknown)
        return section;
    // The order of the tests matters: begin below end is established before the subtraction, which
    // would otherwise wrap. The length must leave at least one byte of gap space, so 0 to 12288
    // accepts 8192 but not 12288.
    if (sourceBegin >= sourceEnd || length == 0 || length >= sourceEnd - sourceBegin)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FSourceEnd = sourceEnd;
    section.FParentBegin = parentBegin;
    section.FLogicalLength = length;
    return section;
}

void FileLayoutSection::addGap(const FileLayoutSectionGap& gap)
{
    if (gap.FLength == 0 || gap.FLength == Unknown || !gap.boundsKnown()
        || gap.FOffsetPossibilityBegin > gap.FOffsetPossibilityEnd)
        return;
    // Requiring a representable latest end lets later code add a stored gap's length to its
    // earliest start without wrapping.
    const uint64_t latestEnd = addKnown(gap.FOffsetPossibilityEnd, gap.FLength);
    if (latestEnd == Unknown)
        return;
    auto at = FGaps.begin();
    for (; at != FGaps.end(); ++at) {
        if (at->FOffsetPossibilityBegin < gap.FOffsetPossibilityBegin) {
            // Touching counts as a collision: after a gap at 4096 of length 4096, a new one
            // beginning at 8192 is dropped.
            if (at->FOffsetPossibilityBegin + at->FLength >= gap.FOffsetPossibilityBegin)
                return;
            continue;
        }
        // A gap with the same earliest start also lands here and is dropped, since the new gap's
        // latest end cannot lie below its own start.
        if (at->FOffsetPossibilityBegin <= latestEnd)
            return;
        break;
    }
    FGaps.insert(at, gap);
}

void FileLayoutSection::setSourceEnd(uint64_t end)
{
    if (end == Unknown || FSourceBegin == Unknown)
        return;
    // Every gap counts with its full length, whether or not its start is settled.
    const uint64_t filled = addKnown(FSourceBegin, definedGapSum());
    if (filled == Unknown || end < filled)
        return;
    FSourceEnd = end;
    // With begin 0, one gap of 4096 and end 12288, the logical length becomes 8192. An end equal
    // to the filled part gives a length of 0.
    FLogicalLength = end - filled;
}

// Leaves the logical length alone, unlike setSourceEnd, so the two can disagree afterwards and the
// gap sums show the difference.
void FileLayoutSection::assignSourceEnd(uint64_t end)
{
    if (end != Unknown)
        FSourceEnd = end;
}

void FileLayoutSection::setParentBegin(uint64_t parentBegin)
{
    if (parentBegin != Unknown)
        FParentBegin = parentBegin;
}

// Narrowing is one-way: the wider bounds are not kept, so a later, smaller alignment does not
// bring them back.
void FileLayoutSection::setGapAlignment(uint32_t alignment)
{
    if (alignment == 0)
        return;
    FGapAlignment = alignment;
    for (FileLayoutSectionGap& gap : FGaps) {
        const uint64_t begin = roundUp(gap.FOffsetPossibilityBegin, alignment);
        const uint64_t end = roundDown(gap.FOffsetPossibilityEnd, alignment);
        // At 4096, the range 5000 to 13000 becomes 8192 to 12288, while 5000 to 8000 would become
        // 8192 to 4096 and is left as it was.
        if (begin == Unknown || begin > end)
            continue;
        gap.FOffsetPossibilityBegin = begin;
        gap.FOffsetPossibilityEnd = end;
    }
}

// Halves the candidate until each gap's range holds a multiple of it, then limits it by the gap's
// length. The result is carried from gap to gap, so it can only shrink.
uint32_t FileLayoutSection::bestGapAlignment(uint32_t alignment) const
{
    for (const FileLayoutSectionGap& gap : FGaps) {
        const uint64_t begin = gap.FOffsetPossibilityBegin;
        const uint64_t end = gap.FOffsetPossibilityEnd;
        // A gap fixed at 6144 brings 4096 down to 2048, the first halving with a multiple inside
        // the range.
        while (alignment > 1 && roundUp(begin, alignment) > end)
            alignment /= 2;
        while (alignment > 1 && roundDown(end, alignment) < begin)
            alignment /= 2;
        uint64_t lengthAlignment = 1;
        // The lowest set bit is the largest power of two dividing the length, for example 2048 for
        // 6144. Zero has no such bit and would make the shift invalid; the cap at 2^31 keeps the
        // later cast to 32 bits exact.
        if (gap.FLength != 0)
            lengthAlignment
                = std::min<uint64_t>(uint64_t(1) << std::countr_zero(gap.FLength), uint64_t(1) << 31);
        if (lengthAlignment < alignment)
            alignment = uint32_t(lengthAlignment);
    }
    return alignment;
}

bool FileLayoutSection::allGapsDefined() const
{
    // Equality is enough here because addGap admits no gap with an unknown bound. A section
    // without gaps yields true.
    return std::all_of(FGaps.begin(), FGaps.end(), [](const FileLayoutSectionGap& gap) {
        return gap.FOffsetPossibilityBegin == gap.FOffsetPossibilityEnd;
    });
}

bool FileLayoutSection::isGapless() const
{
    // The last condition keeps the subtraction below from wrapping when the end was assigned below
    // the begin.
    if (FSourceBegin == Unknown || FSourceEnd == Unknown || FLogicalLength == Unknown
        || FSourceEnd < FSourceBegin)
        return false;
    return FSourceEnd - FSourceBegin == FLogicalLength;
}

// Multiplies the placement counts of the gaps, each taken independently: counts of 3 and 2 give 6,
// and no gaps give 1.
uint64_t FileLayoutSection::permutations() const
{
    constexpr uint64_t Cap = uint64_t(1) << 32;
    uint64_t product = 1;
    for (const FileLayoutSectionGap& gap : FGaps) {
        const uint64_t count = placements(gap, FGapAlignment);
        // Both factors can be 2^32, whose product no longer fits in 64 bits, so the overflow test
        // is needed besides the cap.
        if (count > Cap || __builtin_mul_overflow(product, count, &product) || product > Cap)
            return Unknown;
    }
    return product;
}

void FileLayoutSection::fixGapsAtEarliest()
{
    for (FileLayoutSectionGap& gap : FGaps)
        gap.FOffsetPossibilityEnd = gap.FOffsetPossibilityBegin;
}

bool FileLayoutSection::fixGapsFromAllocation(const Utils::Extent& extent)
{
    // An empty extent explains nothing (it is held as [0, 0) and would fit a gap at 0).
    if (!extent.isEmpty() && FGapAlignment != 0) {
        // The extent is widened to whole alignment units: at 4096, 9000 to 10000 becomes 8192 to
        // 12288 with a width of 4096.
        const uint64_t begin = roundDown(extent.begin(), FGapAlignment);
        const uint64_t end = roundUp(extent.end(), FGapAlignment);
        // An unknown width exceeds every stored gap length, so such an extent cannot settle an
        // open gap.
        const uint64_t width = end == Unknown ? Unknown : end - begin;
        for (FileLayoutSectionGap& gap : FGaps) {
            if (gap.isDefined()) {
                // The extent already lies inside a settled gap, so it must not be used to place
                // another one.
                if (gap.FOffsetPossibilityBegin <= begin
                    && end <= addKnown(gap.FOffsetPossibilityBegin, gap.FLength))
                    return false;
                continue;
            }
            if (begin < gap.FOffsetPossibilityBegin || begin > gap.FOffsetPossibilityEnd
                || width > gap.FLength)
                continue;
            // The start is settled only if the extent fills the gap or begins at either bound. For
            // a gap of 8192 with starts 4096 to 16384, the extent 8192 to 16384 fixes it at 8192,
            // while 8192 to 12288 leaves it open.
            if (width == gap.FLength || begin == gap.FOffsetPossibilityBegin
                || begin == gap.FOffsetPossibilityEnd) {
                gap.FOffsetPossibilityBegin = begin;
                gap.FOffsetPossibilityEnd = begin;
                return true;
            }
        }
    }
    if (FVerbose)
        LOG_TRACE(this) << "Could not improve gaps using " << extent;
    return false;
}

// place(index, gap) answers where the file's data stops before the gap and where it resumes.
template <class Place>
void FileLayoutSection::toExtents(uint64_t base, Utils::ExtentSet& out, Place place) const
{
    // With base plus the end representable, none of the additions below can wrap, because
    // positions are clipped to the end.
    if (FSourceBegin == Unknown || FSourceEnd == Unknown || FSourceBegin >= FSourceEnd || base == Unknown
        || addKnown(base, FSourceEnd) == Unknown)
        return;
    // The cursor is the first position neither emitted nor skipped. For a section 0 to 20480 with
    // a gap of 4096 at 4096, the walk emits 0 to 4096, jumps to 8192 and ends with 8192 to 20480.
    uint64_t cursor = FSourceBegin;
    for (size_t index = 0; index < FGaps.size() && cursor < FSourceEnd; ++index) {
        const auto [stop, resume] = place(index, FGaps[index]);
        if (cursor < stop)
            out.append(base + cursor, base + std::min(stop, FSourceEnd));
        // The cursor never moves back, so overlapping gap placements emit no byte twice. An
        // unknown resume is clipped to the section end.
        cursor = std::max(cursor, std::min(resume, FSourceEnd));
    }
    if (cursor < FSourceEnd)
        out.append(base + cursor, base + FSourceEnd);
}

void FileLayoutSection::toEarliestExtents(uint64_t base, Utils::ExtentSet& out) const
{
    toExtents(base, out, [](size_t, const FileLayoutSectionGap& gap) {
        return std::pair(gap.FOffsetPossibilityBegin, addKnown(gap.FOffsetPossibilityBegin, gap.FLength));
    });
}

void FileLayoutSection::toCertainExtents(uint64_t base, Utils::ExtentSet& out) const
{
    // Leaves out everything from the earliest start to the latest end: a gap of 4096 with starts
    // 4096 to 12288 removes 4096 to 16384.
    toExtents(base, out, [](size_t, const FileLayoutSectionGap& gap) {
        return std::pair(gap.FOffsetPossibilityBegin, addKnown(gap.FOffsetPossibilityEnd, gap.FLength));
    });
}

// Each gap takes the remainder of the index by its count and passes on the quotient. With counts 3
// and 2, index 4 gives steps 1 and 1. Indexes from permutations() on repeat earlier placements: 6
// equals 0.
void FileLayoutSection::toPermutationExtents(uint64_t base, Utils::ExtentSet& out, uint64_t index) const
{
    // The starts are worked out in gap order first, each gap taking its digit of the index.
    std::vector<uint64_t> starts;
    starts.reserve(FGaps.size());
    for (const FileLayoutSectionGap& gap : FGaps) {
        const uint64_t count = placements(gap, FGapAlignment);
        // Steps are counted from the gap's own earliest start, so starts are aligned only if that
        // bound is, which setGapAlignment arranges where the range allows.
        starts.push_back(std::min(addKnown(gap.FOffsetPossibilityBegin, (index % count) * FGapAlignment),
            gap.FOffsetPossibilityEnd));
        index /= count;
    }
    toExtents(base, out, [&starts](size_t at, const FileLayoutSectionGap& gap) {
        return std::pair(starts[at], addKnown(starts[at], gap.FLength));
    });
}

uint64_t FileLayoutSection::parentEnd() const { return addKnown(FParentBegin, FLogicalLength); }

// Sums all described gaps, including those whose start is still open.
uint64_t FileLayoutSection::definedGapSum() const
{
    uint64_t sum = 0;
    for (const FileLayoutSectionGap& gap : FGaps)
        sum += gap.FLength;
    return sum;
}

uint64_t FileLayoutSection::definedAndUndefinedGapSum() const
{
    if (FSourceBegin == Unknown || FSourceEnd == Unknown || FParentBegin == Unknown
        || FLogicalLength == Unknown)
        return Unknown;
    const uint64_t filled = addKnown(FSourceBegin, FLogicalLength);
    // Refuses a logical length that does not fit between begin and end, where the subtraction
    // would wrap.
    if (filled == Unknown || FSourceEnd < filled)
        return Unknown;
    return FSourceEnd - filled;
}

uint64_t FileLayoutSection::undefinedGapSum() const
{
    const uint64_t total = definedAndUndefinedGapSum();
    const uint64_t defined = definedGapSum();
    if (total == Unknown || total < defined)
        return Unknown;
    // With 12288 bytes of gap space in total and 4096 described, 8192 remain to be found.
    return total - defined;
}

void FileLayoutSection::dumpMembers(Log::ObjectDumper& dumper) const
{
    if (FParentBegin == Unknown)
        dumper.member("ParentBegin", "Invalid");
    else
        dumper.member("FParentBegin", FParentBegin);
    if (const uint64_t end = parentEnd(); end == Unknown)
        dumper.member("ParentEnd", "Invalid");
    else
        dumper.member("ParentEnd", end);
    // These two are passed on as they are, so an unknown value reaches the dumper as all ones and
    // not as "Invalid".
    dumper.member("FLogicalLength", FLogicalLength);
    dumper.member("FSourceBegin", FSourceBegin);
    if (FSourceEnd == Unknown)
        dumper.member("SourceEnd", "Invalid");
    else
        dumper.member("FSourceEnd", FSourceEnd);
    dumper.member("Permutations", permutations());
    dumper.member("FGapAlignment", FGapAlignment);
    dumper.member("DefinedGapSum", definedGapSum());
    if (FParentBegin == Unknown || FSourceBegin == Unknown || FSourceEnd == Unknown) {
        dumper.member("DefinedAndUndefinedGapSum", "Invalid");
        dumper.member("UndefinedGapSum", "Invalid");
    } else {
        dumper.member("UndefinedGapSum", undefinedGapSum());
        dumper.member("DefinedAndUndefinedGapSum", definedAndUndefinedGapSum());
    }
    dumper.member("FGaps", FGaps);
}
