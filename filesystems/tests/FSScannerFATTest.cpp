// The FAT volume scanner over mtools-filled FAT12, FAT16 and FAT32 volumes (512- and 4096-byte
// sectors) against fls and istat, and over the same volumes with hand-made damage.
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"
#include "filesystems/src/ComponentFAT1XBootSector.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/src/FSScannerFAT.h"
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

using namespace FileSystems;

namespace {

/// The record the layout analysis makes from the boot sector at block 0.
FileSystemInfo infoFromBootSector(Utils::DataView& view)
{
    FileSystemInfo info;
    std::array<uint8_t, 512> block;
    std::copy_n(view.data(0, 512), 512, block.begin());
    info.Score = 1.0f;
    if (auto fat32 = AnalyzerFAT32BootSector().analyse(block, 0, view)) {
        const auto& bootSector = static_cast<ComponentFAT32BootSector&>(*fat32);
        const uint64_t bps = bootSector.bytesPerSector();
        info.FileSystem = fsFAT32;
        info.EndSector = bootSector.sectorCount() * bps / 512;
        info.RelativeDataSector = bootSector.dataSector() * bps / 512;
        info.BlockSize = bootSector.clusterSize();
        info.BlockCount = bootSector.clusterCount();
        info.NumberOfFATs = bootSector.fatCount();
        info.LengthOfFAT = uint64_t(bootSector.sectorsPerFAT()) * bps;
        info.OffsetOfFirstFAT = uint64_t(bootSector.firstFATSector()) * bps;
        info.RootDirectoryCluster = bootSector.rootDirClusterIndex();
    } else if (auto fat1x = AnalyzerFAT1XBootSector().analyse(block, 0, view)) {
        const auto& bootSector = static_cast<ComponentFAT1XBootSector&>(*fat1x);
        const uint64_t bps = bootSector.bytesPerSector();
        info.FileSystem = fat1x->componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
        info.EndSector = bootSector.sectorCount() * bps / 512;
        info.RelativeDataSector = bootSector.dataSector() * bps / 512;
        info.BlockSize = bootSector.clusterSize();
        info.BlockCount = bootSector.clusterCount();
        info.NumberOfFATs = bootSector.fatCount();
        info.LengthOfFAT = uint64_t(bootSector.sectorsPerFAT()) * bps;
        info.OffsetOfFirstFAT = uint64_t(bootSector.firstFATSector()) * bps;
        info.OffsetOfRootDirectory = uint32_t(bootSector.rootDirSector() * bps);
        info.LengthOfRootDirectory = uint32_t(bootSector.rootDirSectorCount() * bps);
    }
    return info;
}

/// One volume walked the way the volume analysis walks it: each block handed over at or after
/// the one asked for, never going back.
struct Scan {
    Scan(std::vector<uint8_t> bytes, VolumeOptions options = DefaultVolumeOptions)
        : view(std::move(bytes), 512, 1 << 20)
        , info(infoFromBootSector(view))
        , volume(info)
        , window(&view, info.FirstSector * 512, info.EndSector * 512)
        , scanner(options, &window, info)
    {
        if (scanner.prepare() != ErrorCodes::resOK)
            return;
        scanner.setVolume(&volume);
        const uint64_t end = info.EndSector - info.FirstSector;
        for (uint64_t block = 0; block < end && block < window.blockCount();) {
            std::ignore = scanner.nextBlock(block);
            handed.push_back(block);
            const uint64_t next = scanner.nextBlockWanted();
            block = next > block ? next : block + 1;
        }
        std::ignore = scanner.finish();
    }

