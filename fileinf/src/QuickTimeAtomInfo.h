// FileInf::QuickTimeAtomInfo: one atom of a parsed QuickTime / ISO media file: where it lies in
// its parent, in the parser's window and in the file as it is to be reassembled, and its
// children in file order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace FileInf {

class QuickTimeAtomInfo : public std::enable_shared_from_this<QuickTimeAtomInfo> {
public:
    using Pointer = std::shared_ptr<QuickTimeAtomInfo>;
    using Children = std::map<uint64_t, Pointer>;

    /// positionInParentNode: for a child its offset from the parent's start, for a top-level
    /// atom its position in the logical file. positionInParserView: the window offset of a
    /// top-level atom, 0 for a child.
    QuickTimeAtomInfo(
        uint32_t type, uint64_t positionInParentNode, uint64_t size, uint64_t positionInParserView);

    const std::string& identifier() const { return FIdentifier; }
    uint32_t type() const { return FType; }
    uint64_t size() const { return FSize; }
    uint64_t positionInParentNode() const { return FPositionInParentNode; }
    const Children& children() const { return FChildren; }
    /// Null for a top-level atom (and once the parent is gone).
    Pointer parent() const { return FParent.lock(); }
    bool isTopLevel() const { return FParent.expired(); }

    /// The atom's offset in the parser's window.
    uint64_t positionInParserView() const;
    /// The atom's offset in the file as it is to be reassembled.
    uint64_t positionInLogicalFile() const;

    /// Inserts the child under its offset in this atom and makes this atom its parent.
    void addChild(const Pointer& child);
    /// The child of that type when there is exactly one; null when there is none or more.
    Pointer uniqueChild(uint32_t type) const;

    /// "FIdentifier", "FPositionInParentNode", "FPositionInParserView", "FSize",
    /// "PositionInLogicalFile".
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::string FIdentifier;
    uint64_t FPositionInParentNode;
    uint64_t FSize;
    uint64_t FPositionInParserView;
    uint32_t FType;
    std::weak_ptr<QuickTimeAtomInfo> FParent; // not owning: the parent owns its children
    Children FChildren;
};

} // namespace FileInf
