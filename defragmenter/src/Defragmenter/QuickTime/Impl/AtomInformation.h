// ContentRecognition::QuickTime::AtomInformation: one atom of a file under reassembly: where it
// lies in the source and in its parent, its type, and its children once they are read.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSection.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/Atom64.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomContainer.h"

#include <cstdint>
#include <string>

namespace Utils {
class DataView;
}

namespace ContentRecognition::QuickTime {

class AtomInformation : public AtomContainer {
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);
    /// Containers nested deeper are refused like invalid children.
    static constexpr uint32_t MaxDepth = 32;

    /// A top-level atom at the position of the source. Reads 16 header bytes (throws
    /// Utils::DataAccessError without them); an all-ones position or a size of 0 or all ones
    /// leaves the section unknown.
    AtomInformation(Utils::DataView* source, uint64_t position);
    /// A child at the source position and at the position in its parent.
    AtomInformation(Utils::DataView* source, uint64_t position, uint64_t positionInParent);
    /// An atom whose layout is known; the header is read at the section's source begin.
    AtomInformation(Utils::DataView* source, const FileLayoutSection& section);

    void dumpMembers(Log::ObjectDumper& dumper) const override;
    void setVerbose(bool verbose) override;

    /// Reads the children of a contiguous atom and, for containers among them, theirs.
    /// False when the atom is not contiguous, a child is invalid or a nested container failed
    /// (its siblings are still read). Throws Utils::DataAccessError for unreadable headers.
    bool parseChildren() { return parseChildren(1); }

    const FileLayoutSection& section() const { return FSection; }
    FileLayoutSection& section() { return FSection; }
    uint32_t type() const { return FType; }
    const std::string& stringIdentifier() const { return FStringIdentifier; }
    bool isExtendedSize() const { return FExtendedSize; }
    Utils::DataView* source() const { return FSource; }

    uint64_t sourceBegin() const { return FSection.sourceBegin(); }
    uint64_t sourceEnd() const { return FSection.sourceEnd(); }
    uint64_t parentBegin() const { return FSection.parentBegin(); }
    uint64_t logicalLength() const { return FSection.logicalLength(); }
    void setParentBegin(uint64_t position) { FSection.setParentBegin(position); }

private:
    Atom64 readHeader(uint64_t position);
    /// depth: the nesting level of this atom (a top-level atom is 1).
    bool parseChildren(uint32_t depth);

    Utils::DataView* FSource; // not owned
    FileLayoutSection FSection;
    std::string FStringIdentifier; // escaped where the bytes are not printable
    uint32_t FType = 0;
    bool FExtendedSize = false;
};

} // namespace ContentRecognition::QuickTime
