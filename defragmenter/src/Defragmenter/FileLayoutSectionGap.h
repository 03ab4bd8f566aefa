// ContentRecognition::FileLayoutSectionGap: a run of foreign data inside a section of a file
// being reassembled, with its length and the range in which its start may still lie.
#pragma once

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

class FileLayoutSectionGap {
public:
    /// All ones: an unknown position or length.
    static constexpr uint64_t Unknown = ~uint64_t(0);

    FileLayoutSectionGap() = default;
    FileLayoutSectionGap(uint64_t length, uint64_t possibilityBegin, uint64_t possibilityEnd)
        : FLength(length)
        , FOffsetPossibilityBegin(possibilityBegin)
        , FOffsetPossibilityEnd(possibilityEnd)
    {
    }
    /// A gap that starts exactly at offset.
    static FileLayoutSectionGap defined(uint64_t length, uint64_t offset)
    {
        return FileLayoutSectionGap(length, offset, offset);
    }

    /// Its start is known: both bounds are equal and known.
    bool isDefined() const
    {
        return FOffsetPossibilityBegin != Unknown && FOffsetPossibilityBegin == FOffsetPossibilityEnd;
    }
    bool boundsKnown() const
    {
        return FOffsetPossibilityBegin != Unknown && FOffsetPossibilityEnd != Unknown;
    }

    /// "Length", then "Offset" when defined, else both possibility bounds ("Invalid" when
    /// unknown).
    void dumpMembers(Log::ObjectDumper& dumper) const;

    friend bool operator==(const FileLayoutSectionGap&, const FileLayoutSectionGap&) = default;

    uint64_t FLength = 0;
    uint64_t FOffsetPossibilityBegin = Unknown;
    uint64_t FOffsetPossibilityEnd = Unknown;
};

} // namespace ContentRecognition
