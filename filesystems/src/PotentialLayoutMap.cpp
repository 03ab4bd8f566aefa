#include "filesystems/src/PotentialLayoutMap.h"

#include "filesystems/src/PotentialLayout.h"

namespace FileSystems {

PotentialLayoutMap::PotentialLayoutMap() = default;
PotentialLayoutMap::~PotentialLayoutMap() = default;

PotentialLayout& PotentialLayoutMap::insert(std::unique_ptr<PotentialLayout> layout)
{
    const uint64_t key = layout->dataStartSector();
    // A multimap inserts after the equal keys already present.
    return *FLayouts.emplace(key, std::move(layout))->second;
}

} // namespace FileSystems