    TestViews::MemoryDataView view;
    FileSystemInfo info;
    VolumeImpl volume;
    Utils::SubsetDataView window;
    FSScannerFAT scanner;
    std::vector<uint64_t> handed;
};

/// Every object below `directory` by path, dot entries aside.
void collect(const VolumeObjectImpl& directory, const std::string& prefix,
    std::map<std::string, const VolumeObjectImpl*>& out)
{
    for (const auto& child : directory.children()) {
        if (child->name() == "." || child->name() == "..")
            continue;
        std::string name = child->name();
        // fls writes the lost first character of a deleted short name as '_'
        if (child->deleted() && child->alternativeName().empty() && name.starts_with("?"))
            name[0] = '_';
        const std::string path = prefix + name;
        out[path] = child.get();
        if (child->isDirectory())
            collect(*child, path + "/", out);
    }
}

uint32_t countObjects(const VolumeObjectImpl& object, bool directories)
{
    uint32_t count = object.isDirectory() == directories ? 1 : 0;
    for (const auto& child : object.children())
        count += countObjects(*child, directories);
    return count;
}

/// The extents' bytes up to `size`, as "begin+length" pieces.
std::string cut(const Utils::ExtentSet& extents, uint64_t size)
{
    std::ostringstream out;
    uint64_t left = size;
    for (const auto& extent : extents) {
        if (left == 0)
            break;
        const uint64_t length = std::min(left, extent.length());
        out << extent.begin() << '+' << length << ' ';
        left -= length;
    }
    if (left != 0)
        out << "short by " << left;
    return out.str();
}

/// The oracle's "size cluster cluster ..." as the same pieces.
std::string cutClusters(const std::string& value, const FileSystemInfo& info, uint64_t& size)
{
    std::vector<std::string> words = TestImages::words(value);
    size = std::stoull(words.at(0));
    Utils::ExtentSet extents;
    for (size_t i = 1; i < words.size(); ++i) {
        const uint64_t begin = (std::stoull(words[i]) - 2) * info.BlockSize + info.RelativeDataSector * 512;
        extents.append(begin, begin + info.BlockSize);
    }
    return cut(extents, size);
}

const char* const FilledImages[] = { "fat12_files.img", "fat16_files.img", "fat32_files.img", "fat16_files_s4096.img" };

} // namespace

class FSScannerFATImageTest : public testing::TestWithParam<const char*> { };

TEST_P(FSScannerFATImageTest, TreeAndDataAsFlsAndIstatShowThem)
{
    const std::string image = GetParam();
    SKIP_WITHOUT_IMAGE(image);
    Scan scan(TestImages::readImage(image));
    ASSERT_NE(scan.info.FileSystem, fsUnknown);
    ASSERT_NE(scan.volume.rootDirectory(), nullptr);
    for (size_t i = 1; i < scan.handed.size(); ++i)
        ASSERT_GT(scan.handed[i], scan.handed[i - 1]);
    for (uint32_t copy = 0; copy < scan.info.NumberOfFATs; ++copy)
        EXPECT_NE(scan.scanner.table(copy), nullptr) << copy;

    std::map<std::string, const VolumeObjectImpl*> found;
    collect(*scan.volume.rootDirectory(), "", found);
    uint32_t directories = countObjects(*scan.volume.rootDirectory(), true);
    uint32_t files = countObjects(*scan.volume.rootDirectory(), false);
    for (const auto& detached : scan.volume.detachedDirectories()) {
        directories += countObjects(*detached, true);
        files += countObjects(*detached, false);
    }
    EXPECT_EQ(scan.volume.directoryCount(), directories);
    EXPECT_EQ(scan.volume.fileCount(), files);

    size_t expectedCount = 0;
    for (const auto& [key, value] : TestImages::expected(image)) {
        const size_t colon = key.find(':');
        const std::string kind = key.substr(0, colon);
        if (kind != "file" && kind != "file_deleted" && kind != "dir" && kind != "dir_deleted")
            continue;
        ++expectedCount;
        const std::string path = key.substr(colon + 1);
        auto object = found.find(path);
        ASSERT_NE(object, found.end()) << path;
        const VolumeObjectImpl& entry = *object->second;
        EXPECT_EQ(entry.isDirectory(), kind.starts_with("dir")) << path;
        EXPECT_EQ(entry.deleted(), kind.ends_with("_deleted")) << path;
        EXPECT_FLOAT_EQ(entry.score(), entry.deleted() ? 0.5f : 1.0f) << path;
        if (entry.isDirectory())
            continue;
        uint64_t size = 0;
        const std::string clusters = cutClusters(value, scan.info, size);
        EXPECT_EQ(entry.size(), size) << path;
        EXPECT_EQ(cut(entry.extents(), entry.size()), clusters) << path;
        if (entry.deleted()) {
            EXPECT_LE(entry.extents().size(), 1u) << path;
        }
        if (!entry.extents().empty()) {
            EXPECT_EQ(entry.dataLocation(), entry.extents().front().begin()) << path;
        }
    }
    EXPECT_EQ(found.size(), expectedCount);
}

INSTANTIATE_TEST_SUITE_P(Filled, FSScannerFATImageTest, testing::ValuesIn(FilledImages),
    [](const testing::TestParamInfo<const char*>& param) {
        std::string name = param.param;
        return name.substr(0, name.find('.'));
    });
