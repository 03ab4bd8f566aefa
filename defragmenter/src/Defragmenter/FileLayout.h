// ContentRecognition::FileLayout: the sections of a file under reassembly, in file order.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class ExtentSet;
}

namespace ContentRecognition {

class FileLayout {
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);

    void insertSection(size_t index, const FileLayoutSection& section);
    void appendSection(const FileLayoutSection& section) { insertSection(FSections.size(), section); }
    size_t sectionCount() const { return FSections.size(); }
    /// Throws std::out_of_range past the end.
    const FileLayoutSection& section(size_t index) const { return FSections.at(index); }
    void clear();

    uint64_t sourceBegin() const { return FSourceBegin; }
    uint64_t sourceEnd() const { return FSourceEnd; }
    uint64_t logicalLength() const { return FLogicalLength; }

    bool isComplete() const;
    /// The source extents (base added) of a complete layout; empty otherwise.
    void toExtents(uint64_t base, Utils::ExtentSet& out) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::vector<FileLayoutSection> FSections;
    uint64_t FSourceBegin = Unknown;
    uint64_t FSourceEnd = Unknown;
    uint64_t FLogicalLength = 0;
};

} // namespace ContentRecognition
