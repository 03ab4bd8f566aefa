// ContentRecognition::FileLayoutSection: a stretch of the source holding a known amount of a
// file's data, interrupted by gaps of foreign data. Positions are relative to the file's header
// position; all ones means unknown.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSectionGap.h"

#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class ExtentSet;
class Extent;
}

namespace ContentRecognition {

/// The block size that gap lengths step by (16384 unless set).
uint32_t defragBlockSize();
/// Ignores a size that is not a power of two; stores at least 4096.
void setDefragBlockSize(uint32_t size);

class FileLayoutSection {
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);

    FileLayoutSection();
    static FileLayoutSection fromSource(uint64_t sourceBegin, uint64_t length);
    static FileLayoutSection contiguous(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length);
    static FileLayoutSection openEnded(uint64_t sourceBegin, uint64_t parentBegin);
    static FileLayoutSection openEndedWithLength(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length);
    static FileLayoutSection withGaps(uint64_t sourceBegin, uint64_t sourceEnd, uint64_t parentBegin, uint64_t length);

    uint64_t sourceBegin() const { return FSourceBegin; }
    uint64_t sourceEnd() const { return FSourceEnd; }
    uint64_t parentBegin() const { return FParentBegin; }
    uint64_t logicalLength() const { return FLogicalLength; }
    uint32_t gapAlignment() const { return FGapAlignment; }
    const std::vector<FileLayoutSectionGap>& gaps() const { return FGaps; }

    uint64_t parentEnd() const;
    uint64_t definedGapSum() const;
    uint64_t definedAndUndefinedGapSum() const;
    uint64_t undefinedGapSum() const;

    void addGap(const FileLayoutSectionGap& gap);
    /// The end and, from it, the logical length; all ones is ignored.
    void setSourceEnd(uint64_t end);
    /// Only the end; all ones is ignored.
    void setSourceEndOnly(uint64_t end);
    void setParentBegin(uint64_t value);
    void setGapAlignment(uint32_t alignment);
    uint32_t bestGapAlignment(uint32_t alignment) const;
    bool allGapsDefined() const;
    bool isGapless() const;
    bool gapsAccountedFor() const;
    uint64_t permutations() const;
    void fixGapsAtEarliest();
    void toEarliestExtents(uint64_t base, Utils::ExtentSet& out) const;
    void setVerbose(bool verbose) { FVerbose = verbose; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    uint32_t FBlockSize;
    std::vector<FileLayoutSectionGap> FGaps;
    uint32_t FGapAlignment;
    uint64_t FSourceBegin = Unknown;
    uint64_t FSourceEnd = Unknown;
    uint64_t FParentBegin = Unknown;
    uint64_t FLogicalLength = Unknown;
    bool FVerbose = false;
};

} // namespace ContentRecognition
