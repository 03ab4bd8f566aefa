// The exFAT volume scanner over a volume filled through exfat-fuse, against fls and istat, and
// over hand-made entry sets.
#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"
#include "filesystems/src/ComponentExFATBootSector.h"
#include "filesystems/src/FSScannerExFAT.h"
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace FileSystems;

namespace {

FileSystemInfo infoFromBootSector(Utils::DataView& view)
{
    FileSystemInfo info;
    std::array<uint8_t, 512> block;
    std::copy_n(view.data(0, 512), 512, block.begin());
    if (auto component = AnalyzerExFATBootSector().analyse(block, 0, view)) {
        const auto& bootSector = static_cast<ComponentExFATBootSector&>(*component);
        const uint64_t bps = bootSector.bytesPerSector();
        info.FileSystem = fsExFAT;
        info.Score = 1.0f;
        info.EndSector = bootSector.sectorCount() * bps / 512;
        info.RelativeDataSector = bootSector.clusterHeapOffset() * bps / 512;
        info.BlockSize = bootSector.clusterSize();
        info.BlockCount = bootSector.clusterCount();
        info.NumberOfFATs = bootSector.fatCount();
        info.LengthOfFAT = uint64_t(bootSector.sectorsPerFAT()) * bps;
        info.OffsetOfFirstFAT = uint64_t(bootSector.firstFATSector()) * bps;
        info.RootDirectoryCluster = bootSector.rootDirClusterIndex();
    }
    return info;
}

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
    FSScannerExFAT scanner;
    std::vector<uint64_t> handed;
};

void collect(const VolumeObjectImpl& directory, const std::string& prefix, std::map<std::string, const VolumeObjectImpl*>& out)
{
    for (const auto& child : directory.children()) {
        const std::string path = prefix + child->name();
        out[path] = child.get();
        if (child->isDirectory())
            collect(*child, path + "/", out);
    }
}

uint32_t countObjects(const VolumeObjectImpl& object)
{
    uint32_t count = 1;
    for (const auto& child : object.children())
        count += countObjects(*child);
    return count;
}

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

} // namespace

TEST(FSScannerExFATTest, TreeAndDataAsFlsAndIstatShowThem)
{
    const std::string image = "exfat_files.img";
    SKIP_WITHOUT_IMAGE(image);
    for (const VolumeOptions& options : { DefaultVolumeOptions, VolumeOptions { 0, 0, 0, 0 } }) {
        SCOPED_TRACE(options[0]);
        Scan scan(TestImages::readImage(image), options);
        ASSERT_EQ(scan.info.FileSystem, fsExFAT);
        ASSERT_NE(scan.volume.rootDirectory(), nullptr);
        EXPECT_NE(scan.scanner.table(0), nullptr);
        ASSERT_NE(scan.scanner.bitmap(), nullptr);
        EXPECT_FALSE(scan.scanner.bitmap()->extents().empty());
        for (size_t i = 1; i < scan.handed.size(); ++i)
            ASSERT_GT(scan.handed[i], scan.handed[i - 1]);

        std::map<std::string, const VolumeObjectImpl*> found;
        collect(*scan.volume.rootDirectory(), "", found);
        uint32_t objects = countObjects(*scan.volume.rootDirectory());
        for (const auto& detached : scan.volume.detachedDirectories()) {
            objects += countObjects(*detached);
            EXPECT_TRUE(detached->deleted());
        }
        EXPECT_EQ(objects, scan.volume.directoryCount() + scan.volume.fileCount());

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
            const std::vector<std::string> words = TestImages::words(value);
            EXPECT_EQ(std::to_string(entry.size()), words.at(0)) << path;
            Utils::ExtentSet sectors;
            for (size_t i = 1; i < words.size(); ++i)
                sectors.append(std::stoull(words[i]) * 512, std::stoull(words[i]) * 512 + 512);
            EXPECT_EQ(cut(entry.extents(), entry.size()), cut(sectors, entry.size())) << path;
        }
        EXPECT_GT(expectedCount, 20u);
        EXPECT_EQ(found.size(), expectedCount);
    }
}
