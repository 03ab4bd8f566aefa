// ContentRecognition::QuickTime::AtomContainer.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomContainer.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>

using namespace ContentRecognition::QuickTime;

namespace {
// A dump of a tree 32 levels deep with five children shown per level would never end: below
// this many levels the children are only counted.
constexpr int MaxDumpDepth = 4;
// A damaged file can hold thousands of atoms side by side; a trace line that dumped them all
// for every atom would make a verbose assembly quadratic.
constexpr size_t MaxDumpChildren = 32;
// Counts the dumpMembers calls of all containers now active on this thread. It cannot be a member,
// because each level of a tree is a different object.
thread_local int dumpDepth = 0;
} // namespace

AtomContainer::~AtomContainer() = default;

void AtomContainer::dumpMembers(Log::ObjectDumper& dumper) const
{
    if (dumpDepth >= MaxDumpDepth || FChildren.size() > MaxDumpChildren) {
        dumper.member("ChildCount", uint64_t(FChildren.size()));
        return;
    }
    ++dumpDepth;
    try {
        dumper.member("FChildren", FChildren);
    } catch (...) {
        // The counter outlives this call, so a dump that throws has to give its level back.
        // Otherwise later dumps on this thread would show fewer levels.
        --dumpDepth;
        throw;
    }
    --dumpDepth;
}

// Empty hook for derived classes. insertChildAtom calls it once the atom is in FChildren, and not
// for an atom it refused.
void AtomContainer::childInserted(const AtomPointer&) { }

// Keeps FChildren sorted by parentBegin and free of overlaps, which the binary searches of
// firstChildAfter and firstChildAtOrAfter depend on. The parent position must be set before the
// call.
void AtomContainer::insertChildAtom(const AtomPointer& atom)
{
    const uint64_t position = atom->parentBegin();
    if (position == AtomInformation::Unknown)
        return;
    const uint64_t length = atom->logicalLength();
    const auto place = firstChildAfter(position);
    // The child in front of the place may reach into the new atom, so the check starts one child
    // earlier. With a child from 0 to 20, an atom at 10 gets its place behind that child and is
    // refused because 10 < 20.
    auto check = place == FChildren.begin() ? place : place - 1;
    // Saturates at Unknown, since a wrapped sum would make the new atom seem to end before it
    // begins and hide overlaps.
    const uint64_t newEnd = length > AtomInformation::Unknown - position ? AtomInformation::Unknown : position + length;
    for (; check != FChildren.end(); ++check) {
        const AtomInformation& child = **check;
        // The children are sorted, so none after this one can overlap either. Touching is allowed:
        // an atom from 0 to 20 fits in front of a child at 20.
        if (newEnd <= child.parentBegin())
            break;
        const uint64_t childEnd = child.parentBegin() == AtomInformation::Unknown
            ? AtomInformation::Unknown
            : child.parentBegin() + child.logicalLength();
        if (position < childEnd) {
            LOG_WARNING(this) << std::hex << "Inserting new atom would overlap. " << Log::fieldName("Info") << atom.get()
                              << Log::fieldName("Child") << check->get();
            return;
        }
    }
    FChildren.insert(FChildren.begin() + (place - FChildren.begin()), atom);
    childInserted(atom);
}

bool AtomContainer::hasChildAtom(uint32_t type) const
{
    return std::any_of(FChildren.begin(), FChildren.end(), [type](const AtomPointer& c) { return c->type() == type; });
}

AtomContainer::AtomPointer AtomContainer::uniqueChildAtom(uint32_t type) const
{
    AtomPointer found;
    for (const AtomPointer& child : FChildren) {
        if (child->type() != type)
            continue;
        // A second match gives null just like no match, so a caller cannot tell the two apart.
        if (found)
            return AtomPointer();
        found = child;
    }
    return found;
}

AtomContainer::const_iterator AtomContainer::findChildAtom(
    const std::function<bool(const AtomInformation&)>& predicate, uint32_t n) const
{
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
        if (!predicate(**it))
            continue;
        if (n == 0)
            return it;
        --n;
    }
    return FChildren.end();
}

AtomContainer::const_iterator AtomContainer::firstChildAtOrAfter(uint64_t position) const
{
    // A binary search, valid only while the children are sorted by parentBegin. Changing a child's
    // parent position after its insertion can break that order.
    return std::partition_point(
        FChildren.begin(), FChildren.end(), [position](const AtomPointer& c) { return c->parentBegin() < position; });
}

AtomContainer::const_iterator AtomContainer::firstChildAfter(uint64_t position) const
{
    // The <= puts a child that begins exactly at position in front of the result. For children at
    // 0, 8 and 16 and position 8 this gives the child at 16, and firstChildAtOrAfter the one at 8.
    return std::partition_point(
        FChildren.begin(), FChildren.end(), [position](const AtomPointer& c) { return c->parentBegin() <= position; });
}

bool AtomContainer::isType(const AtomInformation& atom, uint32_t type) { return atom.type() == type; }

bool AtomContainer::isNonEmptyMdat(const AtomInformation& atom)
{
    return atom.type() == TypeMdat && atom.logicalLength() > 8;
}
