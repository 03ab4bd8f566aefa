// The volume analysis: its states and answers, and one ascending walk over several file systems.
#include "filesystems/src/ELayoutOption.h"
#include "filesystems/src/LayoutAnalyzer.h"
#include "filesystems/src/Volume.h"
#include "filesystems/src/VolumeAnalyzer.h"
#include "filesystems/src/VolumeAnalyzerImpl.h"
#include "filesystems/src/VolumeObject.h"
#include "filesystems/tests/BootSectorRecords.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace FileSystems;
using ErrorCodes::EResult;

namespace {

// Counts by recursion, the object itself included, so a childless object gives 1 and a folder
// holding two files gives 3. Detached directories are not reachable from the root and need a call
// of their own, as treeSize makes.
uint32_t countObjects(const VolumeObjectImpl& object)
{
    uint32_t count = 1;
    for (const auto& child : object.children())
        count += countObjects(*child);
    return count;
}

// Adds up the root's tree and the tree of each detached directory. A volume without a root
// contributes 0 for it instead of failing, so the result can be compared with the volume's own
// counters in either case.
uint32_t treeSize(const VolumeImpl& volume)
{
    uint32_t count = volume.rootDirectory() ? countObjects(*volume.rootDirectory()) : 0;
    for (const auto& detached : volume.detachedDirectories())
        count += countObjects(*detached);
    return count;
}

/// Steps to the end; every step's block lies after the one before and never past the end.
std::vector<uint64_t> walk(VolumeAnalyzerImpl& analyzer)
{
    std::vector<uint64_t> blocks;
    // The analyzer must have been started before the call: in any other state the loop does not
    // run and the returned list is empty. The loop ends when a step takes the analyzer out of
    // lasRunning.
    while (analyzer.getState() == lasRunning) {
        // EXPECT instead of ASSERT, here and in the other helpers that return a value: a fatal
        // assertion returns from its function without a value, which compiles in void functions
        // only.
        EXPECT_EQ(analyzer.step(), ErrorCodes::resOK);
        EXPECT_LE(analyzer.getCurrentBlock(), analyzer.getEndBlock());
        // The first step has nothing before it to compare with, and back() on an empty vector is
        // undefined. From the second step on the comparison is strict, so a step that stays on its
        // block fails too.
        if (!blocks.empty()) {
            EXPECT_GT(analyzer.getCurrentBlock(), blocks.back());
        }
        blocks.push_back(analyzer.getCurrentBlock());
    }
    return blocks;
}

} // namespace

