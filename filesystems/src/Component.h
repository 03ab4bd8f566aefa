// FileSystems::Component: one on-disk structure a block recogniser found, the 512-byte blocks it
// occupies, its kind, and the components found together with it (owned).
#pragma once

#include "filesystems/src/EComponentType.h"
#include "foundation/src/Utils/Extent.h"

#include <deque>
#include <iosfwd>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace FileSystems {

class Component {
public:
    using SubComponents = std::deque<std::unique_ptr<Component>>;

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    /// Destroys the sub-components still held, in list order.
    virtual ~Component();

    /// Whether the blocks can hold nothing else, so that a full walk may skip them.
    virtual bool isExclusive() const { return true; }
    /// The one-line summary: a tag, the block range and the kind's details.
    virtual void writeSummary(std::ostream& out) const = 0;
    /// "SectorRange" and the kind's members, for log lines.
    virtual void dumpMembers(Log::ObjectDumper& dumper) const = 0;

    const Utils::Extent& sectorRange() const { return FSectorRange; }
    EComponentType componentType() const { return FComponentType; }

    /// Appends at the end and takes over the ownership.
    void addSubComponent(std::unique_ptr<Component> component);
    const SubComponents& subComponents() const { return FSubComponents; }
    /// The first sub-component, handed over to the caller; none when the list is empty.
    std::unique_ptr<Component> takeFirstSubComponent();

protected:
    explicit Component(EComponentType type)
        : FComponentType(type)
    {
    }
    /// The summary's "[b,e>(n)" in decimal, whatever the stream's base.
    void writeRange(std::ostream& out) const;

    Utils::Extent FSectorRange;

private:
    const EComponentType FComponentType;
    SubComponents FSubComponents;
};

/// The component's summary.
std::ostream& operator<<(std::ostream& out, const Component& component);

} // namespace FileSystems
