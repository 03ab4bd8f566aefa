// FileInf::TiffFile: the root of a TIFF structure, top-level or embedded in a tag's data.
#pragma once

#include "fileinf/src/ETiffSignature.h"
#include "fileinf/src/TiffNode.h"

namespace FileInf {

class TiffFile : public TiffNode {
public:
    TiffFile(ETiffSignature signature, EByteOrder byteOrder, TiffNode* parent)
        : TiffNode(nkFile, byteOrder, parent)
        , FSignature(signature)
    {
    }

    void dumpMembers(Log::ObjectDumper& dumper) const;

    ETiffSignature FSignature;
};

} // namespace FileInf
