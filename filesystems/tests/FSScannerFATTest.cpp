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
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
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
    /// `unreadable`: byte ranges whose reads fail once the boot sector is read.
    Scan(std::vector<uint8_t> bytes, VolumeOptions options = DefaultVolumeOptions, std::vector<Utils::Extent> unreadable = {})
        : view(std::move(bytes), 512, 1 << 20)
        , info(infoFromBootSector(view))
        , volume(info)
        , window(&view, info.FirstSector * 512, info.EndSector * 512)
        , scanner(options, &window, info)
    {
        for (const Utils::Extent& range : unreadable)
            view.failReads(range.begin(), range.end());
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

    /// With a record made elsewhere (a volume rebuilt without its boot sector); as the volume
    /// analysis does, the view ends where the source does when the record runs past it.
    Scan(std::vector<uint8_t> bytes, const FileSystemInfo& record)
        : view(std::move(bytes), 512, 1 << 20)
        , info(record)
        , volume(info)
        , window(&view, info.FirstSector * 512, std::min(view.size(), info.EndSector * 512))
        , scanner(DefaultVolumeOptions, &window, info)
    {
        if (scanner.prepare() != ErrorCodes::resOK)
            return;
        scanner.setVolume(&volume);
        for (uint64_t block = 0; block < window.blockCount();) {
            std::ignore = scanner.nextBlock(block);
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

/// Whether the oracle's clusters follow on one from the next.
bool consecutive(const std::string& value)
{
    const std::vector<std::string> words = TestImages::words(value);
    for (size_t i = 2; i < words.size(); ++i)
        if (std::stoull(words[i]) != std::stoull(words[i - 1]) + 1)
            return false;
    return true;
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
    size_t deletedDirectories = 0;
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
        if (kind == "dir_deleted")
            ++deletedDirectories;
        if (entry.isDirectory())
            continue;
        uint64_t size = 0;
        const std::string clusters = cutClusters(value, scan.info, size);
        EXPECT_EQ(entry.size(), size) << path;
        // Deleted files whose runs share clusters, as istat's show them: the one written later
        // keeps them; written at the same time (the images are made in a second or two, so which
        // it is depends on the clock), nothing tells whose they are and neither keeps them.
        std::string marker = "also named by the deleted file '";
        size_t named = entry.partialReason().find(marker);
        if (named == std::string::npos) {
            marker = "now held by the deleted file '";
            named = entry.partialReason().find(marker);
        }
        if (entry.deleted() && named != std::string::npos) {
            const size_t from = named + marker.size();
            std::string other = entry.partialReason().substr(from, entry.partialReason().find('\'', from) - from);
            std::replace(other.begin(), other.end(), '?', '_');
            const std::vector<std::string> mine = TestImages::words(value);
            bool shares = false;
            for (const auto& [otherKey, otherValue] : TestImages::expected(image)) {
                const std::vector<std::string> theirs = TestImages::words(otherValue);
                if (otherKey.starts_with("file_deleted:") && otherKey != key && otherKey.ends_with("/" + other))
                    for (size_t i = 1; i < mine.size(); ++i)
                        shares = shares || std::find(theirs.begin() + 1, theirs.end(), mine[i]) != theirs.end();
            }
            EXPECT_TRUE(shares) << path << ": " << entry.partialReason();
            EXPECT_LT(entry.extents().sum(), size) << path;
            continue;
        }
        if (entry.deleted() && entry.partialReason().find("now holds the entries of the deleted folder") != std::string::npos) {
            // istat lists the cluster its entry names; a folder made after it was deleted (and
            // deleted in turn) holds its entries there now.
            const std::string first = TestImages::words(value).at(1);
            bool folder = false;
            for (const auto& [otherKey, otherValue] : TestImages::expected(image))
                folder = folder || (otherKey.starts_with("dir_deleted:") && TestImages::words(otherValue).at(1) == first);
            EXPECT_TRUE(folder) << path << ": " << entry.partialReason();
            EXPECT_TRUE(entry.extents().empty()) << path;
            continue;
        }
        if (entry.deleted() && !consecutive(value)) {
            // TSK passes over clusters in use when it recovers a deleted file; a deleted file is
            // taken here as one run from its first cluster up to the first one in use, where
            // TSK's clusters first jump, and is partial.
            const std::vector<std::string> words = TestImages::words(value);
            size_t own = 2;
            while (own < words.size() && std::stoull(words[own]) == std::stoull(words[own - 1]) + 1)
                ++own;
            const uint64_t begin = (std::stoull(words.at(1)) - 2) * scan.info.BlockSize + scan.info.RelativeDataSector * 512;
            const uint64_t kept = std::min<uint64_t>(size, (own - 1) * scan.info.BlockSize);
            EXPECT_EQ(cut(entry.extents(), entry.size()),
                std::to_string(begin) + "+" + std::to_string(kept) + " short by " + std::to_string(size - kept))
                << path;
            EXPECT_NE(entry.partialReason().find("are now held by the present file"), std::string::npos) << path;
        } else {
            EXPECT_EQ(cut(entry.extents(), entry.size()), clusters) << path;
        }
        if (entry.deleted()) {
            EXPECT_LE(entry.extents().size(), 1u) << path;
        }
        if (!entry.extents().empty()) {
            EXPECT_EQ(entry.dataLocation(), entry.extents().front().begin()) << path;
        }
    }
    EXPECT_EQ(found.size(), expectedCount);
    // The folder tree removed by mdeltree: two deleted folders, whose files fls lists below them.
    EXPECT_EQ(deletedDirectories, 2u);
    EXPECT_NE(found.find("Gone/Inner folder/Piece number 2.dat"), found.end());
}

INSTANTIATE_TEST_SUITE_P(Filled, FSScannerFATImageTest, testing::ValuesIn(FilledImages),
    [](const testing::TestParamInfo<const char*>& param) {
        std::string name = param.param;
        return name.substr(0, name.find('.'));
    });

// Hand-made damage on the filled FAT16 volume -----------------------------------------------------

namespace {

/// The filled FAT16 volume's bytes with the places of the entries the cases change.
struct Patched {
    /// A copy of the pristine volume, which is read and searched once for all cases.
    Patched()
        : Patched(pristine())
    {
    }
    explicit Patched(std::vector<uint8_t> image)
        : bytes(std::move(image))
    {
        TestViews::MemoryDataView view(bytes, 512, 1 << 20);
        info = infoFromBootSector(view);
        subDirEntry = find("SUBDIR~1   ", 0x10);
        deeperEntry = find("DEEPER     ", 0x10);
        shortEntry = find("SHORT   TXT", 0x20);
        deletedEntry = find("\xe5RATHE~1TEX", 0x20);
        deeper = cluster(deeperEntry);
        subDir = cluster(subDirEntry);
    }
    size_t find(const char (&name)[12], uint8_t attributes) const { return find(bytes, name, attributes); }
    static size_t find(const std::vector<uint8_t>& bytes, const char (&name)[12], uint8_t attributes)
    {
        for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
            if (std::equal(name, name + 11, bytes.begin() + ptrdiff_t(at), [](char a, uint8_t b) { return uint8_t(a) == b; })
                && bytes[at + 11] == attributes)
                return at;
        throw std::runtime_error(std::string("no entry ") + name);
    }
    uint32_t cluster(size_t entry) const
    {
        return uint32_t(Utils::readLittleEndian16(&bytes[entry + 20])) << 16 | Utils::readLittleEndian16(&bytes[entry + 26]);
    }
    void setCluster(size_t entry, uint32_t value)
    {
        Utils::writeLittleEndian16(&bytes[entry + 20], uint16_t(value >> 16));
        Utils::writeLittleEndian16(&bytes[entry + 26], uint16_t(value));
    }
    uint64_t clusterByte(uint32_t value) const { return (value - 2) * uint64_t(info.BlockSize) + info.RelativeDataSector * 512; }
    static const Patched& pristine()
    {
        static const Patched made(TestImages::readImage("fat16_files.img"));
        return made;
    }

    std::vector<uint8_t> bytes;
    FileSystemInfo info;
    size_t subDirEntry, deeperEntry, shortEntry, deletedEntry;
    uint32_t deeper, subDir;
};

struct Tree {
    explicit Tree(const Scan& scan)
    {
        if (scan.volume.rootDirectory())
            collect(*scan.volume.rootDirectory(), "", paths);
        uint32_t objects = 0;
        if (scan.volume.rootDirectory())
            objects += countObjects(*scan.volume.rootDirectory(), true) + countObjects(*scan.volume.rootDirectory(), false);
        for (const auto& detached : scan.volume.detachedDirectories())
            objects += countObjects(*detached, true) + countObjects(*detached, false);
        // Every object alive hangs from the root or a detached directory.
        reachableAll = objects == scan.volume.directoryCount() + scan.volume.fileCount();
    }
    const VolumeObjectImpl* at(const std::string& path) const
    {
        auto found = paths.find(path);
        return found == paths.end() ? nullptr : found->second;
    }
    std::map<std::string, const VolumeObjectImpl*> paths;
    bool reachableAll = false;
};

bool hasChild(const VolumeObjectImpl& directory, const std::string& name)
{
    for (const auto& child : directory.children())
        if (child->name() == name)
            return true;
    return false;
}

} // namespace

TEST(FSScannerFATTest, DamagedSecondTableCopyLeavesTheChainsToTheFirst)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    Patched image;
    const uint64_t second = (image.info.OffsetOfFirstFAT + image.info.LengthOfFAT) / 512;
    std::fill_n(image.bytes.begin() + ptrdiff_t(second * 512 + 8), 504, 0x01);
    Scan scan(image.bytes);
    ASSERT_NE(scan.scanner.table(0), nullptr);
    // The second copy's damaged sector reads as the first copy's, whose entries make sense.
    ASSERT_NE(scan.scanner.table(1), nullptr);
    for (uint32_t cluster = 2; cluster < 256; ++cluster)
        EXPECT_EQ(scan.scanner.table(1)->entry(cluster), scan.scanner.table(0)->entry(cluster)) << cluster;
    const Tree tree(scan);
    const VolumeObjectImpl* fragmented = tree.at("FRAG1.BIN");
    ASSERT_NE(fragmented, nullptr);
    uint64_t size = 0;
    EXPECT_EQ(cut(fragmented->extents(), fragmented->size()),
        cutClusters(TestImages::expected("fat16_files.img").at("file:FRAG1.BIN"), scan.info, size));
}

TEST(FSScannerFATTest, PresentEntryOwnsADirectoryADeletedOneAlsoNames)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    Patched image;
    // The deleted short entry after "A rather long file name 00.text" now names DEEPER's cluster.
    std::copy_n(image.bytes.begin() + ptrdiff_t(image.deeperEntry), 32, image.bytes.begin() + ptrdiff_t(image.deletedEntry));
    image.bytes[image.deletedEntry] = 0xE5;
    Scan scan(image.bytes);
    const Tree tree(scan);
    EXPECT_TRUE(tree.reachableAll);
    const VolumeObjectImpl* present = tree.at("Sub Dir/DEEPER");
    const VolumeObjectImpl* deleted = tree.at("Sub Dir/A rather long file name 00.text");
    ASSERT_NE(present, nullptr);
    ASSERT_NE(deleted, nullptr);
    EXPECT_TRUE(deleted->isDirectory());
    EXPECT_EQ(deleted->duplicateOf(), present);
    EXPECT_TRUE(deleted->children().empty());
    EXPECT_TRUE(hasChild(*present, "SHORT.TXT"));
}

