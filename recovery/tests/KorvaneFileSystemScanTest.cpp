// The file-system scan behind a stand-in for the file-system analysis: files are offered in
// device order (ties in walk order), cut to their size, filtered for undelete, and copied with
// few writes pending; a bad analysis mode ends the scan before any file.
#include "recovery/src/Korvane.h"

#include "foundation/src/Utils/Time.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/FileSystemLister.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <string>
#include <vector>

using namespace EngineTest;

namespace {

// Runs the engine's file-system scan against an in-memory image whose file list the test writes by
// hand. Each test builds an Engine, fills Lister.FFiles through file(), sets options or host
// callbacks, and only then calls scan(). The scan takes the list from FakeLister, reads the data
// from FaultyImageDevice and hands it to the RecordingHost's writers. The tests then compare the
// recorded outcomes with bytes taken from the same generated pattern. Most of what they check is
// order, sizes, the reasons for partial files and how many writes are open.
constexpr uint64_t Blocks = 512;
// Ranges given to file() count from here, so a range beginning at 2048 lies at byte 32768 + 2048 =
// 34816 of the image. Since the base is not 0, data read without adding it would not match.
constexpr uint64_t FileSystemBase = 64 * 512; // the file system's first sector × 512

// Within a block the bytes step by 13, and i / 512 shifts each block by one more, so block k
// begins with the value k modulo 256. Neighbouring blocks therefore differ, and a copy from the
// wrong block shows. Blocks 256 apart are equal, so test data should stay within 128 KiB if a
// mix-up is to be noticed.
std::vector<uint8_t> imageBytes()
{
    std::vector<uint8_t> bytes(Blocks * 512);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + i / 512);
    return bytes;
}

class FakeLister : public KN::FileSystemLister {
public:
    // Keeps the modes it was called with for the test to check, and hands out a copy of FFiles, so
    // a second scan gets the same list.
    ErrorCodes::EResult listFiles(Host& host, Utils::DataView&, uint32_t layoutMode, uint32_t volumeMode,
        bool, std::vector<KN::FileSystemFile>& files) override
    {
        ++FCalls;
        FLayoutMode = layoutMode;
        FVolumeMode = volumeMode;
        host.setProgress(100000, 300000);
        files = FFiles;
        return FResult;
    }
    ErrorCodes::EResult probeLayout(Utils::DataView&, uint32_t& confident, uint32_t& other) override
    {
        confident = 1;
        other = 2;
        return ErrorCodes::resOK;
    }

    // To be filled before scan(). The order matters only between files that begin at the same
    // offset.
    std::vector<KN::FileSystemFile> FFiles;
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    int FCalls = 0;
    // 99 is no mode the tests expect, so a lister that was not called cannot pass for one called
    // with the right modes.
    uint32_t FLayoutMode = 99;
    uint32_t FVolumeMode = 99;
};

// Ranges are half-open byte pairs relative to FBase and are kept in the order given, which is the
// order of the file's content and need not ascend. The size is independent of them, so a file can
// have more data than its size, less, or none.
KN::FileSystemFile file(std::string name, std::string path, uint64_t size, bool deleted,
    std::vector<std::pair<uint64_t, uint64_t>> ranges)
{
    KN::FileSystemFile f;
    f.FFileSystem = "FAT16";
    f.FName = std::move(name);
    f.FOriginalPath = std::move(path);
    f.FSize = size;
    f.FDeleted = deleted;
    f.FBase = FileSystemBase;
    auto set = std::make_shared<Utils::ExtentSet>();
    for (const auto& [begin, end] : ranges) {
        // appendRange takes a begin and an end pointer; a single extent is passed as an array of
        // one.
        const Utils::Extent extent(begin, end);
        set->appendRange(&extent, &extent + 1);
    }
    f.FRanges = std::move(set);
    return f;
}