TEST(VolumeAnalyzerTest, AnswersByState)
{
    TestViews::MemoryDataView view(std::vector<uint8_t>(64 * 512), 512, 1 << 20);
    VolumeAnalyzerImpl analyzer(&view);
    FileSystemInfo ntfs;
    ntfs.FileSystem = fsNTFS;
    ntfs.EndSector = 1000; // past the view's 64 blocks

    struct Case {
        const char* what;
        // The call is stored, not made: building the table touches nothing, and the analyzer
        // changes state only when the loop below runs the rows.
        std::function<EResult()> call;
        EResult expected;
    };
    // The rows share one analyzer and run from top to bottom, so each expectation rests on the
    // rows above it. The start that succeeds needs the entry added before it, and the resBusy
    // answers after it need the running or finished state it leads to. A row moved or inserted can
    // change what later rows should expect.
    const Case cases[] = {
        { "step before start", [&] { return analyzer.step(); }, ErrorCodes::resInactive },
        { "start without entries", [&] { return analyzer.start(); }, ErrorCodes::resInvalidConfiguration },
        { "step after a refused start", [&] { return analyzer.step(); }, ErrorCodes::resInactive },
        { "remove from an empty list", [&] { return analyzer.removeFileSystem(0); }, ErrorCodes::resOutOfBounds },
        { "add", [&] { return analyzer.addFileSystem(ntfs); }, ErrorCodes::resOK },
        { "set the records with entries present", [&] { return analyzer.setFileSystems({ ntfs, ntfs }); }, ErrorCodes::resNotEmpty },
        { "option", [&] { return analyzer.setOption(voUndottedDirectories, 5); }, ErrorCodes::resOK },
        { "start", [&] { return analyzer.start(); }, ErrorCodes::resOK },
        { "start twice", [&] { return analyzer.start(); }, ErrorCodes::resBusy },
        { "add while running", [&] { return analyzer.addFileSystem(ntfs); }, ErrorCodes::resBusy },
        { "remove while running", [&] { return analyzer.removeFileSystem(0); }, ErrorCodes::resBusy },
        { "set the records while running", [&] { return analyzer.setFileSystems({}); }, ErrorCodes::resBusy },
        { "a step with nothing to walk finishes", [&] { return analyzer.step(); }, ErrorCodes::resOK },
        { "step when finished", [&] { return analyzer.step(); }, ErrorCodes::resInactive },
        { "start when finished", [&] { return analyzer.start(); }, ErrorCodes::resBusy },
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.call(), test.expected) << test.what;
    EXPECT_EQ(analyzer.getState(), lasFinished);
    // No scanner takes the record, so the one successful step in the table went straight to the
    // end: the current block equals the end block and the state is finished.
    EXPECT_EQ(analyzer.getCurrentBlock(), analyzer.getEndBlock());
    // The end comes from the view, 64 * 512 bytes in blocks of 512, and not from the record's
    // EndSector of 1000.
    EXPECT_EQ(analyzer.getEndBlock(), 64u);
    EXPECT_EQ(analyzer.getFileSystemCount(), 1u);
    EXPECT_EQ(analyzer.getVolume(0), nullptr); // no scanner for the kind
    // With one entry, index 1 is the first one out of range. An entry that has no volume answers
    // with null, as index 0 does above, while an index past the list throws.
    EXPECT_THROW(analyzer.getVolume(1), std::out_of_range);
    EXPECT_THROW(analyzer.getFileSystemInfo(1), std::out_of_range);

    // Reset is the way out of the finished state, in which start still answers resBusy. It empties
    // the list of file systems as well, so a new analysis has to add its entries again.
    analyzer.reset();
    EXPECT_EQ(analyzer.getState(), lasIdle);
    EXPECT_EQ(analyzer.getFileSystemCount(), 0u);
    // The values expected by option index after the reset: option 0 reads 1 and the other three
    // read 0.
    const uint64_t defaults[] = { 1, 0, 0, 0 };
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(analyzer.getOption(i), defaults[i]) << i;
}

TEST(VolumeAnalyzerTest, TwoFileSystemsInOneAscendingWalk)
{
    SKIP_WITHOUT_IMAGE("fat16_files.img");
    SKIP_WITHOUT_IMAGE("fat12_files.img");
    std::vector<uint8_t> bytes = TestImages::readImage("fat16_files.img");
    const std::vector<uint8_t> second = TestImages::readImage("fat12_files.img");
    // The sector at which the second image begins once it is appended. This holds because the
    // first image's length is a whole number of 512-byte sectors: 16 MiB, for example, would give
    // 32768. With a remainder, the division would round down and point before the second boot
    // sector.
    const uint64_t secondFirst = bytes.size() / 512;
    bytes.insert(bytes.end(), second.begin(), second.end());
    TestViews::MemoryDataView view(bytes, 512, 1 << 20);

    // Each alone first, for what the walk over both must give.
    std::vector<uint32_t> alone;
    // Both single runs use the joined view, so each file system is read at the same place as in
    // the run over both. The order here also fixes alone[0] and alone[1], which are later matched
    // with the volumes by index.
    for (uint64_t first : { uint64_t(0), secondFirst }) {
        VolumeAnalyzerImpl analyzer(&view);
        ASSERT_EQ(analyzer.addFileSystem(TestRecords::fromBootSector(view, first)), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
        walk(analyzer);
        ASSERT_NE(analyzer.getVolume(0), nullptr);
        alone.push_back(treeSize(*analyzer.getVolume(0)));
        // A floor for the reference itself. Without it, two empty trees would agree with each
        // other below and the test would pass without having read anything.
        EXPECT_GT(alone.back(), 40u);
    }

    VolumeAnalyzerImpl analyzer(&view);
    // The records are set in the order of the single runs, so getVolume(i) below belongs to
    // alone[i]. The list must be empty for this call, which it is on a new analyzer.
    ASSERT_EQ(analyzer.setFileSystems({ TestRecords::fromBootSector(view, 0), TestRecords::fromBootSector(view, secondFirst) }),
        ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    const std::vector<uint64_t> blocks = walk(analyzer);
    EXPECT_EQ(analyzer.getState(), lasFinished);
    // Blocks of both file systems were served, the second's after the first's.
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [&](uint64_t b) { return b > secondFirst; }));
    for (size_t i = 0; i < 2; ++i) {
        const VolumeImpl* volume = analyzer.getVolume(i);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(treeSize(*volume), alone[i]) << i;
        // A second count, made by other means: the volume's own counters instead of a walk through
        // the tree. If they agree, no counted object is missing from the root's tree and the
        // detached ones.
        EXPECT_EQ(volume->directoryCount() + volume->fileCount(), alone[i]) << i;
    }
}

