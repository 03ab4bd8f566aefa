// FileSystems::Component.
#include "filesystems/src/Component.h"

#include <ostream>

using namespace FileSystems;

// Keeps the owned list of sub-components and prints summaries. The list is emptied from the front
// here because the deque's own destructor promises no order.
Component::~Component()
{
    while (!FSubComponents.empty())
        FSubComponents.pop_front();
}

void Component::addSubComponent(std::unique_ptr<Component> component)
{
    if (component)
        FSubComponents.push_back(std::move(component));
}

std::unique_ptr<Component> Component::takeFirstSubComponent()
{
    if (FSubComponents.empty())
        return nullptr;
    // Moved out before the pop, which would otherwise destroy the component.
    std::unique_ptr<Component> first = std::move(FSubComponents.front());
    FSubComponents.pop_front();
    return first;
}

void Component::writeRange(std::ostream& out) const
{
    // std::dec stays set on a stream, so the caller's flags are put back afterwards.
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << FSectorRange;
    out.flags(flags);
}

std::ostream& FileSystems::operator<<(std::ostream& out, const Component& component)
{
    component.writeSummary(out);
    return out;
}
