// Utils::ExtentSet and Utils::mapExtentRange.
#include "foundation/src/Utils/ExtentSet.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <ostream>
#include <vector>

using namespace Utils;

// Holds extents in a sequence together with FSum, the total of their lengths, which inserting and
// removing keep up to date. Adding, subtracting and the containment test find their starting index
// by binary search, so they need the extents in ascending order; append does not establish that
// order and relies on its caller for it. mapExtentRange reads a set as a layout instead: its
// extents, taken end to end, form one logical range that is translated into positions.
void ExtentSet::clear()
{
    FExtents.clear();
    FSum = 0;
}

void ExtentSet::append(const Extent& extent)
{
    if (extent.isEmpty())
        return;
    FSum += extent.length();
    // Only the last extent is compared, and only an exact meeting is joined; an extent that
    // overlaps it is stored separately and counts in full in FSum.
    if (!FExtents.empty() && FExtents.back().end() == extent.begin())
        FExtents.back().unite(extent);
    else
        FExtents.push_back(extent);
}

void ExtentSet::add(const Extent& extent) { insertAt(findIndexOf(extent.begin()), extent); }

// The index must be the extent's place in the order: the code steps back over one touching
// neighbour at most, then walks forward only.
void ExtentSet::insertAt(size_t index, const Extent& extent)
{
    if (extent.isEmpty())
        return;
    size_t first = std::min(index, FExtents.size());
    if (first > 0 && FExtents[first - 1].touches(extent))
        --first;
    // Every neighbour the new extent reaches is absorbed, so a bridge over several gaps
    // leaves no overlap behind.
    Extent united = extent;
    size_t last = first;
    // Adding [10, 40) to {[0, 10), [20, 30), [40, 50)} absorbs all three: united grows to [0, 50),
    // FSum falls from 30 to 0 and then rises to 50.
    while (last < FExtents.size() && FExtents[last].touches(united)) {
        united.unite(FExtents[last]);
        FSum -= FExtents[last].length();
        ++last;
    }
    FSum += united.length();
    if (last == first) {
        FExtents.insert(FExtents.begin() + ptrdiff_t(first), united);
    } else {
        FExtents[first] = united;
        FExtents.erase(FExtents.begin() + ptrdiff_t(first) + 1, FExtents.begin() + ptrdiff_t(last));
    }
}

void ExtentSet::subtract(const Extent& extent) { subtractFrom(findIndexOf(extent.begin()), extent); }

void ExtentSet::eraseRange(size_t index, const Extent& extent)
{
    // The index is only a hint. One that is too high is lowered to the found position, as starting
    // later would skip extents to be cut; one that is too low just makes the walk longer.
    subtractFrom(std::min(index, findIndexOf(extent.begin())), extent);
}

void ExtentSet::subtractFrom(size_t first, const Extent& extent)
{
    if (extent.isEmpty() || first >= FExtents.size())
        return;
    // The pieces that stay of the extents [first, last) the walk passes.
    Extent kept[2];
    size_t keptCount = 0;
    size_t last = first;
    // A vector: a deque would allocate for every call, and this runs once per cluster a scan
    // visits.
    std::vector<Extent> rest;
    for (; last < FExtents.size() && FExtents[last].begin() < extent.end(); ++last) {
        const Extent& current = FExtents[last];
        Extent pieces[2];
        size_t pieceCount = 0;
        // The walk can start at an extent that merely ends where the cut begins, since findIndexOf
        // accepts that; it is kept whole and its share of FSum is left alone.
        if (!current.intersects(extent)) {
            pieces[pieceCount++] = current;
        } else {
            // The whole length goes out and the remaining pieces come back in: cutting [40, 60)
            // from [0, 100) takes FSum from 100 to 0, then to 80.
            FSum -= current.length();
            if (current.begin() < extent.begin())
                pieces[pieceCount++] = Extent(current.begin(), extent.begin());
            if (current.end() > extent.end())
                pieces[pieceCount++] = Extent(extent.end(), current.end());
            for (size_t i = 0; i < pieceCount; ++i)
                FSum += pieces[i].length();
        }
        for (size_t i = 0; i < pieceCount; ++i) {
            if (keptCount < 2)
                kept[keptCount++] = pieces[i];
            else
                rest.push_back(pieces[i]);
        }
    }
    // In an ordered set without overlaps at most two pieces stay: the front of the first
    // extent and the back of the last one. `rest` serves sets that an append left unordered.
    const size_t removed = last - first;
    const size_t staying = keptCount + rest.size();
    auto at = FExtents.begin() + ptrdiff_t(first);
    // Pieces that fit are written over the old entries and the surplus is erased. Only a cut
    // inside an extent, which turns one entry into two, has to make the vector grow.
    if (staying <= removed) {
        for (size_t i = 0; i < keptCount; ++i)
            *at++ = kept[i];
        for (const Extent& piece : rest)
            *at++ = piece;
        FExtents.erase(at, at + ptrdiff_t(removed - staying));
    } else {
        std::vector<Extent> pieces(kept, kept + keptCount);
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        at = FExtents.erase(at, at + ptrdiff_t(removed));
        FExtents.insert(at, pieces.begin(), pieces.end());
    }
}

