// FileInf::QuickTimeAtomInfo.
#include "fileinf/src/QuickTimeAtomInfo.h"

#include "fileinf/src/QTAtom64.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace FileInf;

// Models an atom tree in which a child keeps only its offset from its parent and works out its
// absolute positions by walking up the parent links on each call. The walk ends at an atom without
// a living parent, which answers from its own stored values. addChild sets that link, so a child's
// positions belong to the tree only after it has been added.
QuickTimeAtomInfo::QuickTimeAtomInfo(
    uint32_t type, uint64_t positionInParentNode, uint64_t size, uint64_t positionInParserView)
    : FIdentifier(fourCCText(type))
    , FPositionInParentNode(positionInParentNode)
    , FSize(size)
    , FPositionInParserView(positionInParserView)
    , FType(type)
{
}

// The parent chain is as deep as the parser let the tree grow (a bounded number of levels).
uint64_t QuickTimeAtomInfo::positionInParserView() const
{
    const Pointer up = FParent.lock();
    // A child 8 bytes into a top-level atom at window offset 100 gives 108.
    return up ? up->positionInParserView() + FPositionInParentNode : FPositionInParserView;
}

uint64_t QuickTimeAtomInfo::positionInLogicalFile() const
{
    const Pointer up = FParent.lock();
    return up ? up->positionInLogicalFile() + FPositionInParentNode : FPositionInParentNode;
}

void QuickTimeAtomInfo::addChild(const Pointer& child)
{
    // weak_from_this is empty unless a shared_ptr already owns this atom; the child would then
    // still count as top-level.
    child->FParent = weak_from_this();
    // A second child at the same offset replaces the first in the map.
    FChildren[child->FPositionInParentNode] = child;
}

QuickTimeAtomInfo::Pointer QuickTimeAtomInfo::uniqueChild(uint32_t type) const
{
    Pointer found;
    for (const auto& [position, child] : FChildren) {
        if (child->FType != type)
            continue;
        if (found)
            return nullptr;
        found = child;
    }
    return found;
}

void QuickTimeAtomInfo::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FIdentifier", FIdentifier);
    dumper.member("FPositionInParentNode", FPositionInParentNode);
    dumper.member("FPositionInParserView", FPositionInParserView);
    dumper.member("FSize", FSize);
    dumper.member("PositionInLogicalFile", positionInLogicalFile());
}