namespace {

/// Objects below the handle, the handle itself included, breadth first as the engine visits them.
uint32_t countHandles(const VolumeObject& top, uint64_t& dataBytes)
{
    uint32_t count = 0;
    std::vector<const VolumeObject*> queue { &top };
    // The queue grows inside the loop, so it is walked by index: push_back may move its storage,
    // which would break iterators and a range-based loop. It holds plain pointers and owns none of
    // the objects.
    for (size_t i = 0; i < queue.size(); ++i) {
        ++count;
        if (!queue[i]->isDirectory())
            dataBytes += queue[i]->getDataExtents().sum();
        for (size_t c = 0; c < queue[i]->getChildCount(); ++c) {
            EXPECT_EQ(queue[i]->getChild(c)->getParent(), queue[i]);
            queue.push_back(queue[i]->getChild(c));
        }
        // The child count is the first invalid index. For an object without children this asks for
        // child 0, so empty folders and files are checked as well.
        EXPECT_THROW(queue[i]->getChild(queue[i]->getChildCount()), std::out_of_range);
    }
    return count;
}

} // namespace

TEST(VolumeAnalyzerTest, HandlesShowTheTree)
{
    SKIP_WITHOUT_IMAGE("fat32_files.img");
    TestViews::MemoryDataView view(TestImages::readImage("fat32_files.img"), 512, 1 << 20);
    VolumeAnalyzer analyzer(&view);
    ASSERT_EQ(analyzer.addFileSystem(TestRecords::fromBootSector(view)), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    while (analyzer.getState() == lasRunning)
        ASSERT_EQ(analyzer.step(), ErrorCodes::resOK);
    Volume* volume = analyzer.getVolume(0);
    ASSERT_NE(volume, nullptr);
    VolumeObject* root = volume->getRootDirectory();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getVolume(), volume);
    EXPECT_EQ(root->getParent(), nullptr);
    // The root's name is null, not an empty string, so code that builds text from names has to
    // test for it, as filesByPath does below.
    EXPECT_EQ(root->getName(), nullptr);
    uint64_t dataBytes = 0;
    // dataBytes is added to and never cleared by countHandles, so the same variable collects the
    // root's tree and the further objects in the loop below.
    uint32_t objects = countHandles(*root, dataBytes);
    for (size_t i = 0; i < volume->getObjectCount(); ++i)
        objects += countHandles(*volume->getObject(i), dataBytes);
    EXPECT_THROW(volume->getObject(volume->getObjectCount()), std::out_of_range);
    // The root is counted on its own and getObject gives the other top objects. The sum matches
    // only if the root is not among those as well, and if no object is left out or reached twice.
    EXPECT_EQ(objects, volume->getDirectoryCount() + volume->getFileCount());
    EXPECT_GT(dataBytes, 0u);
    analyzer.reset();
    EXPECT_EQ(analyzer.getFileSystemCount(), 0u);
}

