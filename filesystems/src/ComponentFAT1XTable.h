// FileSystems::ComponentFAT1XTable: what the FAT12 and FAT16 table components share: the decoded
// entries of each copy found one after the other.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>
#include <vector>

namespace FileSystems {

class ComponentFAT1XTable : public Component {
public:
    /// Tables hold no blocks exclusively: other structures are looked for in them too.
    bool isExclusive() const override { return false; }

    /// Takes over the decoded entries of the next copy; the range then covers all copies, each
    /// as many sectors as the first copy's entries fill.
    void addCopy(std::vector<uint16_t> entries);
    const std::vector<std::vector<uint16_t>>& copies() const { return FCopies; }
    uint32_t copyCount() const { return uint32_t(FCopies.size()); }
    /// Range length / copies; 0 without copies.
    uint64_t sectorsPerCopy() const;

    /// "FAT12Table [100,106>(6): FATCount 2 FATSectors 3"
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    ComponentFAT1XTable(EComponentType type, uint64_t block);

private:
    uint64_t sectorsFilled(uint64_t entryCount) const;

    std::vector<std::vector<uint16_t>> FCopies;
};

} // namespace FileSystems
