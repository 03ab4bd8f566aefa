// FileInf::FileTypeHandler: the view over the file being identified.
#include "fileinf/src/FileTypeHandler.h"

using namespace FileInf;

FileTypeHandler::FileTypeHandler(Utils::DataView& source, uint64_t size, FileInfo& info)
    : FInfo(info)
    , FSource(source)
    , FSize(size)
{
}