struct Engine {
    explicit Engine(std::set<uint64_t> badBlocks = {})
        : Device("fs.img", imageBytes(), std::move(badBlocks))
    {
        // The device must be registered before the rescan, because scan() fetches it as virtual
        // device 0.
        Manager.addExtraVirtualDevice(&Device);
        EXPECT_EQ(Korvane.rescanDevices(), ErrorCodes::resOK);
        Korvane.setEventHandler(&Host);
        Korvane.setFileSystemLister(&Lister);
        EXPECT_EQ(Korvane.setFileSystemScan(1), ErrorCodes::resOK);
    }
    ErrorCodes::EResult scan() { return Korvane.scan(Korvane.getVirtualDevice(0)); }
    // Expected bytes at an absolute image offset, so callers add FileSystemBase themselves. They
    // come from a fresh pattern and not from the device, so a block set as bad still has its
    // original content here.
    std::vector<uint8_t> at(uint64_t offset, uint64_t length) const
    {
        const auto bytes = imageBytes();
        return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + length));
    }

    // Declared before Korvane, which is given its address: members are built in this order and
    // destroyed in reverse, so the manager outlives the engine.
    ImageDeviceManager Manager;
    FaultyImageDevice Device;
    KN::Korvane Korvane { &Manager };
    RecordingHost Host;
    FakeLister Lister;
};

} // namespace

TEST(KorvaneFileSystemScanTest, FilesComeInDeviceOrderCutToTheirSize)
{
    Engine engine;
    engine.Lister.FFiles = {
        file("late.txt", "A/B/", 700, false, { { 20480, 24576 } }),
        file("split.bin", "A/", 3000, true, { { 8192, 10240 }, { 4096, 6144 } }), // clusters beyond the size
        file("twin1", "", 10, false, { { 2048, 4096 } }),
        file("empty", "", 0, false, { { 12288, 14336 } }),
        file("twin2", "", 20, false, { { 2048, 4096 } }),
        file("nodata", "", 100, false, {}),
    };
    ASSERT_EQ(engine.scan(), ErrorCodes::resOK);

    std::vector<std::string> order;
    for (const Outcome& outcome : engine.Host.FOutcomes)
        order.push_back(outcome.Name);
    // The twins share offset 2048 and keep their listed order. The empty file still takes its
    // place by its range at 12288, while "nodata", with a size but no range, is not offered at
    // all.
    EXPECT_EQ(order, (std::vector<std::string> { "twin1", "twin2", "split.bin", "empty", "late.txt" }));
    // The host hears of every file in the offers' order before the first offer: copies finish in
    // any order, and a name kept for a later file must be known by then.
    EXPECT_EQ(engine.Host.FListed,
        (std::vector<std::string> { "twin1", "twin2", "A/split.bin", "empty", "A/B/late.txt" }));
    EXPECT_EQ(engine.Host.FOfferedBeforeListed, 0);
    for (const Outcome& outcome : engine.Host.FOutcomes) {
        EXPECT_TRUE(outcome.Completed) << outcome.Name;
        EXPECT_FALSE(outcome.Content);
        EXPECT_EQ(outcome.FileSystem, "FAT16");
        EXPECT_EQ(outcome.Type, FileInf::ftUnknown);
        EXPECT_EQ(outcome.Bytes.size(), outcome.Size) << outcome.Name;
    }
    // Both ranges hold 2048 bytes, 4096 together, for a size of 3000. The first is taken whole and
    // the second gives 3000 - 2048 = 952 bytes. The range at 8192 comes first although it lies
    // further back on the device.
    const Outcome& split = engine.Host.FOutcomes[2];
    auto expected = engine.at(FileSystemBase + 8192, 2048);
    const auto tail = engine.at(FileSystemBase + 4096, 952);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(split.Bytes == expected);
    EXPECT_EQ(split.OriginalPath, "A/");
    EXPECT_TRUE(split.Deleted);
    EXPECT_EQ(engine.Host.FOutcomes[3].Writes, 0) << "a file of size 0 completes with nothing written";
    EXPECT_EQ(engine.Host.FOutcomes[4].OriginalPath, "A/B/");
    // The test sets neither mode, so these are the values a scan passes on by default.
    EXPECT_EQ(engine.Lister.FLayoutMode, 1u);
    EXPECT_EQ(engine.Lister.FVolumeMode, 0u);
}

// The deleted flag decides, not the name. The kept file lies first on the device, so it would be
// outcome 0 if the filter let it through.
TEST(KorvaneFileSystemScanTest, UndeleteOnlyOffersOnlyDeletedFiles)
{
    Engine engine;
    engine.Lister.FFiles = {
        file("kept.jpg", "A/B/", 100, false, { { 0, 2048 } }),
        file("_ELETED.JPG", "A/B/", 100, true, { { 2048, 4096 } }),
    };
    ASSERT_EQ(engine.Korvane.setUndeleteOnly(true), ErrorCodes::resOK);
    ASSERT_EQ(engine.scan(), ErrorCodes::resOK);
    ASSERT_EQ(engine.Host.FOffered, 1);
    ASSERT_EQ(engine.Host.FOutcomes.size(), 1u);
    EXPECT_EQ(engine.Host.FOutcomes[0].Name, "_ELETED.JPG");
    EXPECT_EQ(engine.Host.FOutcomes[0].OriginalPath, "A/B/");
}