TEST(FSScannerFATTest, OrphansAndLoopsEndAttachedOrDetached)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    struct Case {
        const char* name;
        std::function<void(Patched&)> damage;
        std::function<void(const Scan&, const Tree&, const Patched&)> check;
    };
    auto dotDotOf = [](Patched& image, uint32_t cluster) { return size_t(image.clusterByte(cluster) + 32); };
    // SHORT.TXT made a folder naming DEEPER, the folder that holds it, with DEEPER's creation stamp or another.
    auto selfNaming = [](bool stampOfTheFolder) {
        return [stampOfTheFolder](Patched& image) {
            image.bytes[image.shortEntry + 11] = 0x10;
            Utils::writeLittleEndian32(&image.bytes[image.shortEntry + 28], 0);
            image.setCluster(image.shortEntry, image.deeper);
            const auto dot = image.bytes.begin() + ptrdiff_t(image.clusterByte(image.deeper));
            std::copy_n(dot + 13, 5, image.bytes.begin() + ptrdiff_t(image.shortEntry) + 13);
            if (!stampOfTheFolder)
                image.bytes[image.shortEntry + 13] ^= 1;
        };
    };
    auto selfNamingChecked = [](const Scan& scan, const Tree& tree, const Patched&) {
        EXPECT_TRUE(scan.volume.detachedDirectories().empty());
        const VolumeObjectImpl* deeper = tree.at("Sub Dir/DEEPER");
        const VolumeObjectImpl* self = tree.at("Sub Dir/DEEPER/SHORT.TXT");
        ASSERT_NE(deeper, nullptr);
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->partialReason(), "its first cluster is another folder's");
        EXPECT_TRUE(self->children().empty());
    };
    const Case cases[] = {
        { "parent cluster zeroed: the child ends detached and deleted",
            [](Patched& image) {
                std::fill_n(image.bytes.begin() + ptrdiff_t(image.clusterByte(image.subDir)), image.info.BlockSize, 0);
            },
            [](const Scan& scan, const Tree& tree, const Patched&) {
                EXPECT_EQ(tree.at("Sub Dir/DEEPER"), nullptr);
                ASSERT_EQ(scan.volume.detachedDirectories().size(), 1u);
                const VolumeObjectImpl& detached = *scan.volume.detachedDirectories()[0];
                EXPECT_TRUE(detached.deleted());
                EXPECT_TRUE(hasChild(detached, "SHORT.TXT"));
            } },
        { "entry lost: the child hangs under its \"..\" target",
            [](Patched& image) { image.setCluster(image.deeperEntry, 0); },
            [](const Scan& scan, const Tree& tree, const Patched& image) {
                EXPECT_TRUE(scan.volume.detachedDirectories().empty());
                const VolumeObjectImpl* orphan = tree.at("Sub Dir/");
                ASSERT_NE(orphan, nullptr);
                EXPECT_TRUE(orphan->deleted());
                EXPECT_EQ(orphan->containerLocation(), image.clusterByte(image.subDir));
                EXPECT_EQ(orphan->dataLocation(), image.clusterByte(image.deeper));
                EXPECT_NE(tree.at("Sub Dir//SHORT.TXT"), nullptr);
            } },
        { "\"..\" names its own directory: detached",
            [dotDotOf](Patched& image) {
                image.setCluster(image.deeperEntry, 0);
                image.setCluster(dotDotOf(image, image.deeper), image.deeper);
            },
            [](const Scan& scan, const Tree&, const Patched&) {
                ASSERT_EQ(scan.volume.detachedDirectories().size(), 1u);
                EXPECT_TRUE(hasChild(*scan.volume.detachedDirectories()[0], "SHORT.TXT"));
            } },
        { "two orphans whose \"..\" name each other: one detached holding the other",
            [dotDotOf](Patched& image) {
                image.setCluster(image.subDirEntry, 0);
                image.setCluster(image.deeperEntry, 0);
                image.setCluster(dotDotOf(image, image.subDir), image.deeper);
            },
            [](const Scan& scan, const Tree&, const Patched&) {
                ASSERT_EQ(scan.volume.detachedDirectories().size(), 1u);
                const VolumeObjectImpl& top = *scan.volume.detachedDirectories()[0];
                EXPECT_TRUE(hasChild(top, "SHORT.TXT"));
                EXPECT_TRUE(hasChild(top, ""));
            } },
        // mtools stamps creation to 2 seconds: a file copied in soon after its folder was made
        // carries the folder's own creation stamp, and the image is made anew by each build tree.
        { "an entry naming the directory that holds it: the parent's entry keeps it, the other says why",
            selfNaming(false), selfNamingChecked },
        { "an entry naming the directory that holds it, made in the folder's 2 seconds: the same",
            selfNaming(true), selfNamingChecked },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Patched image;
        test.damage(image);
        Scan scan(image.bytes);
        ASSERT_NE(scan.volume.rootDirectory(), nullptr);
        const Tree tree(scan);
        EXPECT_TRUE(tree.reachableAll);
        test.check(scan, tree, image);
    }
}