TEST(LayoutAnalyzerHandleTest, AnswersByState)
{
    TestViews::MemoryDataView view(std::vector<uint8_t>(64 * 512, 0), 512, 1 << 20);
    LayoutAnalyzer analyzer(&view);
    EXPECT_EQ(analyzer.getState(), lasIdle);
    // The end block is 0 until a start, although the view already has 64 blocks.
    EXPECT_EQ(analyzer.getEndBlock(), 0u);
    EXPECT_EQ(analyzer.getFileSystemInfoCount(), 0u);
    EXPECT_EQ(analyzer.getOption(0), 0u);
    for (uint32_t index = 1; index <= 11; ++index)
        EXPECT_EQ(analyzer.getOption(index), 1u) << index;
    EXPECT_EQ(analyzer.getOption(12), 512u);
    EXPECT_EQ(analyzer.getOption(13), 512u);
    // Option 13 is changed from its 512 so that the reset below has something to restore. Without
    // this line, a reset that left the options alone would pass.
    EXPECT_EQ(analyzer.setOption(13, 7), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.setOption(99, 7), ErrorCodes::resOK) << "an index past the options is ignored";
    // The ignored index reads back as 0 and not as the 7 passed in, so a caller cannot tell from
    // setOption's resOK that a value was stored.
    EXPECT_EQ(analyzer.getOption(99), 0u);
    analyzer.reset();
    EXPECT_EQ(analyzer.getOption(13), 512u);

    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);
    // The value 3 is accepted when set and refused at the start. The refusal leaves the analyzer
    // idle, so the option can be corrected and start called again without a reset.
    ASSERT_EQ(analyzer.setOption(0, 3), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resInvalidConfiguration);
    EXPECT_EQ(analyzer.getState(), lasIdle);
    ASSERT_EQ(analyzer.setOption(0, 2), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resBusy);
    while (analyzer.getState() == lasRunning) {
        ASSERT_EQ(analyzer.step(), ErrorCodes::resOK);
        EXPECT_LE(analyzer.getCurrentBlock(), analyzer.getEndBlock());
    }
    EXPECT_EQ(analyzer.getState(), lasFinished);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resBusy) << "a finished analysis is reset first";
    // The index is the count itself, so the check holds whatever number of file systems was found,
    // 0 included.
    EXPECT_THROW(analyzer.getFileSystemInfo(analyzer.getFileSystemInfoCount()), std::out_of_range);
}

TEST(LayoutAnalyzerHandleTest, FoundFileSystemsGoToTheVolumeAnalysis)
{
    // The engine's order: find the layout, hand it to the volume analysis, walk the volumes.
    SKIP_WITHOUT_IMAGE("fat32_files.img");
    TestViews::MemoryDataView view(TestImages::readImage("fat32_files.img"), 512, 1 << 20);
    LayoutAnalyzer layout(&view);
    ASSERT_EQ(layout.start(), ErrorCodes::resOK);
    while (layout.getState() == lasRunning)
        ASSERT_EQ(layout.step(), ErrorCodes::resOK);
    ASSERT_EQ(layout.getFileSystemInfoCount(), 1u);

    VolumeAnalyzer volumes(&view);
    ASSERT_EQ(volumes.setLayout(layout), ErrorCodes::resOK);
    // The first call filled the list, and a second one is refused instead of replacing or
    // extending it.
    EXPECT_EQ(volumes.setLayout(layout), ErrorCodes::resNotEmpty);
    ASSERT_EQ(volumes.getFileSystemCount(), 1u);
    ASSERT_EQ(volumes.start(), ErrorCodes::resOK);
    // The list is still filled here, so both refusals would apply: the running state is answered
    // ahead of the entries present.
    EXPECT_EQ(volumes.setLayout(layout), ErrorCodes::resBusy);
    while (volumes.getState() == lasRunning)
        ASSERT_EQ(volumes.step(), ErrorCodes::resOK);
    Volume* volume = volumes.getVolume(0);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->getRootDirectory(), nullptr);
    EXPECT_GT(volume->getRootDirectory()->getChildCount(), 0u);
    EXPECT_GT(volume->getFileCount(), 0u);
    volumes.reset();
    layout.reset();
    EXPECT_EQ(layout.getFileSystemInfoCount(), 0u);
}