// "short" has 512 bytes of data for a size of 1000 and completes with those 512. "unverified" has
// all its 100 bytes and is partial only because of its flag.
TEST(KorvaneFileSystemScanTest, FilesOfAnUnverifiedVolumeOrShortOfTheirSizeArePartial)
{
    Engine engine;
    engine.Lister.FFiles = {
        file("whole", "", 100, false, { { 0, 512 } }),
        file("short", "", 1000, false, { { 512, 1024 } }),
        file("unverified", "", 100, false, { { 1024, 1536 } }),
    };
    engine.Lister.FFiles[2].FUnverified = true;
    ASSERT_EQ(engine.scan(), ErrorCodes::resOK);
    ASSERT_EQ(engine.Host.FOutcomes.size(), 3u);
    for (const Outcome& outcome : engine.Host.FOutcomes) {
        EXPECT_EQ(outcome.Partial, outcome.Name != "whole") << outcome.Name;
        EXPECT_EQ(outcome.Bytes.size(), outcome.Name == "short" ? 512u : 100u) << outcome.Name;
    }
}

// Each reason a file is partial is said, together: short of its size, an unverified volume, the
// walk's own reason and unreadable blocks (zeros in their place, listed in the file's offsets).
// An entry repeating data already offered is told of as skipped, never copied.
TEST(KorvaneFileSystemScanTest, PartialFilesSayWhyAndRepeatedDataIsToldOfOnly)
{
    // The bad block is (32768 + 4096) / 512 + 1 = 73, the second block of the file at 4096, so
    // bytes 512 to 1024 of that file cannot be read.
    Engine engine({ (FileSystemBase + 4096) / 512 + 1 });
    engine.Lister.FFiles = {
        file("whole", "", 100, false, { { 0, 512 } }),
        file("short", "", 1000, false, { { 512, 1024 } }),
        file("unverified", "", 100, false, { { 1024, 1536 } }),
        file("cut chain", "", 512, false, { { 1536, 2048 } }),
        file("on a bad block", "", 2048, false, { { 4096, 6144 } }),
        file("repeat", "D/", 2048, false, { { 4096, 6144 } }),
    };
    engine.Lister.FFiles[2].FUnverified = true;
    engine.Lister.FFiles[3].FPartialReason = "its chain runs into another file's";
    engine.Lister.FFiles[5].FDataRepeated = true;
    ASSERT_EQ(engine.scan(), ErrorCodes::resOK);
    ASSERT_EQ(engine.Host.FOutcomes.size(), 5u);
    const std::map<std::string, std::string> reasons {
        { "whole", "" },
        { "short", "its entry gives 1000 bytes, its data holds 512" },
        { "unverified", "nothing confirms where its volume's data area lies and how large a cluster is" },
        { "cut chain", "its chain runs into another file's" },
        { "on a bad block", "unreadable bytes (offset+length) written as zeros: 512+512" },
    };
    for (const Outcome& outcome : engine.Host.FOutcomes) {
        SCOPED_TRACE(outcome.Name);
        EXPECT_TRUE(outcome.Completed);
        // at() throws for a name not in the map, so an unexpected outcome such as "repeat" fails
        // here too.
        EXPECT_EQ(outcome.PartialReason, reasons.at(outcome.Name));
        EXPECT_EQ(outcome.Partial, !outcome.PartialReason.empty());
    }
    // It has the highest offset of the files copied, so it comes last.
    const Outcome& bad = engine.Host.FOutcomes.back();
    ASSERT_EQ(bad.Name, "on a bad block");
    auto expected = engine.at(FileSystemBase + 4096, 2048);
    std::fill(expected.begin() + 512, expected.begin() + 1024, 0);
    EXPECT_TRUE(bad.Bytes == expected);
    // Pairs of begin and end, whereas the reason text above gives offset and length: 512 to 1024
    // here is 512+512 there.
    EXPECT_EQ(bad.Unreadable, (std::vector<std::pair<uint64_t, uint64_t>> { { 512, 1024 } }));
    EXPECT_EQ(engine.Host.FSkipped, std::vector<std::string> { "D/repeat" });
    EXPECT_EQ(engine.Host.FOffered, 5);
}