TEST(FSScannerFATTest, OnDiskLengthsAndClustersNeverReachPastTheClusterHeap)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    Patched image;
    Utils::writeLittleEndian32(&image.bytes[image.deletedEntry + 28], 0xFFFFFFF0);
    // The folder made over its first cluster after it was deleted gone again: its run is read
    // from there.
    std::fill_n(image.bytes.begin() + ptrdiff_t(image.clusterByte(image.cluster(image.deletedEntry))), image.info.BlockSize, 'x');
    const size_t f0 = image.find("F0      BIN", 0x20);
    image.setCluster(f0, 0xFFF0);
    Scan scan(image.bytes);
    const Tree tree(scan);
    const uint64_t heapEnd = std::min(image.info.EndSector, image.info.RelativeDataSector + image.info.BlockCount * (image.info.BlockSize / 512)) * 512;

    const VolumeObjectImpl* huge = tree.at("Sub Dir/A rather long file name 00.text");
    ASSERT_NE(huge, nullptr);
    ASSERT_EQ(huge->extents().size(), 1u);
    EXPECT_EQ(huge->extents()[0].begin(), huge->dataLocation());
    // Cut at the first cluster a present file holds, which lies before the heap's end.
    EXPECT_LT(huge->extents()[0].end(), heapEnd);
    EXPECT_NE(huge->partialReason().find("are now held by"), std::string::npos);

    const VolumeObjectImpl* invalid = tree.at("F0.BIN");
    ASSERT_NE(invalid, nullptr);
    EXPECT_TRUE(invalid->extents().empty());
    EXPECT_EQ(invalid->dataLocation(), 0u);
}