namespace {

/// Every file below `directory` by path: its size and data extents on the view.
void filesByPath(const VolumeObject& directory, const std::string& prefix, uint64_t base,
    std::map<std::string, std::string>& out)
{
    for (uint32_t c = 0; c < directory.getChildCount(); ++c) {
        const VolumeObject& child = *directory.getChild(c);
        const std::string name = child.getName() ? child.getName() : "";
        // These names stand for the directory itself and its parent. Following them would list
        // files a second time under longer paths, or not end at all if such a child led back up.
        if (name == "." || name == "..")
            continue;
        if (child.isDirectory()) {
            filesByPath(child, prefix + name + "/", base, out);
            continue;
        }
        // The value reads as size, colon, then start+length for each extent in order. A file of
        // 1536 bytes in one extent at 20480, with a base of 0, becomes "1536: 20480+1536". The
        // base turns offsets within the volume into offsets on the view, so equal strings mean the
        // same bytes of the device.
        std::string value = std::to_string(child.getSize()) + ":";
        for (const Utils::Extent& extent : child.getDataExtents())
            value += " " + std::to_string(base + extent.begin()) + "+" + std::to_string(extent.length());
        // A path that occurs twice keeps its last value, so the size of the map is the number of
        // distinct paths. Directories add no entry, and an empty one leaves no trace in the
        // result.
        out[prefix + name] = value;
    }
}

/// The full walk (layout and volumes) as the extended file-system scan runs it, or as the
/// normal one does: each volume's files by path (of the given kind only, unless it is unknown).
std::vector<std::map<std::string, std::string>> extendedScan(
    const std::vector<uint8_t>& bytes, bool extended = true, EFileSystem only = fsUnknown)
{
    TestViews::MemoryDataView view(bytes, 512, 1 << 20);
    LayoutAnalyzer layout(&view);
    for (uint32_t option = 1; option <= 11; ++option)
        EXPECT_EQ(layout.setOption(option, 1), ErrorCodes::resOK);
    // The two scans differ in the mode, 2 for the extended and 1 for the normal one, in the
    // leading and following blocks, and in one option of the volume analysis below.
    EXPECT_EQ(layout.setOption(loMode, extended ? 2 : 1), ErrorCodes::resOK);
    EXPECT_EQ(layout.setOption(loLeadingBlocks, extended ? 0 : 4096), ErrorCodes::resOK);
    EXPECT_EQ(layout.setOption(loFollowingBlocks, extended ? 0 : 4096), ErrorCodes::resOK);
    EXPECT_EQ(layout.start(), ErrorCodes::resOK);
    while (layout.getState() == lasRunning)
        EXPECT_EQ(layout.step(), ErrorCodes::resOK);
    VolumeAnalyzer volumes(&view);
    // The condition groups as (extended || option != voUseDirectoryRanges) ? 1 : 0. The extended
    // scan turns all three options on, and the normal one leaves just voUseDirectoryRanges off.
    for (uint32_t option = 0; option < 3; ++option)
        EXPECT_EQ(volumes.setOption(option, extended || option != voUseDirectoryRanges ? 1 : 0), ErrorCodes::resOK);
    std::vector<std::map<std::string, std::string>> result;
    // If the layout is refused, start is not called. Either failure gives an empty list, which the
    // callers notice when they check for exactly one result.
    if (volumes.setLayout(layout) != ErrorCodes::resOK || volumes.start() != ErrorCodes::resOK)
        return result;
    while (volumes.getState() == lasRunning)
        EXPECT_EQ(volumes.step(), ErrorCodes::resOK);
    for (uint32_t v = 0; v < volumes.getFileSystemCount(); ++v) {
        if (only != fsUnknown && volumes.getFileSystemInfo(v).FileSystem != only)
            continue;
        const Volume* volume = volumes.getVolume(v);
        // The entry is added before the volume is looked at. A file system without a volume or
        // root therefore shows up as an empty map, and the size of the result counts the file
        // systems of the wanted kind. Files below detached directories are not listed.
        result.emplace_back();
        if (volume && volume->getRootDirectory())
            filesByPath(*volume->getRootDirectory(), "", volumes.getFileSystemInfo(v).FirstSector * 512, result.back());
    }
    return result;
}

} // namespace

