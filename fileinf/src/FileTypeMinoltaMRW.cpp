// FileInf::FileTypeMinoltaMRW: MRW identification.
#include "fileinf/src/FileTypeMinoltaMRW.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/TiffParser.h"

#include <cstring>

using namespace FileInf;

bool FileTypeMinoltaMRW::identify()
{
    const uint8_t* head = requireData(0, 512);
    // The TIFF data lies in the first block, behind the container's own records.
    uint64_t start = 0;
    for (uint64_t p = 32; p <= 507 && start == 0; ++p) {
        if (std::memcmp(head + p, "MM\0*", 4) == 0)
            start = p;
    }
    if (start == 0)
        return false;
    TiffParser reader(*this, start);
    if (reader.parse() == psFailed)
        return false;
    FInfo.setFileType(ftMRW);
    FInfo.setByteOrder(reader.byteOrder());
    transferExifMetadata(*reader.file(), reader, FInfo);
    return true;
}
