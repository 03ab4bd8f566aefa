// FileInf::FileTypeHandler: the view over the file being identified.
#include "fileinf/src/FileTypeHandler.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace FileInf;

FileTypeHandler::FileTypeHandler(Utils::DataView& source, uint64_t size, FileInfo& info)
    : FInfo(info)
    , FSource(source)
    , FSize(size)
{
}

void FileTypeHandler::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FSize", FSize); }