TEST(FSScannerFATTest, WithoutDataAreaScanOnlyTheNamedDirectoriesAreRead)
{
    for (const char* image : { "fat12_files.img", "fat32_files.img" }) {
        SKIP_WITHOUT_IMAGE(image);
        Scan whole(TestImages::readImage(image));
        Scan named(TestImages::readImage(image), VolumeOptions { 0, 0, 0, 0 });
        ASSERT_NE(named.volume.rootDirectory(), nullptr) << image;
        const Tree a(whole), b(named);
        EXPECT_EQ(a.paths.size(), b.paths.size()) << image;
        EXPECT_NE(b.at("Sub Dir/DEEPER/SHORT.TXT"), nullptr) << image;
        // Only the directories' own clusters were handed over in the data area.
        EXPECT_LT(named.handed.size(), whole.handed.size()) << image;
    }
}

TEST(FSScannerFATTest, AFolderWhoseEntryNamesNoFolderIsReadAsLostWithoutTheDataAreaScan)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    const std::pair<const char*, std::function<void(Patched&)>> cases[] = {
        { "no cluster", [](Patched& image) { image.setCluster(image.subDirEntry, 0); } },
        { "a cluster past the volume", [](Patched& image) { image.setCluster(image.subDirEntry, 0xFFF0); } },
        { "a file's cluster",
            [](Patched& image) { image.setCluster(image.subDirEntry, image.cluster(image.find("F0      BIN", 0x20))); } },
        { "its attribute made a file's", [](Patched& image) { image.bytes[image.subDirEntry + 11] = 0x20; } },
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        Patched image;
        damage(image);
        Scan named(image.bytes, VolumeOptions { 0, 0, 0, 0 });
        const Tree tree(named);
        // Its deleted files, which the undelete mode lists, are there, in the lost folder.
        std::map<std::string, const VolumeObjectImpl*> lost;
        for (const auto& detached : named.volume.detachedDirectories())
            collect(*detached, "", lost);
        size_t deleted = 0;
        for (const auto& [path, object] : lost)
            deleted += object->deleted() && path.find("A rather long file name") != std::string::npos ? 1 : 0;
        EXPECT_EQ(deleted, 8u);
        EXPECT_NE(tree.at("Sub Dir"), nullptr);
    }
}