void ExtentSet::joinTouching()
{
    if (FExtents.size() < 2)
        return;
    size_t kept = 0;
    // Compacts in place: kept never passes i, so no entry is overwritten before it has been read.
    // Only neighbours in sequence are joined; nothing is sorted.
    for (size_t i = 1; i < FExtents.size(); ++i) {
        if (FExtents[i].begin() == FExtents[kept].end() && !FExtents[i].isEmpty())
            FExtents[kept].unite(FExtents[i]);
        else
            FExtents[++kept] = FExtents[i];
    }
    FExtents.resize(kept + 1);
    FSum = 0;
    for (const Extent& extent : FExtents)
        FSum += extent.length();
}

size_t ExtentSet::lowerBound(const Extent& probe) const
{
    return size_t(std::lower_bound(FExtents.begin(), FExtents.end(), probe) - FExtents.begin());
}

// Prefers an extent with the probe's begin, then the one before it if that touches the probe;
// otherwise the result is the insertion position, which may equal the size.
size_t ExtentSet::findIndex(const Extent& probe) const
{
    if (FExtents.empty())
        return 0;
    const size_t i = lowerBound(probe);
    if (i < FExtents.size() && FExtents[i].begin() == probe.begin())
        return i;
    if (i > 0 && FExtents[i - 1].touches(probe))
        return i - 1;
    return i;
}

size_t ExtentSet::findIndexOf(uint64_t offset) const
{
    // findIndex ([offset, offset + 1)), written out so that the last offset of the 64-bit
    // range needs no probe extent.
    if (FExtents.empty())
        return 0;
    const auto at = std::partition_point(FExtents.begin(), FExtents.end(),
        [offset](const Extent& e) { return e.begin() < offset || (e.begin() == offset && e.isEmpty()); });
    const size_t i = size_t(at - FExtents.begin());
    if (i < FExtents.size() && FExtents[i].begin() == offset)
        return i;
    // An extent ending exactly at the offset also counts, so that add can join it. Callers must
    // therefore not take the result as proof that the offset is covered.
    if (i > 0 && !FExtents[i - 1].isEmpty() && FExtents[i - 1].end() >= offset)
        return i - 1;
    return i;
}

bool ExtentSet::contains(const Extent& extent) const
{
    const size_t i = findIndexOf(extent.begin());
    if (i == FExtents.size())
        return false;
    // One stored extent has to cover the whole range. With {[0, 10)}, a query for [10, 11) gets
    // index 0 but fails here because 11 > 10.
    return FExtents[i].begin() <= extent.begin() && extent.end() <= FExtents[i].end();
}

// Lengths do not change, so FSum stays correct.
void ExtentSet::shift(uint64_t delta)
{
    for (Extent& extent : FExtents)
        extent.shift(delta);
}

void ExtentSet::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.setHexadecimal();
    dumper.member("Size", uint64_t(size())).member("Sum", FSum).member("BeginPos", beginPos());
    dumper.member("EndPos", endPos()).member("FExtents", FExtents);
}

std::ostream& Utils::operator<<(std::ostream& out, const ExtentSet& set)
{
    out << "ExtentSet[";
    const char* separator = "";
    for (const Extent& extent : set) {
        out << separator << extent;
        separator = ", ";
    }
    return out << "]";
}

bool Utils::mapExtentRange(const Extent& range, const ExtentSet& layout, ExtentSet& out)
{
    // A start past the layout, or an empty layout, fails before out is cleared, so out keeps its
    // old content. Later on out must not be the layout itself, since clearing it would empty both.
    if (range.begin() >= layout.sum())
        return false;
    out.clear();
    uint64_t cursor = range.begin();
    uint64_t logical = 0;
    for (const Extent& extent : layout) {
        if (logical + extent.length() > cursor) {
            // With layout {[100, 110), [200, 220)} and range [5, 15), the first extent has skip 5
            // and count 5, giving [105, 110); the second has skip 0 and count 5, giving [200,
            // 205).
            const uint64_t skip = cursor - logical;
            const uint64_t count = std::min(extent.length() - skip, range.length() - out.sum());
            out.add(extent.begin() + skip, extent.begin() + skip + count);
            cursor += count;
            if (out.sum() >= range.length())
                return true;
        }
        logical += extent.length();
    }
    // The layout ended before the range did: the result is still true, and out.sum() is less than
    // range.length().
    return true;
}
