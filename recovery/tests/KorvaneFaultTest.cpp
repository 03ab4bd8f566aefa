// Unreadable blocks and a device that goes away during a scan: the blocks are reported, only
// the files on them are lost, a removal ends the scan with resConnectionLost, and every queued write
// is still answered once.
#include "recovery/src/Korvane.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "contentrecognition/tests/Sha256.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace EngineTest;
using namespace ContentRecognition;

namespace {

struct Placed {
    uint64_t Offset;
    uint64_t Size;
    std::string Sha;
};

/// Two PNGs again and again, 64 blocks apart (or JPEGs and PNGs in turn).
struct Pictures {
    explicit Pictures(bool withJPEG = false)
        : Builder(4096)
    {
        const auto first = ScanFakes::ImageBuilder::readFile(std::string(TEST_SOURCE_ROOT)
            + (withJPEG ? "/contentrecognition/tests/data/jfif_cjpeg_160x120.jpg" : "/fileinf/tests/data/png_pal_32x24.png"));
        const auto png
            = ScanFakes::ImageBuilder::readFile(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/png_rgb8_64x48.png");
        for (uint64_t i = 0; i < 60; ++i) {
            const auto& bytes = i % 2 ? png : first;
            const uint64_t block = 8 + i * 64;
            if (withJPEG && i % 2 == 0)
                Builder.placeFile(block, bytes, "JFIFJPEG", DefinitionJFIFJPEG, FileInf::ftJFIFJPEG);
            else
                Builder.placeFile(block, bytes, "PortableNetworkGraphics", DefinitionPortableNetworkGraphics, FileInf::ftPNG);
            Files.push_back({ block * 512, bytes.size(), TestHash::sha256(bytes.data(), bytes.size()) });
        }
    }
    bool touches(const Placed& file, uint64_t block) const
    {
        return block * 512 < file.Offset + file.Size && (block + 1) * 512 > file.Offset;
    }

    ScanFakes::ImageBuilder Builder;
    std::vector<Placed> Files;
};

struct Engine {
    Engine(Pictures& pictures, std::set<uint64_t> bad, uint64_t notReadyFrom, uint32_t writerThreads)
        : Device("faulty.img", pictures.Builder.bytes(), std::move(bad), notReadyFrom)
    {
        Manager.addExtraVirtualDevice(&Device);
        EXPECT_EQ(Korvane.rescanDevices(), ErrorCodes::resOK);
        EXPECT_EQ(Korvane.setWriterThreadCount(writerThreads), ErrorCodes::resOK);
        Korvane.setEventHandler(&Host);
    }

    ImageDeviceManager Manager;
    FaultyImageDevice Device;
    KN::Korvane Korvane { &Manager };
    RecordingHost Host;
};

// One writer thread as in the program, and several as kn_recover writes.
constexpr uint32_t WriterThreadCounts[] { 1, 3 };

} // namespace

namespace {

// The first blocks of the 3rd, 10th and 31st file, and two blocks of free space.
const std::set<uint64_t> BadBlocks { 8 + 2 * 64, 8 + 9 * 64, 8 + 30 * 64, 2000 + 50, 4000 };

void checkOnlyFilesOnBadBlocksAreLost(Pictures& pictures, uint32_t writerThreads)
{
    SCOPED_TRACE(std::to_string(writerThreads) + " writer threads");
    const std::set<uint64_t>& bad = BadBlocks;
    Engine engine(pictures, bad, ~uint64_t(0), writerThreads);
    ASSERT_EQ(engine.Korvane.scan(engine.Korvane.getVirtualDevice(0)), ErrorCodes::resOK);

    std::set<uint64_t> reported;
    for (const auto& [first, count] : engine.Host.FErrorBlocks)
        for (uint64_t b = first; b < first + count; ++b)
            reported.insert(b);
    EXPECT_EQ(reported, bad) << "each bad block is reported, and only those";

    std::map<std::string, int> completedBySha;
    for (const Outcome& outcome : engine.Host.FOutcomes) {
        if (outcome.Completed)
            ++completedBySha[TestHash::sha256(outcome.Bytes.data(), outcome.Bytes.size())];
    }
    EXPECT_TRUE(engine.Host.FInFlight.empty());
    size_t intact = 0;
    std::map<std::string, int> intactBySha;
    for (const Placed& file : pictures.Files) {
        bool hit = false;
        for (const uint64_t block : bad)
            hit = hit || pictures.touches(file, block);
        if (!hit) {
            ++intact;
            ++intactBySha[file.Sha];
        }
    }
    EXPECT_EQ(intact, 57u);
    EXPECT_EQ(completedBySha, intactBySha) << "every intact file completes byte-exact, no damaged one does";
}

} // namespace

TEST(KorvaneFaultTest, BadBlocksCostOnlyTheFilesOnThem)
{
    Pictures pictures;
    for (const uint32_t threads : WriterThreadCounts)
        checkOnlyFilesOnBadBlocksAreLost(pictures, threads);
}

// JPEGs find their end by a pattern search, which once gave up on a whole chunk holding one
// unreadable block and so lost every JPEG of the chunk.
TEST(KorvaneFaultTest, BadBlocksCostNoJPEGBesideThem)
{
    Pictures pictures(true);
    for (const uint32_t threads : WriterThreadCounts)
        checkOnlyFilesOnBadBlocksAreLost(pictures, threads);
}

TEST(KorvaneFaultTest, DeviceGoneEndsTheScanAsLostAndAnswersEveryWrite)
{
    for (const uint32_t threads : WriterThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " writer threads");
        Pictures pictures;
        Engine engine(pictures, {}, 2048 + 100, threads);
        EXPECT_EQ(engine.Korvane.scan(engine.Korvane.getVirtualDevice(0)), ErrorCodes::resConnectionLost);
        EXPECT_FALSE(engine.Korvane.isScanning());
        EXPECT_TRUE(engine.Host.FInFlight.empty());
        EXPECT_TRUE(engine.Host.FErrorBlocks.empty()) << "a source gone is no run of bad blocks";
        size_t completed = 0;
        for (const Outcome& outcome : engine.Host.FOutcomes) {
            EXPECT_EQ(outcome.Aborts + outcome.Finishes, 1);
            completed += outcome.Completed ? 1 : 0;
        }
        EXPECT_LE(completed, 34u) << "nothing past the removal completes";
        EXPECT_EQ(size_t(engine.Host.FOffered), engine.Host.FOutcomes.size());

        // A device that is not ready is refused before anything starts.
        engine.Device.FReady = false;
        EXPECT_EQ(engine.Korvane.scan(engine.Korvane.getVirtualDevice(0)), ErrorCodes::resNotReady);
        EXPECT_FALSE(engine.Korvane.isScanning());
    }
}
