// FileSystems::PotentialLayoutMap: the candidate file systems of one layout analysis, ordered by
// data start; candidates with equal data starts keep the order they were inserted in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace FileSystems {

class PotentialLayout;

class PotentialLayoutMap {
public:
    using Map = std::multimap<uint64_t, std::unique_ptr<PotentialLayout>>;

    PotentialLayoutMap();
    PotentialLayoutMap(const PotentialLayoutMap&) = delete;
    PotentialLayoutMap& operator=(const PotentialLayoutMap&) = delete;
    ~PotentialLayoutMap();

    /// Inserts after every candidate of the same data start and answers the candidate.
    PotentialLayout& insert(std::unique_ptr<PotentialLayout> layout);
    /// Deletes the candidates for which `remove` answers true.
    template <class Predicate> void eraseIf(Predicate remove)
    {
        for (auto it = FLayouts.begin(); it != FLayouts.end();)
            it = remove(*it->second) ? FLayouts.erase(it) : std::next(it);
    }

    Map& layouts() { return FLayouts; }
    const Map& layouts() const { return FLayouts; }
    size_t size() const { return FLayouts.size(); }

private:
    Map FLayouts;
};

} // namespace FileSystems
