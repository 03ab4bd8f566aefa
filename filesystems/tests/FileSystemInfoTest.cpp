// The names of the file-system kinds, the record's text form and the option defaults.
#include "filesystems/src/ELayoutOption.h"
#include "filesystems/src/EVolumeOption.h"
#include "filesystems/src/FileSystemInfo.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace FileSystems;

namespace {

// Starts each expectation from a hex stream, so a number printed in the caller's base would fail
// the comparison: 63 would come out as 3f.
std::string text(const FileSystemInfo& info)
{
    std::ostringstream out;
    out << std::hex << info; // the record writes decimal whatever the stream's base
    return out.str();
}

} // namespace

TEST(FileSystemInfoTest, KindNames)
{
    EXPECT_EQ(fileSystemTypeName(fsUnknown), "Unknown");
    EXPECT_EQ(fileSystemTypeName(fsFAT12), "FAT12");
    EXPECT_EQ(fileSystemTypeName(fsFAT16), "FAT16");
    EXPECT_EQ(fileSystemTypeName(fsFAT32), "FAT32");
    EXPECT_EQ(fileSystemTypeName(fsExFAT), "ExFAT");
    EXPECT_EQ(fileSystemTypeName(fsNTFS), "NTFS");
    // Values outside the named kinds give the bracketed form, which keeps them distinct from
    // fsUnknown's plain "Unknown".
    EXPECT_EQ(fileSystemTypeName(EFileSystem(6)), "<Unknown>");
    EXPECT_EQ(fileSystemTypeName(EFileSystem(-1)), "<Unknown>");
}

TEST(FileSystemInfoTest, TextFormOfEachKind)
{
    // One record serves all three kinds and keeps its fields between them, so a field missing from
    // a text was left out because of the kind, not because it was unset.
    FileSystemInfo info;
    info.FileSystem = fsFAT16;
    info.FirstSector = 63;
    info.EndSector = 1000063;
    info.Score = 1.0f;
    info.RelativeDataSector = 526;
    info.BlockSize = 2048;
    info.BlockCount = 249868;
    // The end is exclusive: 100 to 104 covers four blocks, 100 through 103, hence the "(4)" in the
    // text.
    info.SR.add(100, 104);
    info.NumberOfFATs = 2;
    info.LengthOfFAT = 125440;
    info.OffsetOfFirstFAT = 2048;
    info.OffsetOfRootDirectory = 252928;
    info.LengthOfRootDirectory = 16384;
    // Set while the kind is still FAT16, whose text must omit it; the ExFAT text prints it in
    // place of the root directory's offset and length.
    info.RootDirectoryCluster = 7;
    EXPECT_EQ(text(info),
        "FAT16 Sectors [63 - 1000063] Score 1.000 RelativeDataSector 526 BlockSize 2048 BlockCount 249868 "
        "SR ExtentSet[[100,104>(4)] NumberOfFATs 2 LengthOfFAT 125440 OffsetOfFirstFAT 2048 "
        "OffsetOfRootDirectory 252928 LengthOfRootDirectory 16384");

    info.FileSystem = fsExFAT;
    info.Score = 0.4f;
    EXPECT_EQ(text(info),
        "ExFAT Sectors [63 - 1000063] Score 0.400 RelativeDataSector 526 BlockSize 2048 BlockCount 249868 "
        "SR ExtentSet[[100,104>(4)] NumberOfFATs 2 LengthOfFAT 125440 OffsetOfFirstFAT 2048 "
        "RootDirectoryCluster 7");

    // The FAT fields still hold their values here, yet the NTFS text must end after SR.
    info.FileSystem = fsNTFS;
    info.SR.clear();
    EXPECT_EQ(text(info),
        "NTFS Sectors [63 - 1000063] Score 0.400 RelativeDataSector 526 BlockSize 2048 BlockCount 249868 "
        "SR ExtentSet[]");
}

TEST(FileSystemInfoTest, TextFormLeavesTheStreamAsItWas)
{
    std::ostringstream out;
    // The values after the record reveal leaked stream state: 255 must still print in hex, and
    // 0.25 with one significant digit, where the score's three fixed decimals would give 0.250.
    out << std::hex << std::setprecision(1) << FileSystemInfo() << ' ' << 255 << ' ' << 0.25;
    EXPECT_EQ(out.str(), "Unknown Sectors [0 - 0] Score 0.000 RelativeDataSector 0 BlockSize 0 BlockCount 0 "
                         "SR ExtentSet[] ff 0.2");
}

TEST(FileSystemInfoTest, OptionDefaults)
{
    EXPECT_EQ(DefaultLayoutOptions[loMode], 0u);
    // Counting through the switches relies on the enumerators from loMBR to loFATDirectory being
    // consecutive.
    for (int option = loMBR; option <= loFATDirectory; ++option)
        EXPECT_EQ(DefaultLayoutOptions[option], 1u) << option;
    EXPECT_EQ(DefaultLayoutOptions[loLeadingBlocks], 512u);
    EXPECT_EQ(DefaultLayoutOptions[loFollowingBlocks], 512u);
    EXPECT_EQ(DefaultVolumeOptions, (VolumeOptions { 1, 0, 0, 0 }));
}
