// The content scan with reassembly on, over a stand-in reassembly: what it hands over (every
// recognized file's extents, the scanned range at each 256 KiB offset and at the scan's end, the
// end of the scan),
// what it takes back, and the JPEG types carved off the 4096-byte grid as without reassembly;
// hand-offs the reassembly is not ready for follow later with the same calls and files.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/DefragManagerInterface.h"
#include "contentrecognition/src/ReassemblyOptions.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ContentRecognition;

namespace {

std::vector<uint8_t> readSample(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

/// Records the calls; hands out one assembled file at the first hand-off past 256 KiB.
class RecordingManager : public DefragManagerInterface {
public:
    void addAllocatedLayout(const Utils::ExtentSet& extents) override
    {
        Calls.push_back(
            "allocated " + std::to_string(extents.beginPos()) + "+" + std::to_string(extents.sum()));
    }
    void scanUntil(uint64_t endPosition) override
    {
        Calls.push_back("scanUntil " + std::to_string(endPosition));
        if (endPosition == 0x40000) {
            RecognizedFile file;
            file.FFileType = FileInf::ftExifJPEG;
            file.FLayout.append(0x30000, 0x31000);
            FQueue.push_back(file);
        }
    }
    bool wouldWait(uint64_t) const override
    {
        if (BusyPolls == 0)
            return false;
        if (BusyPolls > 0)
            --BusyPolls;
        return true;
    }
    void prepareAhead(uint64_t position) override { Prepared.push_back({ position, Calls.size() }); }
    bool hasHeaderAt(uint64_t position) const override { return position == Claimed; }
    size_t assembledFileCount() const override { return FQueue.size(); }
    RecognizedFile popAssembledFile() override
    {
        RecognizedFile file = FQueue.front();
        FQueue.pop_front();
        return file;
    }
    void finalize() override { Calls.push_back("finalize"); }

    std::vector<std::string> Calls;
    /// The header the stand-in claims to reassemble.
    uint64_t Claimed = 0x1000;
    /// How many times wouldWait answers true before it answers false; -1: always.
    mutable int32_t BusyPolls = 0;
    /// Each prepareAhead: its position and how many calls were recorded before it.
    std::vector<std::pair<uint64_t, size_t>> Prepared;

private:
    std::deque<RecognizedFile> FQueue;
};

/// Installs a factory of recording managers while alive.
class RecordingFactory {
public:
    explicit RecordingFactory(uint64_t claimed = 0x1000, int32_t busyPolls = 0)
    {
        DefragManagerInterface::setFactory([this, claimed, busyPolls](Utils::DataView&) {
            Manager = std::make_shared<RecordingManager>();
            Manager->Claimed = claimed;
            Manager->BusyPolls = busyPolls;
            return Manager;
        });
    }
    ~RecordingFactory() { DefragManagerInterface::setFactory({}); }
    RecordingFactory(const RecordingFactory&) = delete;
    RecordingFactory& operator=(const RecordingFactory&) = delete;

    std::shared_ptr<RecordingManager> Manager;
};

struct Scanned {
    std::vector<RecognizedFile> Files;
    ErrorCodes::EResult Begin = ErrorCodes::resOK;
};

Scanned scan(ContentAnalyzer& analyzer, Utils::DataView& view)
{
    Scanned result;
    result.Begin = analyzer.begin(view, view.blockCount(), 0, 1);
    if (result.Begin != ErrorCodes::resOK)
        return result;
    while (!analyzer.isFinished()) {
        EXPECT_EQ(analyzer.scanStep(), ErrorCodes::resOK);
        RecognizedFile file;
        while (analyzer.popResult(file))
            result.Files.push_back(file);
    }
    EXPECT_EQ(analyzer.end(), ErrorCodes::resOK);
    return result;
}

/// 1 MiB of zeros with the photo at 0x1000 (on the grid) and at 0x9200 (off it).
std::vector<uint8_t> imageWithPhotos(const std::vector<uint8_t>& photo)
{
    std::vector<uint8_t> bytes(1 << 20, 0);
    std::copy(photo.begin(), photo.end(), bytes.begin() + 0x1000);
    std::copy(photo.begin(), photo.end(), bytes.begin() + 0x9200);
    return bytes;
}

} // namespace

TEST(ContentAnalyzerReassemblyTest, WithoutAReassemblyLibraryTheScanIsRefused)
{
    ASSERT_FALSE(DefragManagerInterface::hasFactory());
    TestViews::MemoryDataView view(std::vector<uint8_t>(4096), 512, 1 << 16);
    ContentAnalyzer analyzer;
    ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.begin(view, 8, 0, 1), ErrorCodes::resNotImplemented);
    DefragManagerInterface::setFactory([](Utils::DataView&) { return nullptr; });
    EXPECT_EQ(analyzer.begin(view, 8, 0, 1), ErrorCodes::resNotImplemented);
    DefragManagerInterface::setFactory({});
    EXPECT_FALSE(analyzer.isFinished());
}