TEST(FSScannerFATTest, RootSaidToHoldFewerEntriesIsReadWholeOrItsDataUnverified)
{
    struct Case {
        const char* image;
        uint16_t rootEntries;
        bool folderInSecondSector; // "Sub Dir"'s entries moved to the root's second sector
        bool folderDeleted; // ... and marked deleted: no present folder places the data area
        bool whole; // every file as on the sound volume; else the data is said to be unverified
    };
    const Case cases[] = {
        { "fat12_files.img", 1, false, false, true },
        { "fat16_files.img", 1, false, false, true },
        { "fat16_files.img", 16, false, false, true },
        { "fat16_files.img", 256, false, false, true },
        { "fat12_files.img", 16, true, false, true },
        { "fat16_files.img", 1, true, false, true },
        { "fat16_files.img", 16, true, true, false },
    };
    for (const Case& c : cases) {
        SKIP_WITHOUT_IMAGE(c.image);
        for (const VolumeOptions& options : { DefaultVolumeOptions, VolumeOptions { 0, 0, 0, 0 } }) {
            // Without the data-area scan, a root that rounded to no sector was not read at all.
            if (!options[voScanDataArea] && c.rootEntries != 1)
                continue;
            SCOPED_TRACE(std::string(c.image) + " root of " + std::to_string(c.rootEntries) + " entries"
                + (c.folderInSecondSector ? ", folder in its second sector" : "") + (c.folderDeleted ? ", deleted" : "")
                + (options[voScanDataArea] ? "" : ", named directories only"));
            std::vector<uint8_t> bytes = TestImages::readImage(c.image);
            if (c.folderInSecondSector) {
                const uint64_t root = Scan(bytes).info.OffsetOfRootDirectory;
                const size_t folder = Patched::find(bytes, "SUBDIR~1   ", 0x10);
                ASSERT_EQ(folder, root + 7 * 32); // its long name entry before it
                std::copy_n(bytes.begin() + ptrdiff_t(folder - 32), 64, bytes.begin() + ptrdiff_t(root + 512));
                bytes[folder - 32] = bytes[folder] = 0xE5;
                if (c.folderDeleted)
                    bytes[root + 512] = bytes[root + 512 + 32] = 0xE5;
            }
            const Scan sound(bytes, options);
            Utils::writeLittleEndian16(&bytes[17], c.rootEntries);
            const Scan patched(bytes, options);
            ASSERT_NE(patched.volume.rootDirectory(), nullptr);
            EXPECT_EQ(patched.volume.dataUnverified(), !c.whole);
            const Tree want(sound), got(patched);
            EXPECT_TRUE(got.reachableAll);
            for (const auto& [path, object] : want.paths) {
                // Without the data area's place, what lies in it is not found: the root's own
                // entries are all still listed.
                if (!c.whole && path.find('/') != std::string::npos)
                    continue;
                const VolumeObjectImpl* found = got.at(path);
                if (!found) {
                    ADD_FAILURE() << path << " lost";
                    continue;
                }
                EXPECT_EQ(found->deleted(), object->deleted()) << path;
                if (c.whole && object->isFile())
                    EXPECT_EQ(cut(found->extents(), found->size()), cut(object->extents(), object->size())) << path;
            }
        }
    }
}