TEST(KorvaneFileSystemScanTest, BadModesEndTheScanBeforeAnyFile)
{
    Engine engine;
    engine.Lister.FFiles = { file("a", "", 10, false, { { 0, 512 } }) };
    // The setter accepts any of these values; it is scan() that refuses them.
    ASSERT_EQ(engine.Korvane.setLayoutAnalysisMode(7), ErrorCodes::resOK);
    EXPECT_EQ(engine.scan(), ErrorCodes::resInvalidConfiguration);
    // The layout mode is made valid first, so the next refusal can only come from the volume mode.
    ASSERT_EQ(engine.Korvane.setLayoutAnalysisMode(2), ErrorCodes::resOK);
    ASSERT_EQ(engine.Korvane.setVolumeAnalysisMode(3), ErrorCodes::resOK);
    EXPECT_EQ(engine.scan(), ErrorCodes::resInvalidConfiguration);
    EXPECT_EQ(engine.Host.FOffered, 0);
    EXPECT_EQ(engine.Lister.FCalls, 0);

    // The engine's own lister finds no file system on this image.
    engine.Korvane.setFileSystemLister(nullptr);
    ASSERT_EQ(engine.Korvane.setVolumeAnalysisMode(2), ErrorCodes::resOK);
    EXPECT_EQ(engine.scan(), ErrorCodes::resOK);
    EXPECT_EQ(engine.Host.FOffered, 0);
    // Starts at 9 so that the 0 expected below must have been written by the call.
    uint32_t confident = 9;
    uint32_t other = 9;
    EXPECT_EQ(engine.Korvane.analyzeDeviceLayout("fs.img", &confident, &other), ErrorCodes::resOK);
    EXPECT_EQ(confident, 0u);
    engine.Korvane.setFileSystemLister(&engine.Lister);
    EXPECT_EQ(engine.Korvane.analyzeDeviceLayout("fs.img", &confident, &other), ErrorCodes::resOK);
    EXPECT_EQ(confident, 1u);
    EXPECT_EQ(other, 2u);
    EXPECT_EQ(engine.Korvane.analyzeDeviceLayout("none.img", &confident, &other), ErrorCodes::resNotFound);
    EXPECT_EQ(engine.Korvane.analyzeDeviceLayout("fs.img", nullptr, &other), ErrorCodes::resInvalidParameter);
}

// The pending writes are counted at each offer, while every write is slowed down so that an engine
// without a limit would pile them up.
TEST(KorvaneFileSystemScanTest, SlowWriterKeepsFewerThanFiveWritesPending)
{
    Engine engine;
    for (int i = 0; i < 40; ++i)
        engine.Lister.FFiles.push_back(file("f" + std::to_string(i), "", 2048, false, { { uint64_t(i) * 2048, uint64_t(i + 1) * 2048 } }));
    size_t mostPending = 0;
    engine.Host.FOnOffer = [&](const KN::RecoverableFile&) {
        mostPending = std::max(mostPending, engine.Host.FInFlight.size());
        return true;
    };
    engine.Host.FMakeWriter = [](MemoryWriter& writer, const KN::RecoverableFile&) {
        // Used only as a delay: it sleeps 2 ms and returns false, so no write is refused.
        writer.FRefuseWrite = [](int) {
            Utils::sleepMs(2);
            return false;
        };
    };
    ASSERT_EQ(engine.scan(), ErrorCodes::resOK);
    EXPECT_EQ(engine.Host.FOutcomes.size(), 40u);
    EXPECT_LE(mostPending, 4u);
    EXPECT_TRUE(engine.Host.FInFlight.empty());
}

TEST(KorvaneFileSystemScanTest, HostThatRefusesCancels)
{
    Engine engine;
    for (int i = 0; i < 10; ++i)
        engine.Lister.FFiles.push_back(file("f" + std::to_string(i), "", 512, true, { { uint64_t(i) * 512, uint64_t(i + 1) * 512 } }));
    // FOffered already counts the current offer, so the first two are accepted and the third is
    // refused. The scan ends there with two outcomes, both answered before it returns, and the
    // other seven files are never offered.
    engine.Host.FOnOffer = [&](const KN::RecoverableFile&) { return engine.Host.FOffered < 3; };
    EXPECT_EQ(engine.scan(), ErrorCodes::resCancelled);
    EXPECT_EQ(engine.Host.FOffered, 3);
    EXPECT_EQ(engine.Host.FOutcomes.size(), 2u);
    EXPECT_TRUE(engine.Host.FInFlight.empty());
}
