// FileInf::TiffFile: the root of a TIFF structure.
#include "fileinf/src/TiffFile.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace FileInf;

void TiffFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    TiffNode::dumpMembers(dumper);
    dumper.member("FSignature", FSignature);
}