namespace {

/// A FAT12 card laid out as mkfs.fat lays one out (1 reserved sector, two tables as long as its
/// clusters need, a root of 512 entries) whose root holds only folder SUB, in cluster 2, with
/// files G0, G1, ... of `sizes` bytes in the chains after it; every other data sector holds
/// bytes of no directory's look. Then `spare` sectors of the same bytes past the volume.
struct SubFolderCard {
    SubFolderCard(uint64_t sectors, uint32_t perCluster, const std::vector<uint32_t>& sizes, uint64_t spare = 0)
        : bytes((sectors + spare) * 512)
    {
        uint32_t seed = 76;
        for (uint8_t& byte : bytes) {
            seed = seed * 1103515245 + 12345;
            byte = uint8_t(seed >> 16);
        }
        const uint64_t clusters = (sectors - 1 - 32) / perCluster;
        tableSectors = (((clusters + 2) * 3 + 1) / 2 + 511) / 512;
        dataStart = 1 + 2 * tableSectors + 32;
        std::fill(bytes.begin(), bytes.begin() + ptrdiff_t((dataStart + perCluster) * 512), 0);
        std::vector<uint16_t> table = { 0xFF8, 0xFFF, 0xFFF };
        uint8_t* folder = &bytes[dataStart * 512];
        auto entry = [](uint8_t* at, const char* name, uint8_t attributes, uint16_t cluster, uint32_t size) {
            std::copy_n(name, 11, at);
            at[11] = attributes;
            Utils::writeLittleEndian16(at + 26, cluster);
            Utils::writeLittleEndian32(at + 28, size);
        };
        entry(&bytes[(1 + 2 * tableSectors) * 512], "SUB        ", 0x10, 2, 0);
        entry(folder, ".          ", 0x10, 2, 0);
        entry(folder + 32, "..         ", 0x10, 0, 0);
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "G" + std::to_string(i) + std::string(7 - std::to_string(i).size(), ' ') + "BIN";
            const auto first = uint16_t(table.size());
            entry(folder + 64 + 32 * i, name.c_str(), 0x20, first, sizes[i]);
            extents.push_back((dataStart - 1 + (first - 2) * perCluster) * 512);
            const uint64_t length = (sizes[i] + perCluster * 512 - 1) / (perCluster * 512);
            for (uint64_t c = 1; c < length; ++c)
                table.push_back(uint16_t(table.size() + 1));
            table.push_back(0xFFF);
        }
        for (uint64_t copy = 0; copy < 2; ++copy) {
            uint8_t* at = &bytes[(1 + copy * tableSectors) * 512];
            for (size_t i = 0; i < table.size(); ++i) {
                uint8_t* pair = at + i * 3 / 2;
                if (i % 2 == 0) {
                    pair[0] = uint8_t(table[i]);
                    pair[1] = uint8_t((pair[1] & 0xF0) | (table[i] >> 8));
                } else {
                    pair[0] = uint8_t((pair[0] & 0x0F) | (table[i] << 4 & 0xF0));
                    pair[1] = uint8_t(table[i] >> 4);
                }
            }
        }
    }
    /// The record the layout analysis rebuilds from the tables and the folder: the volume from
    /// the first table on, the data area where the folder's "." places it, the cluster size
    /// guessed, the end as far as the tables could count clusters of that size.
    FileSystemInfo rebuilt(uint32_t clusterSize) const
    {
        FileSystemInfo info;
        info.FileSystem = fsFAT12;
        info.Score = 0.28f;
        info.FirstSector = 1;
        info.RelativeDataSector = dataStart - 1;
        info.BlockSize = clusterSize;
        const uint64_t entries = tableSectors * 512 * 2 / 3;
        info.BlockCount = entries;
        info.EndSector = dataStart + clusterSize / 512 * entries;
        info.NumberOfFATs = 2;
        info.LengthOfFAT = tableSectors * 512;
        info.OffsetOfRootDirectory = uint32_t(2 * tableSectors * 512);
        info.LengthOfRootDirectory = 32 * 512;
        info.SR.add(2 * tableSectors, 2 * tableSectors + 32);
        info.SR.add(dataStart - 1, dataStart + 1);
        return info;
    }
    std::vector<uint8_t> bytes;
    uint64_t tableSectors = 0;
    uint64_t dataStart = 0;
    std::vector<uint64_t> extents; // each file's first byte in the volume
};

} // namespace