TEST(VolumeAnalyzerTest, ExtendedScanOfARootSaidSmallerOffersTheVolumeOnceWithItsOwnData)
{
    // The table then fits no data start the boot sector's root allows, so candidates are made
    // from it as well; they are the same volume, and the boot sector's reads every file from the
    // file's own clusters.
    for (const std::string image : { "fat12_files.img", "fat16_files.img" }) {
        SKIP_WITHOUT_IMAGE(image);
        const std::vector<uint8_t> sound = TestImages::readImage(image);
        const auto want = extendedScan(sound);
        ASSERT_EQ(want.size(), 1u);
        for (const uint16_t rootEntries : { 1, 16 }) {
            SCOPED_TRACE(image + ", root of " + std::to_string(rootEntries) + " entries");
            std::vector<uint8_t> bytes = sound;
            // Bytes 17 and 18 of a FAT boot sector hold the number of root directory entries. An
            // entry takes 32 bytes, so with 512-byte sectors 16 entries fill one sector and 1
            // entry is rounded up to one: both cases claim a root of a single sector.
            Utils::writeLittleEndian16(&bytes[17], rootEntries);
            const auto got = extendedScan(bytes);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], want[0]);
        }
    }
}


TEST(VolumeAnalyzerTest, ExFATVolumesGiveEveryFileInBothScansAlsoWithALostBootRegionOrALengthPastTheDevice)
{
    // The sound volume's normal scan reads what fls lists (the exFAT scanner's own test); every
    // case gives the same files from the same blocks, in both scans. (The files' contents, one
    // 32-byte pattern repeated, also pass for FAT folders: the extended scan rebuilds FAT volumes
    // from them, which are not looked at here.)
    for (const std::string image : { "exfat_files.img", "exfat_files_4kn.img" }) {
        SKIP_WITHOUT_IMAGE(image);
        const std::vector<uint8_t> sound = TestImages::readImage(image);
        const uint64_t sectorBytes = std::stoull(TestImages::expected(image).at("sector_size"));
        const auto want = extendedScan(sound, false, fsExFAT);
        ASSERT_EQ(want.size(), 1u);
        size_t listed = 0;
        // Each matching key adds 1, deleted files included. The comparison below then also
        // requires that no two listed files share a path, since the map would hold them once.
        for (const auto& [key, value] : TestImages::expected(image))
            listed += key.starts_with("file:") || key.starts_with("file_deleted:");
        EXPECT_GT(listed, 10u);
        EXPECT_EQ(want[0].size(), listed);
        const auto longLength = [&](std::vector<uint8_t>& bytes, uint64_t region) {
            // An exFAT boot region is 12 sectors long and its backup follows directly; the volume
            // length is the 8 bytes at offset 72. Region 1 is thus patched at 12 * 512 + 72 = 6216
            // with 512-byte sectors, and at 12 * 4096 + 72 = 49224 with 4096-byte ones.
            Utils::writeLittleEndian64(&bytes[region * 12 * sectorBytes + 72], UINT64_MAX);
        };
        const std::vector<std::pair<std::string, std::function<void(std::vector<uint8_t>&)>>> cases {
            { "sound", [](std::vector<uint8_t>&) {} },
            { "main boot region zeroed", [&](std::vector<uint8_t>& bytes) {
                 // Clears sectors 0 to 11 and leaves the backup region, which starts at sector 12,
                 // as the remaining description of the volume.
                 std::fill_n(bytes.begin(), 12 * sectorBytes, 0);
             } },
            { "a length of 2^64 - 1 in the main boot region", [&](std::vector<uint8_t>& bytes) { longLength(bytes, 0); } },
            { "a length of 2^64 - 1 in both boot regions", [&](std::vector<uint8_t>& bytes) {
                 longLength(bytes, 0);
                 longLength(bytes, 1);
             } },
        };
        for (const auto& [label, patch] : cases) {
            // Each case patches a new copy, so no damage carries over to the next one. Both scans
            // of a case then read the same patched bytes.
            std::vector<uint8_t> bytes = sound;
            patch(bytes);
            for (const bool extended : { false, true }) {
                SCOPED_TRACE(image + ", " + label + (extended ? ", extended" : ", normal"));
                const auto got = extendedScan(bytes, extended, fsExFAT);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0], want[0]);
            }
        }
    }
}
