// FileInf::TiffIFD: one image file directory.
#include "fileinf/src/TiffIFD.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace FileInf;

void TiffIFD::dumpMembers(Log::ObjectDumper& dumper) const
{
    TiffNode::dumpMembers(dumper);
    // FOffset is dumped as stored, without the base offset that absoluteOffset() adds to it.
    dumper.member("FOffset", FOffset);
}