TEST(ContentAnalyzerReassemblyTest, HandsOverAndTakesBackInScanOrder)
{
    const std::vector<uint8_t> photo = readSample("jfif_cjpeg_160x120.jpg");
    ASSERT_FALSE(photo.empty());
    TestViews::MemoryDataView view(imageWithPhotos(photo), 512, 1 << 20);

    RecordingFactory factory;
    ContentAnalyzer analyzer;
    ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    const Scanned scanned = scan(analyzer, view);
    ASSERT_EQ(scanned.Begin, ErrorCodes::resOK);
    ASSERT_NE(factory.Manager, nullptr);

    // The photo on the grid, which the reassembly claims, is dropped; the one off it is carved
    // as usual.
    ASSERT_EQ(scanned.Files.size(), 2u);
    EXPECT_NE(scanned.Files[0].FContentType, nullptr);
    EXPECT_EQ(scanned.Files[0].FFileType, FileInf::ftJFIFJPEG);
    EXPECT_EQ(scanned.Files[0].FLayout.beginPos(), 0x9200u);
    EXPECT_EQ(scanned.Files[0].FLayout.sum(), photo.size());
    EXPECT_EQ(scanned.Files[1].FContentType, nullptr);
    EXPECT_EQ(scanned.Files[1].FFileType, FileInf::ftExifJPEG);
    EXPECT_EQ(scanned.Files[1].FLayout.beginPos(), 0x30000u);

    EXPECT_EQ(factory.Manager->Calls,
        (std::vector<std::string> { "scanUntil 0", "allocated 37376+" + std::to_string(photo.size()),
            "scanUntil 262144", "scanUntil 524288", "scanUntil 786432", "scanUntil 1048576",
            "finalize" }));
}

TEST(ContentAnalyzerReassemblyTest, WithReassemblyOffEveryPhotoIsCarved)
{
    const std::vector<uint8_t> photo = readSample("jfif_cjpeg_160x120.jpg");
    TestViews::MemoryDataView view(imageWithPhotos(photo), 512, 1 << 20);
    RecordingFactory factory;
    ContentAnalyzer analyzer;
    const Scanned scanned = scan(analyzer, view);
    ASSERT_EQ(scanned.Files.size(), 2u);
    EXPECT_EQ(scanned.Files[0].FLayout.beginPos(), 0x1000u);
    EXPECT_EQ(scanned.Files[1].FLayout.beginPos(), 0x9200u);
    EXPECT_EQ(factory.Manager, nullptr);
    EXPECT_EQ(view.searchDb(), nullptr);
}

