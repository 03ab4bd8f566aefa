// Utils::Extent.
#include "foundation/src/Utils/Extent.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace Utils;

// Keeps a range's two bounds and its stored length in step. The constructor and the setters go
// through set, and both set and unite end in normalize, which gives every empty range the same
// all-zero form. The text output takes its number base from the stream.
Extent::Extent(uint64_t begin, uint64_t end) { set(begin, end < begin ? begin : end); }

void Extent::set(uint64_t begin, uint64_t end)
{
    FBegin = begin;
    FEnd = end;
    FLength = end - begin;
    normalize();
}

void Extent::setBegin(uint64_t begin) { set(begin, FEnd); }

// Emptying the extent loses its begin: setEnd(5) on [5, 9) gives [0, 0), and a later setEnd(12)
// then gives [0, 12), not [5, 12).
void Extent::setEnd(uint64_t end) { set(FBegin, end); }

void Extent::unite(const Extent& other)
{
    // An empty extent is [0, 0) by convention, not a range at offset 0.
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    FBegin = other.FBegin < FBegin ? other.FBegin : FBegin;
    FEnd = other.FEnd > FEnd ? other.FEnd : FEnd;
    FLength = FEnd - FBegin;
    normalize();
}

void Extent::shift(uint64_t delta)
{
    if (isEmpty())
        return;
    // FLength stays valid because both bounds move alike; unsigned wrap-around lets a delta of
    // 2^64 - 16 move the extent down by 16.
    FBegin += delta;
    FEnd += delta;
}

void Extent::normalize()
{
    if (FBegin == FEnd) {
        FBegin = FEnd = FLength = 0;
    }
}

void Extent::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.setHexadecimal();
    dumper.member("FBegin", FBegin).member("FEnd", FEnd).member("Size", FLength);
}

std::ostream& Utils::operator<<(std::ostream& out, const Extent& extent)
{
    if ((out.flags() & std::ios_base::basefield) == std::ios_base::hex) {
        // The prefix is written here; a show-base flag on the stream would double it.
        const auto flags = out.flags();
        out.unsetf(std::ios_base::showbase);
        out << "[0x" << extent.begin() << ",0x" << extent.end() << ">(0x" << extent.length() << ")";
        out.flags(flags);
    } else {
        out << "[" << extent.begin() << "," << extent.end() << ">(" << extent.length() << ")";
    }
    return out;
}
