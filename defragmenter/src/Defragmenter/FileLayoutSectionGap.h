// ContentRecognition::FileLayoutSectionGap: a run of foreign bytes inside a section, with the
// range of places where it may start.
#pragma once

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

struct FileLayoutSectionGap {
    static constexpr uint64_t Unknown = ~uint64_t(0);

    uint64_t FLength = 0;
    uint64_t FOffsetPossibilityBegin = Unknown;
    uint64_t FOffsetPossibilityEnd = Unknown;

    bool isDefined() const { return FOffsetPossibilityBegin == FOffsetPossibilityEnd; }
    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace ContentRecognition
