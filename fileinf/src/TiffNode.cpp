// FileInf::TiffNode: the searches over a TIFF tree and the byte-order reads of its values.
#include "fileinf/src/TiffNode.h"

#include "fileinf/src/TiffFile.h"
#include "fileinf/src/TiffIFD.h"
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

using namespace FileInf;

namespace {

// Tags whose sub-directories belong to the picture data's layout.
bool isLayoutTag(const TiffTag& tag)
{
    // A tag with nothing below it cannot lead into unusual structures, so collectNodes keeps it in
    // the list.
    if (tag.FIFDs.empty() && tag.FFiles.empty())
        return true;
    // The data type decides before the id, as in TiffParser::parseTagStructures, so even tag 37500
    // counts as layout when its type is tftIFD.
    if (tag.FDataType == tftIFD)
        return true;
    // These are the ids the parser follows as plain directory pointers. Directories below other
    // ids, such as 46, 34954 or 37500, stay out of collectIFDs and so out of the picture data ends
    // computed from it.
    switch (tag.FTagId) {
    case 330:
    case 34665:
    case 40965:
    case 34853:
        return true;
    default:
        return false;
    }
}

template <class T> int32_t indexIn(const std::vector<std::unique_ptr<T>>& list, const TiffNode* child)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == child)
            return int32_t(i);
    }
    return -1;
}

} // namespace

TiffNode::TiffNode(ETiffNodeKind kind, EByteOrder byteOrder, TiffNode* parent)
    : FKind(kind)
    , FByteOrder(byteOrder)
    , FParent(parent)
{
}

TiffNode::~TiffNode() { clear(); }

void TiffNode::clear()
{
    FTags.clear();
    FFiles.clear();
    FIFDs.clear();
}

TiffTag* TiffNode::findTag(uint16_t tagId, bool recursive) const
{
    for (const auto& tag : FTags) {
        if (tag->FTagId == tagId)
            return tag.get();
        if (recursive) {
            if (TiffTag* found = tag->findTag(tagId, true))
                return found;
        }
    }
    // A directory searched without recursion answers for its own entries only.
    // TiffParser::rangeEnd needs this to pair offsets and counts of one and the same directory.
    if (FKind == nkIFD && !recursive)
        return nullptr;
    for (const auto& ifd : FIFDs) {
        if (TiffTag* found = ifd->findTag(tagId, recursive))
            return found;
    }
    for (const auto& file : FFiles) {
        if (TiffTag* found = file->findTag(tagId, recursive))
            return found;
    }
    return nullptr;
}

uint32_t TiffNode::findAllTags(uint16_t tagId, std::vector<TiffTag*>& tags) const
{
    // Counts only what this call appends; tags already in the vector are kept and not counted.
    uint32_t count = 0;
    for (const auto& tag : FTags) {
        if (tag->FTagId == tagId) {
            tags.push_back(tag.get());
            ++count;
        }
        count += tag->findAllTags(tagId, tags);
    }
    for (const auto& ifd : FIFDs)
        count += ifd->findAllTags(tagId, tags);
    for (const auto& file : FFiles)
        count += file->findAllTags(tagId, tags);
    return count;
}

void TiffNode::collectNodes(std::vector<TiffNode*>& nodes, bool allTags, bool depthFirst) const
{
    std::vector<TiffNode*> children;
    for (const auto& ifd : FIFDs)
        children.push_back(ifd.get());
    for (const auto& file : FFiles)
        children.push_back(file.get());
    for (const auto& tag : FTags) {
        if (allTags || isLayoutTag(*tag))
            children.push_back(tag.get());
    }
    // With directories A and B, where A holds tag t, depth first gives A, t, B and the other order
    // gives A, B, t.
    if (depthFirst) {
        for (TiffNode* child : children) {
            nodes.push_back(child);
            child->collectNodes(nodes, allTags, depthFirst);
        }
    } else {
        nodes.insert(nodes.end(), children.begin(), children.end());
        for (TiffNode* child : children)
            child->collectNodes(nodes, allTags, depthFirst);
    }
}

void TiffNode::collectIFDs(std::vector<TiffIFD*>& ifds) const
{
    std::vector<TiffNode*> nodes;
    collectNodes(nodes, false, false);
    for (TiffNode* node : nodes) {
        if (node->FKind == nkIFD)
            ifds.push_back(static_cast<TiffIFD*>(node));
    }
}

int32_t TiffNode::indexOf(const TiffNode* child) const
{
    if (!child)
        return -1;
    switch (child->FKind) {
    case nkIFD:
        return indexIn(FIFDs, child);
    case nkFile:
        return indexIn(FFiles, child);
    case nkTag:
        return indexIn(FTags, child);
    }
    return -1;
}

TiffFile* TiffNode::parentFile() const
{
    // Looks at the direct parent only: a tag inside a directory gets null here, although a file
    // stands further up.
    return FParent && FParent->FKind == nkFile ? static_cast<TiffFile*>(FParent) : nullptr;
}

TiffIFD* TiffNode::parentIFD() const
{
    return FParent && FParent->FKind == nkIFD ? static_cast<TiffIFD*>(FParent) : nullptr;
}

TiffTag* TiffNode::parentTag() const
{
    return FParent && FParent->FKind == nkTag ? static_cast<TiffTag*>(FParent) : nullptr;
}

uint64_t TiffNode::baseOffset() const
{
    // Each embedded root carries its start within the enclosing reader, so the sum turns a nested
    // position into one of the outermost tree. Roots starting at 1000 and, inside that, at 50 give
    // 1050.
    uint64_t base = 0;
    for (const TiffNode* node = this; node; node = node->FParent)
        base += node->FBaseOffset;
    return base;
}

uint16_t TiffNode::readU16(const uint8_t* bytes) const
{
    // Any order other than boMSB, boUnknown included, is read as little-endian.
    return FByteOrder == boMSB ? Utils::readBigEndian16(bytes) : Utils::readLittleEndian16(bytes);
}

uint32_t TiffNode::readU32(const uint8_t* bytes) const
{
    return FByteOrder == boMSB ? Utils::readBigEndian32(bytes) : Utils::readLittleEndian32(bytes);
}

uint64_t TiffNode::readU64(const uint8_t* bytes) const
{
    // For boLSB the bytes 01 00 00 00 02 00 00 00 give first = 1 and second = 2, so the result is
    // 0x200000001; for boMSB the first half moves up instead.
    const uint64_t first = readU32(bytes);
    const uint64_t second = readU32(bytes + 4);
    return FByteOrder == boMSB ? first << 32 | second : second << 32 | first;
}

void TiffNode::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FKind", FKind);
    dumper.member("FByteOrder", FByteOrder);
    dumper.member("FBaseOffset", FBaseOffset);
}
