// FileSystems::FileSystemInfo's text form.
#include "filesystems/src/FileSystemInfo.h"

#include <iomanip>
#include <ostream>

std::ostream& FileSystems::operator<<(std::ostream& out, const FileSystemInfo& info)
{
    // std::fixed and setprecision stay set on a stream after the statement that uses them, so both
    // the flags and the precision are saved here. A return added between here and the restore
    // below would leave the caller's later numbers in this format.
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    out << std::dec << fileSystemTypeName(info.FileSystem) << " Sectors [" << info.FirstSector << " - "
        << info.EndSector << "]"
        << " Score " << std::fixed << std::setprecision(3) << info.Score << " RelativeDataSector "
        << info.RelativeDataSector << " BlockSize " << info.BlockSize << " BlockCount " << info.BlockCount
        << " SR " << info.SR;
    // FAT32 and exFAT reach their root directory through a cluster number, FAT12 and FAT16 through
    // a fixed byte offset and length, hence the two tails. Other kinds end after SR.
    switch (info.FileSystem) {
    case fsFAT32:
    case fsExFAT:
        out << " NumberOfFATs " << info.NumberOfFATs << " LengthOfFAT " << info.LengthOfFAT
            << " OffsetOfFirstFAT " << info.OffsetOfFirstFAT << " RootDirectoryCluster "
            << info.RootDirectoryCluster;
        break;
    case fsFAT12:
    case fsFAT16:
        out << " NumberOfFATs " << info.NumberOfFATs << " LengthOfFAT " << info.LengthOfFAT
            << " OffsetOfFirstFAT " << info.OffsetOfFirstFAT << " OffsetOfRootDirectory "
            << info.OffsetOfRootDirectory << " LengthOfRootDirectory " << info.LengthOfRootDirectory;
        break;
    default:
        break;
    }
    out.flags(flags);
    out.precision(precision);
    return out;
}
