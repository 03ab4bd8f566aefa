// FileInf::TiffIFD: one image file directory of a TIFF tree.
#pragma once

#include "fileinf/src/TiffNode.h"

namespace FileInf {

class TiffIFD : public TiffNode {
public:
    TiffIFD(EByteOrder byteOrder, TiffNode* parent, uint32_t offset)
        : TiffNode(nkIFD, byteOrder, parent)
        , FOffset(offset)
    {
    }

    /// The position in the top-level reader: FOffset plus the base.
    uint64_t absoluteOffset() const { return FOffset + baseOffset(); }
    /// 2 + 12 × the number of entries (the link not included).
    uint64_t byteSize() const { return 2 + 12 * uint64_t(FTags.size()); }

    void dumpMembers(Log::ObjectDumper& dumper) const;

    /// The position as the reader that read it counts.
    uint32_t FOffset;
};

} // namespace FileInf
