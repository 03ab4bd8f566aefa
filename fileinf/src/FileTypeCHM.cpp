// FileInf::FileTypeCHM: compiled HTML help files.
#include "fileinf/src/FileTypeCHM.h"

#include "fileinf/src/FileInfo.h"

using namespace FileInf;

namespace {

constexpr uint64_t SectionTableOffset = 56;
constexpr uint64_t FileSizeInSection = 8;

} // namespace

bool FileTypeCHM::identify()
{
    const uint64_t section = requireUInt64LE(SectionTableOffset);
    // A damaged offset near 2^64 must not wrap to the start of the file.
    if (section > size())
        return false;
    FInfo.setEstimatedFileSize(requireUInt64LE(section + FileSizeInSection));
    FInfo.setFileType(ftCHM);
    return true;
}