TEST(FSScannerFATTest, RebuiltVolumeTakesTheClusterSizeItsFolderAndChainsAgreeOn)
{
    // The folder's "." names cluster 2: it lies at the data area's start whatever the size.
    const std::vector<uint32_t> varied = { 2050, 2200, 2350, 2500, 2650, 2800, 2950, 3100, 3250, 3400, 3550 };
    const std::vector<uint32_t> oneCluster(11, 1000);
    struct Case {
        const char* name;
        uint32_t perCluster;
        const std::vector<uint32_t>& sizes;
        uint32_t guessed;
        uint64_t spare; // sectors of the source past the volume
        bool placed;
    };
    const Case cases[] = {
        { "the guess right", 2, varied, 1024, 0, true },
        { "one sector a cluster, guessed two", 1, varied, 1024, 0, true },
        { "four sectors a cluster, guessed one", 4, varied, 512, 0, true },
        // 512 is too small for the files, 2048 takes the files' data into the folder's cluster.
        { "one-cluster files, guessed twice the size", 2, oneCluster, 2048, 0, true },
        // 1 and 2 KiB agree with the folder and chains: the table's length holds 2 KiB clusters only.
        { "one-cluster files, the table's length decides", 4, oneCluster, 2048, 0, true },
        // ... where the volume does not run to the source's end, nothing decides.
        { "one-cluster files, the source runs on", 4, oneCluster, 2048, 4096, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubFolderCard card(4096, c.perCluster, c.sizes, c.spare);
        const Scan scan(card.bytes, card.rebuilt(c.guessed));
        EXPECT_EQ(scan.volume.dataUnverified(), !c.placed);
        if (!c.placed)
            continue;
        const Tree tree(scan);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const VolumeObjectImpl* file = tree.at("SUB/G" + std::to_string(i) + ".BIN");
            ASSERT_NE(file, nullptr) << i;
            EXPECT_TRUE(file->partialReason().empty()) << i << ": " << file->partialReason();
            Utils::ExtentSet want;
            want.append(card.extents[i], card.extents[i] + c.sizes[i]);
            EXPECT_EQ(cut(file->extents(), file->size()), cut(want, c.sizes[i])) << i;
        }
    }
}