TEST(ContentAnalyzerReassemblyTest, WhatTheReassemblyDoesNotClaimIsCarved)
{
    const std::vector<uint8_t> photo = readSample("jfif_cjpeg_160x120.jpg");
    TestViews::MemoryDataView view(imageWithPhotos(photo), 512, 1 << 20);
    RecordingFactory factory(0x2000);
    ContentAnalyzer analyzer;
    ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    const Scanned scanned = scan(analyzer, view);
    ASSERT_EQ(scanned.Begin, ErrorCodes::resOK);

    // The photo on the grid comes after the hand-off that passed it, as carved without reassembly.
    ASSERT_EQ(scanned.Files.size(), 3u);
    EXPECT_EQ(scanned.Files[0].FLayout.beginPos(), 0x9200u);
    EXPECT_EQ(scanned.Files[1].FLayout.beginPos(), 0x30000u);
    EXPECT_EQ(scanned.Files[1].FContentType, nullptr);
    EXPECT_EQ(scanned.Files[2].FLayout.beginPos(), 0x1000u);
    EXPECT_NE(scanned.Files[2].FContentType, nullptr);
    EXPECT_EQ(scanned.Files[2].FLayout.sum(), photo.size());
    const std::string size = std::to_string(photo.size());
    EXPECT_EQ(factory.Manager->Calls,
        (std::vector<std::string> { "scanUntil 0", "allocated 37376+" + size, "scanUntil 262144",
            "allocated 4096+" + size, "scanUntil 524288", "scanUntil 786432", "scanUntil 1048576", "finalize" }));
}

TEST(ContentAnalyzerReassemblyTest, HandOffsTheReassemblyIsNotReadyForFollowInTheirOrder)
{
    const std::vector<uint8_t> photo = readSample("jfif_cjpeg_160x120.jpg");
    TestViews::MemoryDataView view(imageWithPhotos(photo), 512, 1 << 20);
    struct Run {
        std::vector<std::string> Files;
        std::vector<std::string> Calls;
        std::vector<std::pair<uint64_t, size_t>> Prepared;
    };
    const auto run = [&](int32_t busyPolls, uint64_t lag) {
        // the photo on the grid is not claimed: it goes through the held-back carves as well
        RecordingFactory factory(0x2000, busyPolls);
        ContentAnalyzer analyzer;
        EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
        ReassemblyOptions options;
        options.FHandOffLag = lag;
        EXPECT_EQ(analyzer.setReassemblyOptions(options), ErrorCodes::resOK);
        const Scanned scanned = scan(analyzer, view);
        Run result;
        for (const RecognizedFile& file : scanned.Files)
            result.Files.push_back(std::to_string(file.FFileType) + (file.FContentType ? " carved " : " assembled ")
                + std::to_string(file.FLayout.beginPos()) + "+" + std::to_string(file.FLayout.sum()));
        if (factory.Manager) {
            result.Calls = factory.Manager->Calls;
            result.Prepared = factory.Manager->Prepared;
        }
        return result;
    };
    const Run ready = run(0, 0x80000);
    ASSERT_EQ(ready.Files.size(), 3u);
    EXPECT_TRUE(ready.Prepared.empty());

    const struct {
        int32_t FBusyPolls;
        uint64_t FLag;
        bool FWentOn;
    } cases[] = {
        { 3, 0x80000, true }, // ready again after a few looks
        { -1, 0x80000, true }, // never ready: the scan waits half a MiB past each hand-off
        { -1, 16 << 20, true }, // never ready, the lag past the scan's end: all at the end
        { -1, 0, false }, // no lag: every hand-off at once, as without threads
    };
    for (const auto& c : cases) {
        const Run deferred = run(c.FBusyPolls, c.FLag);
        const std::string name = std::to_string(c.FBusyPolls) + " " + std::to_string(c.FLag);
        EXPECT_EQ(deferred.Files, ready.Files) << name;
        EXPECT_EQ(deferred.Calls, ready.Calls) << name;
        EXPECT_EQ(!deferred.Prepared.empty(), c.FWentOn) << name;
        // Each hand-off comes before the scan is more than the lag past it (looked at every 64 KiB).
        for (size_t call = 0; call < deferred.Calls.size(); ++call) {
            const std::string& text = deferred.Calls[call];
            if (text.rfind("scanUntil ", 0) != 0)
                continue;
            const uint64_t handOff = std::stoull(text.substr(10));
            for (const auto& [position, before] : deferred.Prepared) {
                if (before <= call) {
                    EXPECT_LE(position, handOff + c.FLag) << name << ": " << text;
                }
            }
        }
    }
}
