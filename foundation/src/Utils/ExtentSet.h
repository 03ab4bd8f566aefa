// Utils::ExtentSet: an ordered list of extents with the sum of their lengths, the layout
// of a file on its source and the bookkeeping of ranges already taken or searched.
// `add` and the erasing operations keep a set free of touching and overlapping extents;
// `append` and `appendRange` keep the order in which the caller lays the extents out.
#pragma once

#include "foundation/src/Utils/Extent.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class ExtentSet {
public:
    using Container = std::deque<Extent>;
    using const_iterator = Container::const_iterator;

    void clear();

    /// Number of extents.
    size_t size() const { return FExtents.size(); }
    bool empty() const { return FExtents.empty(); }
    /// Total length of the extents.
    uint64_t sum() const { return FSum; }
    /// Begin of the first extent and end of the last; 0 for an empty set.
    uint64_t beginPos() const { return FExtents.empty() ? 0 : FExtents.front().begin(); }
    uint64_t endPos() const { return FExtents.empty() ? 0 : FExtents.back().end(); }

    const_iterator begin() const { return FExtents.begin(); }
    const_iterator end() const { return FExtents.end(); }
    const Extent& operator[](size_t index) const { return FExtents[index]; }
    const Extent& front() const { return FExtents.front(); }
    const Extent& back() const { return FExtents.back(); }

    /// Adds at the end, united with the last extent when that one ends where this one
    /// begins. Empty extents are ignored.
    void append(const Extent& extent);
    void append(uint64_t begin, uint64_t end) { append(Extent(begin, end)); }
    /// Adds each extent of the run at the end as it is, without merging.
    template <typename Iterator> void appendRange(Iterator first, Iterator last)
    {
        for (; first != last; ++first) {
            const Extent& extent = *first;
            FExtents.push_back(extent);
            FSum += extent.length();
        }
    }

    /// Inserts at the ordered place, merged with every extent it touches or overlaps.
    void add(const Extent& extent);
    void add(uint64_t begin, uint64_t end) { add(Extent(begin, end)); }
    /// Inserts at index (findIndexOf of the begin keeps the order), merged with every
    /// neighbour it touches or overlaps.
    void insertAt(size_t index, const Extent& extent);

    /// Removes every byte of the extent from the set: covered extents are dropped,
    /// partly covered ones cut, one that holds the extent inside is split in two.
    void subtract(const Extent& extent);
    template <typename Iterator> void subtract(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
            subtract(static_cast<const Extent&>(*first));
    }
    void subtract(const ExtentSet& other) { subtract(other.begin(), other.end()); }
    /// A copy of this set with the extents of the run, or of the other set, subtracted.
    template <typename Iterator> ExtentSet difference(Iterator first, Iterator last) const
    {
        ExtentSet result(*this);
        result.subtract(first, last);
        return result;
    }
    ExtentSet difference(const ExtentSet& other) const { return difference(other.begin(), other.end()); }
    /// subtract, with the index at which the caller's walk over the set stands; bytes of
    /// the extent before that index are removed as well.
    void eraseRange(size_t index, const Extent& extent);
    void eraseRange(const Extent& extent, size_t index) { eraseRange(index, extent); }

    /// Unites, in one ordered walk, every extent that begins where the one kept before it
    /// ends, and recomputes the sum.
    void joinTouching();

    /// The first index whose extent is not before the probe in the extent order.
    size_t lowerBound(const Extent& probe) const;
    /// The index of the extent that begins with the probe or touches it from before, else
    /// of the first extent after it (possibly size()).
    size_t findIndex(const Extent& probe) const;
    /// The index of the extent that holds the offset or ends exactly at it, else of the
    /// first extent after it (possibly size()).
    size_t findIndexOf(uint64_t offset) const;
    /// Whether the extent lies wholly inside one extent of the set.
    bool contains(const Extent& extent) const;

    /// Moves every extent by delta; the sum stays.
    void shift(uint64_t delta);

    /// Switches the dump to hexadecimal numbers.
    void dumpMembers(Log::ObjectDumper& dumper) const;

    friend bool operator==(const ExtentSet&, const ExtentSet&) = default;

private:
    /// Removes the bytes of extent from the extents at index `first` and after.
    void subtractFrom(size_t first, const Extent& extent);

    uint64_t FSum = 0;
    Container FExtents;
};

/// "ExtentSet[" the extents' text forms joined by ", " "]".
std::ostream& operator<<(std::ostream& out, const ExtentSet& set);

/// Lays the layout's extents end to end as one logical file and puts into out the source
/// ranges that hold the logical range. False, with out untouched, when the range begins
/// at or beyond the layout's sum; a range that runs past the sum gets what there is.
bool mapExtentRange(const Extent& range, const ExtentSet& layout, ExtentSet& out);

} // namespace Utils
