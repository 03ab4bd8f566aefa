// Utils::Extent: a half-open byte (or block) range [begin, end) with its length.
// An empty extent is always held as [0, 0), whatever offsets it was built from.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class Extent {
public:
    Extent() = default;
    /// An end below the begin is raised to the begin; an empty range becomes [0, 0).
    Extent(uint64_t begin, uint64_t end);

    /// Stores both bounds as given (callers pass end >= begin).
    void set(uint64_t begin, uint64_t end);
    void setBegin(uint64_t begin);
    void setEnd(uint64_t end);

    uint64_t begin() const { return FBegin; }
    uint64_t end() const { return FEnd; }
    uint64_t length() const { return FLength; }
    bool isEmpty() const { return FBegin == FEnd; }

    /// The smallest extent holding both.
    void unite(const Extent& other);
    /// Both non-empty and overlapping or meeting at one offset.
    bool touches(const Extent& other) const
    {
        return !isEmpty() && !other.isEmpty() && other.FBegin <= FEnd && FBegin <= other.FEnd;
    }
    /// Both non-empty and sharing at least one offset.
    bool intersects(const Extent& other) const
    {
        return !isEmpty() && !other.isEmpty() && other.FBegin < FEnd && FBegin < other.FEnd;
    }
    bool isWithin(const Extent& other) const { return FBegin >= other.FBegin && FEnd <= other.FEnd; }
    bool contains(const Extent& other) const { return other.FBegin >= FBegin && other.FEnd <= FEnd; }

    /// Moves a non-empty extent by delta; an empty one stays [0, 0).
    void shift(uint64_t delta);
    void normalize();

    /// Switches the dump to hexadecimal numbers.
    void dumpMembers(Log::ObjectDumper& dumper) const;

    friend bool operator==(const Extent&, const Extent&) = default;

private:
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
    uint64_t FLength = 0;
};

/// The sort order of extents: by begin, then by length.
inline bool operator<(const Extent& a, const Extent& b)
{
    return a.begin() < b.begin() || (a.begin() == b.begin() && a.length() < b.length());
}

/// "[b,e>(n)", or "[0xb,0xe>(0xn)" when the stream is in hexadecimal mode.
std::ostream& operator<<(std::ostream& out, const Extent& extent);

} // namespace Utils