TEST(FSScannerFATTest, BrokenChainsAreKeptAsFarAsTheyAreSoundAndSaidPartial)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    // FRAG1.BIN's chain is 5-9, 16-23, 33-37 (18 clusters of 512 bytes); F2.BIN's 10-15.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint16_t>> links;
        std::vector<uint32_t> kept; // FRAG1.BIN's clusters, in order
        bool partial;
    };
    std::vector<uint32_t> whole = { 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 33, 34, 35, 36, 37 };
    const Case cases[] = {
        { "sound", {}, whole, false },
        { "looping back in its middle", { { 7, 6 } }, { 5, 6, 7 }, true },
        { "linked to itself", { { 6, 6 } }, { 5, 6 }, true },
        { "ending in a free mark", { { 6, 0 } }, { 5, 6 }, true },
        { "ending in a bad-cluster mark", { { 6, 0xFFF7 } }, { 5, 6 }, true },
        { "leaving the volume", { { 6, 0xFF00 } }, { 5, 6 }, true },
        { "looping back at its end", { { 37, 5 } }, whole, true },
        { "running into another file's chain", { { 9, 12 } }, { 5, 6, 7, 8, 9 }, true },
        // A chain that ends properly but short in one piece: the rest is taken to follow it.
        { "ending early in one piece", { { 9, 0xFFFF } }, { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patched image;
        for (uint32_t copy = 0; copy < image.info.NumberOfFATs; ++copy)
            for (const auto& [cluster, value] : c.links)
                Utils::writeLittleEndian16(&image.bytes[image.info.OffsetOfFirstFAT + copy * image.info.LengthOfFAT + 2 * cluster], value);
        Scan scan(image.bytes);
        const Tree tree(scan);
        const VolumeObjectImpl* fragmented = tree.at("FRAG1.BIN");
        const VolumeObjectImpl* other = tree.at("F2.BIN");
        ASSERT_NE(fragmented, nullptr);
        ASSERT_NE(other, nullptr);
        Utils::ExtentSet kept;
        for (uint32_t cluster : c.kept)
            kept.append(image.clusterByte(cluster), image.clusterByte(cluster) + 512);
        EXPECT_EQ(cut(fragmented->extents(), fragmented->size()), cut(kept, fragmented->size()));
        EXPECT_EQ(fragmented->partialReason().empty(), !c.partial) << fragmented->partialReason();
        EXPECT_TRUE(other->partialReason().empty()) << other->partialReason();
        EXPECT_EQ(cut(other->extents(), other->size()), std::to_string(image.clusterByte(10)) + "+2936 ");
    }
}

TEST(FSScannerFATTest, AnUnreadableDirectorySectorCostsOnlyItsEntries)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    const Patched& image = Patched::pristine();
    const Scan sound(image.bytes);
    const Tree want(sound);
    auto shortName = [](const VolumeObjectImpl& object) {
        return object.alternativeName().empty() ? object.name() : object.alternativeName();
    };
    // Sub Dir's first sector ("." and ".." among its entries), a later one, and the root's first.
    for (const uint64_t bad : { image.clusterByte(image.subDir), image.clusterByte(71), uint64_t(image.info.OffsetOfRootDirectory) }) {
        SCOPED_TRACE(bad / 512);
        const Scan damaged(image.bytes, DefaultVolumeOptions, { Utils::Extent(bad, bad + 512) });
        ASSERT_NE(damaged.volume.rootDirectory(), nullptr);
        const Tree got(damaged);
        EXPECT_TRUE(got.reachableAll);
        // The short names of the entries that lay in the sector.
        std::set<std::string> lost;
        for (uint64_t at = bad; at < bad + 512; at += 32) {
            const uint8_t* entry = &image.bytes[at];
            if (entry[0] == 0 || entry[11] == 0x0F || (entry[11] & 0x08) || entry[0] == '.')
                continue;
            {
                std::string name = Utils::trim(std::string_view(reinterpret_cast<const char*>(entry), 8));
                const std::string extension = Utils::trim(std::string_view(reinterpret_cast<const char*>(entry) + 8, 3));
                if (!extension.empty())
                    name += "." + extension;
                if (uint8_t(name[0]) == 0xE5)
                    name[0] = '?';
                lost.insert(name);
            }
        }
        ASSERT_FALSE(lost.empty());
        size_t kept = 0;
        for (const auto& [path, object] : want.paths) {
            // The entry in the sector is lost, and with a folder's entry the paths below it.
            bool gone = false;
            for (const VolumeObjectImpl* at = object; at && at != sound.volume.rootDirectory(); at = at->parent())
                gone = gone || lost.contains(shortName(*at));
            if (gone)
                continue;
            // A long name whose parts lay in the sector leaves the short name.
            const size_t slash = path.rfind('/');
            const VolumeObjectImpl* found = got.at(path);
            if (!found)
                found = got.at(path.substr(0, slash == std::string::npos ? 0 : slash + 1) + shortName(*object));
            if (!found) {
                ADD_FAILURE() << path << " lost";
                continue;
            }
            ++kept;
            if (object->isFile())
                EXPECT_EQ(cut(found->extents(), found->size()), cut(object->extents(), object->size())) << path;
        }
        // The root's one sector held all its entries; the root is still there, empty.
        EXPECT_EQ(kept == 0, bad == image.info.OffsetOfRootDirectory);
    }
}
