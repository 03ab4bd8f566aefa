// ContentRecognition::FileLayoutSection: a stretch of the source that holds a known amount of a
// file's own data, interrupted by gaps of foreign data whose starts may still be open. Positions
// are relative to the file's header; all ones means unknown and is never used as a position.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSectionGap.h"

#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class Extent;
class ExtentSet;
}

namespace ContentRecognition {

class FileLayoutSection {
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);
    using Gaps = std::vector<FileLayoutSectionGap>;

    /// The empty section: every position and length unknown, no gaps, the gap alignment the
    /// current defrag block size.
    FileLayoutSection();

    // Each form yields the empty section when its conditions fail.
    /// [sourceBegin, sourceBegin + length), parent begin unknown; length non-zero.
    static FileLayoutSection fromSource(uint64_t sourceBegin, uint64_t length);
    /// [sourceBegin, sourceBegin + length) at parentBegin; length non-zero.
    static FileLayoutSection contiguous(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length);
    /// End and logical length unknown.
    static FileLayoutSection openEnded(uint64_t sourceBegin, uint64_t parentBegin);
    /// End unknown; length non-zero.
    static FileLayoutSection openEndedWithLength(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length);
    /// [sourceBegin, sourceEnd) holding length bytes of the file and gap space still to be
    /// described; length non-zero and below sourceEnd - sourceBegin.
    static FileLayoutSection withGaps(
        uint64_t sourceBegin, uint64_t sourceEnd, uint64_t parentBegin, uint64_t length);

    /// Inserts the gap in order. Dropped without report: a zero or unknown length, an unknown
    /// bound, begin above end, a latest end past 2^64, and a gap that would touch or overlap a
    /// neighbour (the earlier one judged at its earliest placement, the new one at its latest).
    void addGap(const FileLayoutSectionGap& gap);
    /// Sets the end and derives the logical length from it; ignored for all ones, for an
    /// unknown begin and for an end below begin plus the defined gaps.
    void setSourceEnd(uint64_t end);
    /// Plain setters; all ones is ignored.
    void assignSourceEnd(uint64_t end);
    void setParentBegin(uint64_t parentBegin);
    /// Sets the alignment and narrows every gap's possibility range to multiples of it. A gap
    /// whose range holds no multiple keeps its bounds; 0 is ignored.
    void setGapAlignment(uint32_t alignment);
    /// The largest alignment, at most `alignment`, that every gap's range and length admit.
    uint32_t bestGapAlignment(uint32_t alignment) const;

    bool allGapsDefined() const;
    /// Begin and end known and their distance equal to the logical length.
    bool isGapless() const;
    bool gapsAccountedFor() const { return definedAndUndefinedGapSum() == definedGapSum(); }
    /// Distinct placements of the gaps; all ones above 2^32.
    uint64_t permutations() const;

    /// Every open gap is placed at its earliest start.
    void fixGapsAtEarliest();
    /// Places an open gap that the foreign extent (relative to the header) explains; true when a
    /// gap became defined.
    bool fixGapsFromAllocation(const Utils::Extent& extent);

    // Append source extents (base + relative positions) to out; nothing for a section whose
    // begin or end is unknown.
    /// Every gap at its earliest start.
    void toEarliestExtents(uint64_t base, Utils::ExtentSet& out) const;
    /// Only bytes that are the file's for every placement.
    void toCertainExtents(uint64_t base, Utils::ExtentSet& out) const;
    /// The placement numbered index (mixed radix, first gap least significant).
    void toPermutationExtents(uint64_t base, Utils::ExtentSet& out, uint64_t index) const;

    uint32_t blockSize() const { return FBlockSize; }
    const Gaps& gaps() const { return FGaps; }
    uint32_t gapAlignment() const { return FGapAlignment; }
    uint64_t sourceBegin() const { return FSourceBegin; }
    uint64_t sourceEnd() const { return FSourceEnd; }
    uint64_t parentBegin() const { return FParentBegin; }
    uint64_t logicalLength() const { return FLogicalLength; }
    bool isVerbose() const { return FVerbose; }
    void setVerbose(bool verbose) { FVerbose = verbose; }

    /// Parent begin + logical length; unknown when either is.
    uint64_t parentEnd() const;
    uint64_t definedGapSum() const;
    /// End - logical length - begin; unknown unless begin, end, parent begin and logical length
    /// are known and consistent.
    uint64_t definedAndUndefinedGapSum() const;
    /// The gap space not yet described by gaps; unknown when the total is.
    uint64_t undefinedGapSum() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

    friend bool operator==(const FileLayoutSection&, const FileLayoutSection&) = default;

private:
    template <class Place> void toExtents(uint64_t base, Utils::ExtentSet& out, Place place) const;

    uint32_t FBlockSize;
    Gaps FGaps;
    uint32_t FGapAlignment;
    uint64_t FSourceBegin = Unknown;
    uint64_t FSourceEnd = Unknown;
    uint64_t FParentBegin = Unknown;
    uint64_t FLogicalLength = Unknown;
    bool FVerbose = false;
};

} // namespace ContentRecognition
