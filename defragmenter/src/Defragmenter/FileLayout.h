// ContentRecognition::FileLayout: the sections of a file being reassembled, in the order its
// analyzer inserted them, with the stretch of the source they span. Positions are relative to
// the file's header; the extents it produces are source positions (base + relative).
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSection.h"

#include <cstddef>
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

class FileLayout {
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);
    /// Above this many placements a layout reports all ones.
    static constexpr uint64_t MaxPermutations = 0xFFFFFE;

    /// Copies the section in at index; throws std::out_of_range past the end. The first section
    /// sets the layout's span and length, later ones widen the span (an unknown end makes the
    /// layout's end unknown) and add their length (unknown when either is).
    void insertSection(size_t index, const FileLayoutSection& section);
    void appendSection(const FileLayoutSection& section) { insertSection(FSections.size(), section); }

    size_t sectionCount() const { return FSections.size(); }
    /// Throws std::out_of_range past the end.
    const FileLayoutSection& section(size_t index) const { return FSections.at(index); }
    FileLayoutSection& section(size_t index) { return FSections.at(index); }
    const std::vector<FileLayoutSection>& sections() const { return FSections; }

    /// Every section gapless or with all its gaps defined (true without sections).
    bool isComplete() const;
    /// Offers foreign data (relative to the header) to every section whose stretch it overlaps;
    /// true when a gap became defined.
    bool applyAllocatedExtent(const Utils::Extent& extent);

    /// The file's source extents; empty unless the layout is complete.
    void toExtents(uint64_t base, Utils::ExtentSet& out) const;
    /// The bytes known to be the file's; empty when the layout is complete.
    void toKnownExtents(uint64_t base, Utils::ExtentSet& out) const;
    /// The placement numbered index, the first section taking the least significant digit.
    void toPermutationExtents(uint64_t base, Utils::ExtentSet& out, uint64_t index) const;
    /// Product of the sections' placements; all ones above MaxPermutations.
    uint64_t permutations() const;
    /// Every open gap at its earliest start.
    void fixUndefinedGaps();

    uint64_t sourceBegin() const { return FSourceBegin; }
    uint64_t sourceEnd() const { return FSourceEnd; }
    uint64_t logicalLength() const { return FLogicalLength; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

    friend bool operator==(const FileLayout&, const FileLayout&) = default;

private:
    std::vector<FileLayoutSection> FSections;
    uint64_t FSourceBegin = Unknown;
    uint64_t FSourceEnd = Unknown;
    uint64_t FLogicalLength = 0;
};

} // namespace ContentRecognition
