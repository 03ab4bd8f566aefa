// The exFAT volume scanner over a volume filled through exfat-fuse, against fls and istat, and
// over hand-made entry sets.
#include "filesystems/src/FSScannerExFAT.h"
#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"
#include "filesystems/src/ComponentExFATBootSector.h"
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace FileSystems;

namespace {

// Block 0 of the view goes through the boot sector analyser, and its fields are turned into the
// units the scanner takes. If the analyser recognises nothing, the default-constructed info comes
// back, so callers have to check FileSystem before relying on the geometry.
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
        // EndSector and RelativeDataSector count 512-byte blocks whatever sector size the volume
        // declares: a heap offset of 512 sectors of 4096 bytes becomes 4096. BlockSize,
        // LengthOfFAT and OffsetOfFirstFAT are in bytes.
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

// A complete scan run by the constructor, so that a test only has to look at the result. The
// members are initialised in declaration order and later ones use earlier ones: info is read from
// view, window points at view, and scanner is given the address of window. Reordering them would
// hand out uninitialised members, and a copy would carry pointers into the object it came from.
struct Scan {
    Scan(std::vector<uint8_t> bytes, VolumeOptions options = DefaultVolumeOptions)
        : view(std::move(bytes), 512, 1 << 20)
        , info(infoFromBootSector(view))
        , volume(info)
        , window(&view, info.FirstSector * 512, info.EndSector * 512)
        , scanner(options, &window, info)
    {
        // When prepare fails, the scan ends here with handed empty, and neither nextBlock nor
        // finish is called.
        if (scanner.prepare() != ErrorCodes::resOK)
            return;
        scanner.setVolume(&volume);
        const uint64_t end = info.EndSector - info.FirstSector;
        for (uint64_t block = 0; block < end && block < window.blockCount();) {
            std::ignore = scanner.nextBlock(block);
            handed.push_back(block);
            // The walk follows the scanner's wish only forwards. At block 100 a wish for 4096
            // jumps there, while a wish for 100 or 40 just moves on to 101. This guarantees that
            // the loop ends, and it makes a request for a block already passed show up as single
            // steps in handed.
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
    // Blocks given to nextBlock, in order, counted from the start of the window.
    std::vector<uint64_t> handed;
};

// Flattens a tree into paths such as "a/b.bin", relative to the starting directory, which is not
// itself listed. Siblings with the same name share one key and the last one wins. The pointers are
// borrowed from the volume, so the map must not outlive the Scan.
void collect(const VolumeObjectImpl& directory, const std::string& prefix, std::map<std::string, const VolumeObjectImpl*>& out)
{
    for (const auto& child : directory.children()) {
        const std::string path = prefix + child->name();
        out[path] = child.get();
        if (child->isDirectory())
            collect(*child, path + "/", out);
    }
}

// The object itself is counted too, so an empty directory gives 1.
uint32_t countObjects(const VolumeObjectImpl& object)
{
    uint32_t count = 1;
    for (const auto& child : object.children())
        count += countObjects(*child);
    return count;
}

// Prints extents as "begin+length " and stops at size bytes, so that unused space at the end of
// the last cluster does not affect a comparison. Extents 4096+4096 and 12288+4096 with size 5000
// give "4096+4096 12288+904 "; with size 9000 both are printed whole, followed by "short by 808".
// Size 0 gives an empty string.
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

class FSScannerExFATImageTest : public testing::TestWithParam<const char*> { };

TEST_P(FSScannerExFATImageTest, TreeAndDataAsFlsAndIstatShowThem)
{
    const std::string image = GetParam();
    SKIP_WITHOUT_IMAGE(image);
    // istat counts in the volume's own sectors.
    const uint64_t sectorBytes = std::stoull(TestImages::expected(image).at("sector_size"));
    // The tree must come out the same with the default options and with all of them zero, so every
    // check below runs for both.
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
        // Detached directories do not hang below the root, so their objects have to be added
        // before the total can match the volume's own counters.
        for (const auto& detached : scan.volume.detachedDirectories()) {
            objects += countObjects(*detached);
            EXPECT_TRUE(detached->deleted());
        }
        EXPECT_EQ(objects, scan.volume.directoryCount() + scan.volume.fileCount());

        size_t expectedCount = 0;
        for (const auto& [key, value] : TestImages::expected(image)) {
            // Keys have the form "kind:path", for example "file_deleted:a/b.bin". In a key without
            // a colon, such as "sector_size", find returns npos, kind becomes the whole key, and
            // the filter below skips it.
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
            // The first word is the file size and the rest are sector numbers, one for each
            // sector.
            const std::vector<std::string> words = TestImages::words(value);
            EXPECT_EQ(std::to_string(entry.size()), words.at(0)) << path;
            Utils::ExtentSet sectors;
            // Each sector becomes a byte range: sector 256 of 4096 bytes starts at 1048576, as
            // does sector 2048 of 512 bytes. The comparison relies on append joining adjacent
            // sectors, because cut prints each extent separately.
            for (size_t i = 1; i < words.size(); ++i)
                sectors.append(std::stoull(words[i]) * sectorBytes, (std::stoull(words[i]) + 1) * sectorBytes);
            EXPECT_EQ(cut(entry.extents(), entry.size()), cut(sectors, entry.size())) << path;
        }
        // Guards against an expectation list that is empty or cut short, with which the loop above
        // would pass without checking much.
        EXPECT_GT(expectedCount, 20u);
        // Every expected path was found above, so equal counts mean that the scanner made up no
        // further paths.
        EXPECT_EQ(found.size(), expectedCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Filled, FSScannerExFATImageTest, testing::Values("exfat_files.img", "exfat_files_4kn.img"),
    [](const testing::TestParamInfo<const char*>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the part from
        // the dot on is dropped: "exfat_files.img" becomes "exfat_files".
        std::string name = param.param;
        return name.substr(0, name.find('.'));
    });

namespace {

/// The offset of the root directory's entry set whose File Name entry begins with `name`.
size_t entrySet(const std::vector<uint8_t>& bytes, const FileSystemInfo& info, const std::u16string& name)
{
    // Cluster numbers start at 2, hence the subtraction. With 4096-byte clusters, root cluster 4
    // and the heap at block 4096, the root lies at block (4 - 2) * 8 + 4096 = 4112, which is byte
    // 2105344.
    const uint64_t root = ((info.RootDirectoryCluster - 2) * uint64_t(info.BlockSize / 512) + info.RelativeDataSector) * 512;
    // Only the root's first cluster is searched. The 96 bytes are the File, Stream Extension and
    // first File Name entries, which the checks below read.
    for (size_t at = root; at + 96 <= root + info.BlockSize; at += 32) {
        // The mask drops the in-use bit 0x80, so sets of deleted files (0x05, 0x41) match as well
        // as present ones (0x85, 0xC1).
        if ((bytes[at] & 0x7F) != 0x05 || (bytes[at + 64] & 0x7F) != 0x41)
            continue;
        bool same = true;
        // One File Name entry holds 15 UTF-16 units after two leading bytes, so a longer name is
        // compared by its first 15: "Folder with a long name" is found by "Folder with a l". The
        // first match wins.
        for (size_t c = 0; c < name.size() && c < 15 && same; ++c)
            same = Utils::readLittleEndian16(&bytes[at + 66 + c * 2]) == name[c];
        if (same)
            return at;
    }
    throw std::runtime_error("no entry set");
}

// Looks among direct children only. The deleted state must match too, which keeps a present entry
// and a deleted one of the same name apart. Returns null if there is none.
const VolumeObjectImpl* child(const VolumeObjectImpl& directory, const std::string& name, bool deleted = false)
{
    for (const auto& object : directory.children())
        if (object->name() == name && object->deleted() == deleted)
            return object.get();
    return nullptr;
}

// Gives the tests the geometry they need to find and edit entries before the image is scanned.
FileSystemInfo infoFromBytes(const std::vector<uint8_t>& bytes)
{
    TestViews::MemoryDataView view(bytes, 512, 1 << 20);
    return infoFromBootSector(view);
}

} // namespace

// Several sets in one image are damaged, each in its own way, and scanned together. None of the
// edits rewrites the set checksum, so the expectations also depend on a set that lies whole in its
// directory being kept when its checksum disagrees.
TEST(FSScannerExFATTest, EntrySetsAndLengthsAsTheEntriesSayWithinTheHeap)
{
    const std::string image = "exfat_files.img";
    SKIP_WITHOUT_IMAGE(image);
    std::vector<uint8_t> bytes = TestImages::readImage(image);
    const FileSystemInfo info = infoFromBytes(bytes);
    const uint64_t cluster = info.BlockSize;
    const uint64_t heapEnd = (info.RelativeDataSector + info.BlockCount * (cluster / 512)) * 512;

    // file 0.bin: a no-FAT-chain length far past the volume.
    const size_t file0 = entrySet(bytes, info, u"file 0.bin");
    Utils::writeLittleEndian64(&bytes[file0 + 32 + 8], uint64_t(1) << 60); // valid data length
    Utils::writeLittleEndian64(&bytes[file0 + 32 + 24], uint64_t(1) << 60);
    // file 2.bin: three clusters and one byte without a chain.
    const size_t file2 = entrySet(bytes, info, u"file 2.bin");
    Utils::writeLittleEndian64(&bytes[file2 + 32 + 8], 3 * cluster + 1);
    Utils::writeLittleEndian64(&bytes[file2 + 32 + 24], 3 * cluster + 1);
    // file 3.bin: secondary count 3 for a name of 15 units: one File Name entry is missing.
    const size_t file3 = entrySet(bytes, info, u"file 3.bin");
    // The third secondary entry is now the one after the set's single name entry, which already
    // belongs to the next set. The check on file 4.bin below makes sure that dropping this set
    // does not swallow that one.
    bytes[file3 + 1] = 3;
    bytes[file3 + 32 + 3] = 15;
    // file 5.bin: a chain whose first table entry is free (contiguous data written without one).
    const size_t file5 = entrySet(bytes, info, u"file 5.bin");
    // Bit 0x02 of the stream flags says that the data is contiguous and the FAT is not used.
    // Clearing it sends the reader to the table.
    bytes[file5 + 32 + 1] &= uint8_t(~0x02);
    // The folder named with 16 of its units, and named a second time by a deleted copy of its set.
    const size_t folder = entrySet(bytes, info, u"Folder with a long name");
    // Sixteen units still need two name entries, so the secondary count of 3 stays right and the
    // name becomes "Folder with a lo".
    bytes[folder + 32 + 3] = 16;
    // The copy overwrites the four entries after the folder's set. Clearing bit 0x80 in each then
    // marks it deleted, while it still names the same first cluster.
    const size_t copy = folder + 4 * 32;
    std::copy_n(bytes.begin() + ptrdiff_t(folder), 4 * 32, bytes.begin() + ptrdiff_t(copy));
    for (size_t i = 0; i < 4; ++i)
        bytes[copy + i * 32] &= 0x7F;

    Scan scan(bytes);
    ASSERT_NE(scan.volume.rootDirectory(), nullptr);
    const VolumeObjectImpl& root = *scan.volume.rootDirectory();

    // A run without a chain ends where the next present entry's data begins, else at the heap's end.
    auto nextStart = [&root, heapEnd](uint64_t location) {
        uint64_t next = heapEnd;
        for (const auto& entry : root.children())
            if (!entry->deleted() && entry->dataLocation() > location)
                next = std::min(next, entry->dataLocation());
        return next;
    };
    const VolumeObjectImpl* huge = child(root, "file 0.bin");
    ASSERT_NE(huge, nullptr);
    ASSERT_EQ(huge->extents().size(), 1u);
    EXPECT_EQ(huge->extents()[0].begin(), huge->dataLocation());
    EXPECT_EQ(huge->extents()[0].end(), nextStart(huge->dataLocation()));
    // Cutting the run short has to leave a reason on the object.
    EXPECT_FALSE(huge->partialReason().empty());

    const VolumeObjectImpl* four = child(root, "file 2.bin");
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->size(), 3 * cluster + 1);
    ASSERT_EQ(four->extents().size(), 1u);
    // Three clusters and one byte occupy four clusters, unless the next present entry's data
    // starts sooner.
    EXPECT_EQ(four->extents()[0].length(), std::min(4 * cluster, nextStart(four->dataLocation()) - four->dataLocation()));

    EXPECT_EQ(child(root, "file 3.bin"), nullptr);
    EXPECT_NE(child(root, "file 4.bin", true), nullptr); // the set after the dropped one is kept

    const VolumeObjectImpl* assumed = child(root, "file 5.bin");
    ASSERT_NE(assumed, nullptr);
    // With no usable chain the data is taken as contiguous, in whole clusters: 5000 bytes with
    // 4096-byte clusters give (5000 + 4095) / 4096 * 4096 = 8192.
    EXPECT_EQ(assumed->extents().sum(), (assumed->size() + cluster - 1) / cluster * cluster);

    const VolumeObjectImpl* present = child(root, "Folder with a lo");
    const VolumeObjectImpl* deleted = child(root, "Folder with a lo", true);
    ASSERT_NE(present, nullptr);
    ASSERT_NE(deleted, nullptr);
    // Both entries name one cluster, and its contents go to the present folder alone. The deleted
    // one stays empty and points to it through duplicateOf.
    EXPECT_EQ(present->children().size(), 20u);
    EXPECT_TRUE(deleted->children().empty());
    EXPECT_EQ(deleted->duplicateOf(), present);
    EXPECT_FLOAT_EQ(deleted->score(), 0.5f);
}

TEST(FSScannerExFATTest, ABlockAlreadyReadIsNotAskedForAgain)
{
    const std::string image = "exfat_files.img";
    SKIP_WITHOUT_IMAGE(image);
    std::vector<uint8_t> bytes = TestImages::readImage(image);
    const FileSystemInfo info = infoFromBytes(bytes);
    const uint64_t spc = info.BlockSize / 512;
    // The root's first block, in the same 512-byte units as the entries of handed.
    const uint64_t root = info.RelativeDataSector + (info.RootDirectoryCluster - 2) * spc;
    // The folder's set now names the root cluster and the one after it, without a chain: when the
    // root is read, its own blocks become pending again. Were they read again, the root would
    // name them once more, and the walk would not get past it.
    const size_t folder = entrySet(bytes, info, u"Folder with a long name");
    bytes[folder + 32 + 1] |= 0x02;
    Utils::writeLittleEndian32(&bytes[folder + 32 + 20], info.RootDirectoryCluster);
    Utils::writeLittleEndian64(&bytes[folder + 32 + 8], 2 * info.BlockSize);
    Utils::writeLittleEndian64(&bytes[folder + 32 + 24], 2 * info.BlockSize);

    // Only the root directory and what its entries name are read.
    Scan scan(bytes, VolumeOptions { 0, 0, 0, 0 });
    ASSERT_NE(scan.volume.rootDirectory(), nullptr);
    std::vector<uint64_t> inRoot;
    // The root's first block is left out because it has to be handed over once. A repeated wish
    // for it would make Scan step to root + 1, which falls in this range.
    for (uint64_t block : scan.handed)
        if (block > root && block < root + spc)
            inRoot.push_back(block);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty vector.
    EXPECT_TRUE(inRoot.empty()) << "the root's blocks were asked for again, from " << inRoot.front();
    // The second cluster named by the folder must still be reached; otherwise a scan that stopped
    // at the root would pass the check above.
    EXPECT_NE(std::find(scan.handed.begin(), scan.handed.end(), root + spc), scan.handed.end());

    // The root's entries are made once.
    uint32_t copies = 0;
    // The whole tree and the detached directories are searched, since a second reading of the root
    // could put its entries under another directory.
    std::vector<const VolumeObjectImpl*> work { scan.volume.rootDirectory() };
    for (const auto& detached : scan.volume.detachedDirectories())
        work.push_back(detached.get());
    while (!work.empty()) {
        const VolumeObjectImpl* directory = work.back();
        work.pop_back();
        for (const auto& object : directory->children()) {
            copies += object->name() == "file 0.bin";
            if (object->isDirectory())
                work.push_back(object.get());
        }
    }
    EXPECT_EQ(copies, 1u);
}

TEST(FSScannerExFATTest, AnEntrySetCutWhereItsFolderLostItsNextClusterIsCompletedByIt)
{
    const std::string image = "exfat_files.img";
    SKIP_WITHOUT_IMAGE(image);
    const std::vector<uint8_t> intact = TestImages::readImage(image);
    const FileSystemInfo info = infoFromBytes(intact);
    const size_t cluster = info.BlockSize;
    const size_t folderSet = entrySet(intact, info, u"Folder with a long name");
    const uint32_t first = Utils::readLittleEndian32(&intact[folderSet + 32 + 20]);
    const size_t folder = ((first - 2) * uint64_t(cluster / 512) + info.RelativeDataSector) * 512;
    // The last cluster of the heap: its index from the heap's start is BlockCount - 1. It must be
    // all zero, so that the entries copied there are the only ones in it.
    const size_t spare = ((info.BlockCount - 1) * uint64_t(cluster / 512) + info.RelativeDataSector) * 512;
    ASSERT_TRUE(std::all_of(intact.begin() + ptrdiff_t(spare), intact.begin() + ptrdiff_t(spare + cluster),
        [](uint8_t b) { return b == 0; }));
    // The folder's fourth present set, its File and Stream entries moved to the end of the
    // folder's one cluster; its names and every entry after it to the start of a free cluster,
    // which nothing links to the folder: as where the folder's chain is lost after a cluster.
    size_t at = folder;
    // Only 0x85 counts, so deleted sets are passed over. With fewer than four present sets, at
    // runs to the end of the cluster and the assertion below stops the test.
    for (int present = 0; at < folder + cluster; at += 32)
        if (intact[at] == 0x85 && ++present == 4)
            break;
    ASSERT_LT(at, folder + cluster);
    ASSERT_EQ(intact[at + 1], 3); // a stream and two name entries
    std::u16string units;
    // Unit 17, for example, is the third unit of the second name entry: at + 64 + 32 + 2 + 4.
    for (size_t c = 0; c < intact[at + 32 + 3]; ++c)
        units.push_back(
            char16_t(Utils::readLittleEndian16(&intact[at + 64 + (c / 15) * 32 + 2 + (c % 15) * 2])));
    const std::string name = Utils::toUTF8(units);
    std::vector<uint8_t> damaged = intact;
    std::copy(intact.begin() + ptrdiff_t(at + 64), intact.begin() + ptrdiff_t(folder + cluster),
        damaged.begin() + ptrdiff_t(spare));
    // The fill has to come before the 64 bytes are put at the cluster's end, or it would erase
    // them. It leaves empty entries ahead of the cut set, so the scanner must read on past them to
    // find it.
    std::fill(damaged.begin() + ptrdiff_t(at), damaged.begin() + ptrdiff_t(folder + cluster), 0);
    std::copy_n(intact.begin() + ptrdiff_t(at), 64, damaged.begin() + ptrdiff_t(folder + cluster - 64));

    // The undamaged image supplies the size and extents that the rejoined file must have.
    Scan whole(intact);
    ASSERT_NE(whole.volume.rootDirectory(), nullptr);
    const VolumeObjectImpl* wholeFolder = child(*whole.volume.rootDirectory(), "Folder with a long name");
    ASSERT_NE(wholeFolder, nullptr);
    const VolumeObjectImpl* wanted = child(*wholeFolder, name);
    ASSERT_NE(wanted, nullptr);

    Scan scan(damaged);
    ASSERT_NE(scan.volume.rootDirectory(), nullptr);
    const VolumeObjectImpl* joinedFolder = child(*scan.volume.rootDirectory(), "Folder with a long name");
    ASSERT_NE(joinedFolder, nullptr);
    const VolumeObjectImpl* joined = child(*joinedFolder, name);
    ASSERT_NE(joined, nullptr) << name;
    EXPECT_EQ(joined->size(), wanted->size());
    EXPECT_EQ(cut(joined->extents(), joined->size()), cut(wanted->extents(), wanted->size()));

    // Names that are not the set's own (one character changed): its checksum disagrees, and no
    // file is made of pieces that do not belong together.
    damaged[spare + 2] ^= 0x01;
    Scan mismatched(damaged);
    ASSERT_NE(mismatched.volume.rootDirectory(), nullptr);
    const VolumeObjectImpl* mismatchedFolder
        = child(*mismatched.volume.rootDirectory(), "Folder with a long name");
    ASSERT_NE(mismatchedFolder, nullptr);
    // Exactly one child fewer: the cut set is dropped, but the whole sets that follow it in the
    // spare cluster still join the folder.
    EXPECT_EQ(mismatchedFolder->children().size(), joinedFolder->children().size() - 1);
}
