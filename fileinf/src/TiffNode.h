// FileInf::TiffNode: the base of the nodes of a TIFF tree (files, image file directories and
// their entries), with the searches over the tree and the byte-order reads of its values.
#pragma once

#include "fileinf/src/EByteOrder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace FileInf {

class TiffFile;
class TiffIFD;
class TiffTag;

enum ETiffNodeKind : int32_t {
    nkFile = 0,
    nkIFD = 1,
    nkTag = 2,
};

class TiffNode {
public:
    TiffNode(ETiffNodeKind kind, EByteOrder byteOrder, TiffNode* parent);
    TiffNode(const TiffNode&) = delete;
    TiffNode& operator=(const TiffNode&) = delete;
    /// Destroys the tags, then the embedded files, then the directories.
    virtual ~TiffNode();

    /// The first tag with the id: each own tag in order, with (when recursive) its subtree
    /// right after it; then, unless this is a directory searched without recursion, the
    /// directories and then the embedded files with the same flag. Null when none.
    TiffTag* findTag(uint16_t tagId, bool recursive) const;
    /// Appends every tag with the id below this node, in findTag's order; answers how many.
    uint32_t findAllTags(uint16_t tagId, std::vector<TiffTag*>& tags) const;
    /// The descendants: directories, embedded files, then the qualifying tags (all of them,
    /// or only those that are no pointer to unusual structures), each list continued into its
    /// nodes, depth first or list by list.
    void collectNodes(std::vector<TiffNode*>& nodes, bool allTags, bool depthFirst) const;
    /// The directories among collectNodes (no, no): those not reached only through a maker
    /// note, tag 46 or tag 34954.
    void collectIFDs(std::vector<TiffIFD*>& ifds) const;

    /// The child's position in the list of its kind, or -1.
    int32_t indexOf(const TiffNode* child) const;
    TiffFile* parentFile() const;
    TiffIFD* parentIFD() const;
    TiffTag* parentTag() const;
    /// The sum of the base offsets of this node and all its ancestors.
    uint64_t baseOffset() const;

    /// Deletes the tags, embedded files and directories.
    void clear();

    uint16_t readU16(const uint8_t* bytes) const;
    uint32_t readU32(const uint8_t* bytes) const;
    /// Two 32-bit halves, the first stored the low one for boLSB, the high one for boMSB.
    uint64_t readU64(const uint8_t* bytes) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

    ETiffNodeKind FKind;
    EByteOrder FByteOrder;
    TiffNode* FParent; // not owned; null for a root
    uint32_t FBaseOffset = 0;
    // Declared in reverse order of destruction.
    std::vector<std::unique_ptr<TiffIFD>> FIFDs;
    std::vector<std::unique_ptr<TiffFile>> FFiles;
    std::vector<std::unique_ptr<TiffTag>> FTags;
};

} // namespace FileInf
