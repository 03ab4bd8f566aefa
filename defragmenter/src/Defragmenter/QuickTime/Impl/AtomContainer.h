// ContentRecognition::QuickTime::AtomContainer: the children of an atom (or of a file) in the
// order of their positions in the parent, never overlapping.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::QuickTime {

class AtomInformation;

class AtomContainer {
public:
    using AtomPointer = std::shared_ptr<AtomInformation>;
    using Children = std::deque<AtomPointer>;
    using const_iterator = Children::const_iterator;

    AtomContainer() = default;
    AtomContainer(const AtomContainer&) = default;
    AtomContainer& operator=(const AtomContainer&) = default;
    virtual ~AtomContainer();

    /// "FChildren": the count and the first children.
    virtual void dumpMembers(Log::ObjectDumper& dumper) const;
    virtual void setVerbose(bool verbose) { FVerbose = verbose; }
    /// Called after every insertion.
    virtual void childInserted(const AtomPointer& atom);

    /// Inserts the atom at its place by parent position; an atom without one, or one that
    /// would overlap a child (warning), is not inserted.
    void insertChildAtom(const AtomPointer& atom);
    bool hasChildAtom(uint32_t type) const;
    /// The child of that type when there is exactly one; null otherwise.
    AtomPointer uniqueChildAtom(uint32_t type) const;
    /// The n-th child (from 0) for which the predicate holds; end when there are fewer.
    const_iterator findChildAtom(const std::function<bool(const AtomInformation&)>& predicate, uint32_t n = 0) const;
    const_iterator firstChildAtOrAfter(uint64_t position) const;
    const_iterator firstChildAfter(uint64_t position) const;
    AtomPointer lastChildAtom() const { return FChildren.empty() ? AtomPointer() : FChildren.back(); }
    bool isEmpty() const { return FChildren.empty(); }
    size_t childCount() const { return FChildren.size(); }

    const_iterator begin() const { return FChildren.begin(); }
    const_iterator end() const { return FChildren.end(); }
    const Children& children() const { return FChildren; }
    bool isVerbose() const { return FVerbose; }

    static bool isType(const AtomInformation& atom, uint32_t type);
    /// An mdat holding more than its 8-byte header.
    static bool isNonEmptyMdat(const AtomInformation& atom);

protected:
    Children FChildren;
    bool FVerbose = false;
};

} // namespace ContentRecognition::QuickTime
