// Whole content scans of image files through the facade: real JPEG, PNG and GIF files placed by
// the content tests' image builder come back byte-exact at the builder's offsets, each answered
// once; disabled types, a host that cancels, a scan range and a one-block image.
#include "recovery/src/Korvane.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "contentrecognition/tests/Sha256.h"
#include "fileinf/src/ZIPParser.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace EngineTest;
using namespace ContentRecognition;

namespace {

// A file to be placed in the image, with what the builder needs to place it and the type the scan
// must report.
struct Sample {
    std::string Path; // below the repository's root
    std::string ClassSuffix;
    const ContentTypeDefinition* Definition;
    FileInf::EFileType Type;
};

// Built on the first call and shared by the tests; the order here is the order of the files in the
// image.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> list {
        { "contentrecognition/tests/data/jfif_cjpeg_160x120.jpg", "JFIFJPEG", &DefinitionJFIFJPEG, FileInf::ftJFIFJPEG },
        { "contentrecognition/tests/data/jfif_restart_120x90.jpg", "JFIFJPEG", &DefinitionJFIFJPEG, FileInf::ftJFIFJPEG },
        { "contentrecognition/tests/data/jfif_progressive_128x96.jpg", "JFIFJPEG", &DefinitionJFIFJPEG,
            FileInf::ftJFIFJPEG },
        { "contentrecognition/tests/data/generic_im_cmyk_96x64.jpg", "GenericJPEG", &DefinitionGenericJPEG,
            FileInf::ftGenericJPEG },
        { "contentrecognition/tests/data/exif_first_160x120.jpg", "ExifJPEG", &DefinitionExifJPEG, FileInf::ftExifJPEG },
        { "contentrecognition/tests/data/exif_thumbnail_160x120.jpg", "ExifJPEG", &DefinitionExifJPEG,
            FileInf::ftExifJPEG },
        { "fileinf/tests/data/png_rgb8_64x48.png", "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "fileinf/tests/data/png_pal_32x24.png", "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "fileinf/tests/data/png_rgb16_32x24.png", "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "fileinf/tests/data/gif89_64x48.gif", "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
            FileInf::ftGIF },
        { "fileinf/tests/data/gif87_30x20.gif", "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
            FileInf::ftGIF },
    };
    return list;
}

std::string sha(const std::vector<uint8_t>& bytes) { return TestHash::sha256(bytes.data(), bytes.size()); }

// Where a sample went and how to know it again: offset and size in bytes, and a hash of its
// contents.
struct Placed {
    uint64_t Offset;
    uint64_t Size;
    FileInf::EFileType Type;
    std::string Sha;
};

/// An image of every sample with random data between them, written to a file.
struct PictureImage {
    // Fills 1200 blocks of 512 bytes, 614,400 bytes in all, and records in Files what a scan has
    // to find.
    PictureImage()
        : Builder(1200)
    {
        uint64_t block = 3;
        uint32_t seed = 1;
        for (const Sample& sample : samples()) {
            const auto bytes = ScanFakes::ImageBuilder::readFile(std::string(TEST_SOURCE_ROOT) + "/" + sample.Path);
            Builder.placeFile(block, bytes, sample.ClassSuffix, *sample.Definition, sample.Type);
            Files.push_back({ block * 512, bytes.size(), sample.Type, sha(bytes) });
            // Rounds up to whole blocks: a file of 1000 bytes uses 2.
            const uint64_t used = (bytes.size() + 511) / 512;
            Builder.placeRandom(block + used, 20, seed++);
            // The gap after a file varies between 20 and 22 blocks. After the first file seed is
            // already 2, so the gap is 22; after the second it is 3 and the gap 20.
            block += used + 20 + seed % 3;
        }
        Path = Folder / "pictures.img";
        // The stream is a temporary and closes at the end of the statement, so the image is
        // complete on disk before an Engine opens it.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Builder.bytes().data()), std::streamsize(Builder.bytes().size()));
    }

    ScratchFolder Folder;
    ScanFakes::ImageBuilder Builder;
    std::vector<Placed> Files;
    std::string Path;
};

// A scanner with one image as its virtual device and a host that records what it is told.
struct Engine {
    explicit Engine(const std::string& image)
    {
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // doesn't allow.
        EXPECT_EQ(Korvane.addVirtualDevice(image, 512, 0, 0), ErrorCodes::resOK);
        EXPECT_EQ(Korvane.rescanDevices(), ErrorCodes::resOK);
        Korvane.setEventHandler(&Host);
    }
    KN::DeviceRef* device() { return Korvane.getVirtualDevice(0); }

    // Declared before Korvane, which is given its address: members are built in this order and
    // destroyed in reverse, so the manager outlives its user.
    ImageDeviceManager Manager;
    KN::Korvane Korvane { &Manager };
    RecordingHost Host;
};

} // namespace

TEST(KorvaneContentScanTest, PlacedPicturesComeBackByteExact)
{
    // With three writers the files may finish in another order than they were found, so the checks
    // below don't rely on the order.
    for (const uint32_t threads : { 1u, 3u }) {
        SCOPED_TRACE(std::to_string(threads) + " writer threads");
        PictureImage image;
        Engine engine(image.Path);
        ASSERT_EQ(engine.Korvane.setWriterThreadCount(threads), ErrorCodes::resOK);
        std::map<uint64_t, uint64_t> offsetsOffered;
        // Runs for each offer, before the file is written. A file found by its content has no file
        // system and no original path, and counts as deleted.
        engine.Host.FOnOffer = [&](const KN::RecoverableFile& file) {
            offsetsOffered[file.getOffset()] = file.getSize();
            EXPECT_TRUE(file.isContentRecovered());
            EXPECT_TRUE(file.isOriginalDeleted());
            EXPECT_EQ(file.getFileSystem(), nullptr);
            EXPECT_STREQ(file.getOriginalPath(), "");
            return true;
        };
        ASSERT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
        EXPECT_FALSE(engine.Korvane.isScanning());

        ASSERT_EQ(engine.Host.FOutcomes.size(), image.Files.size());
        EXPECT_TRUE(engine.Host.FInFlight.empty()) << "every queued write is answered before scan returns";
        // Keyed by content, since an outcome is matched to its sample by the hash. The pointers
        // stay good because the scan is over and FOutcomes no longer grows.
        std::map<std::string, const Outcome*> bySha;
        for (const Outcome& outcome : engine.Host.FOutcomes) {
            EXPECT_TRUE(outcome.Completed);
            EXPECT_EQ(outcome.Finishes, 1);
            EXPECT_EQ(outcome.Bytes.size(), outcome.Size);
            bySha[sha(outcome.Bytes)] = &outcome;
        }
        for (const Placed& placed : image.Files) {
            // The check must come before the lookup: operator[] would add a null pointer for a
            // missing hash, and the next line would follow it.
            ASSERT_TRUE(bySha.count(placed.Sha)) << "the file at " << placed.Offset;
            EXPECT_EQ(bySha[placed.Sha]->Type, placed.Type) << placed.Offset;
            // The same guard for the offsets, where a missing entry would read as size 0.
            ASSERT_TRUE(offsetsOffered.count(placed.Offset)) << placed.Offset;
            EXPECT_EQ(offsetsOffered[placed.Offset], placed.Size);
        }
        EXPECT_EQ(engine.Host.FLastPosition, engine.Host.FLastEnd) << "the final report says done";
        // The blocks read equal the size of the image, so copying the files out caused no second
        // read of any block.
        EXPECT_EQ(engine.Host.FBlocksRead.load(), 1200u) << "the cache reads each block once";
    }
}

TEST(KorvaneContentScanTest, DisabledTypesAreNotOffered)
{
    PictureImage image;
    Engine engine(image.Path);
    // Switches off each type the engine lists, so that the first scan has nothing to offer.
    for (uint32_t i = 0; i < engine.Korvane.getFileTypeCount(); ++i)
        engine.Korvane.setFileTypeEnabled(engine.Korvane.getFileType(i), false);
    EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    EXPECT_EQ(engine.Host.FOffered, 0);

    engine.Korvane.setFileTypeEnabled(FileInf::ftGIF, true);
    EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    // The sample list holds two GIF files. The same host serves both scans, and the first left it
    // without outcomes.
    ASSERT_EQ(engine.Host.FOutcomes.size(), 2u);
    for (const Outcome& outcome : engine.Host.FOutcomes)
        EXPECT_EQ(outcome.Type, FileInf::ftGIF);
}

TEST(KorvaneContentScanTest, HostThatRefusesCancelsAndEveryQueuedFileIsAnswered)
{
    PictureImage image;
    Engine engine(image.Path);
    // FOffered already includes the current offer: files 1 to 3 are accepted and the fourth is
    // refused.
    engine.Host.FOnOffer = [&](const KN::RecoverableFile&) { return engine.Host.FOffered < 4; };
    EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resCancelled);
    EXPECT_EQ(engine.Host.FOffered, 4) << "nothing is offered after the cancel";
    // The three accepted files each get an outcome; the refused one gets none.
    EXPECT_EQ(engine.Host.FOutcomes.size(), 3u);
    EXPECT_TRUE(engine.Host.FInFlight.empty());
    // The cancel may reach a queued file before or after it was written, so either ending is
    // right, but exactly one of them must come.
    for (const Outcome& outcome : engine.Host.FOutcomes)
        EXPECT_EQ(outcome.Aborts + outcome.Finishes, 1);

    // The engine is idle again and scans anew.
    RecordingHost again;
    engine.Korvane.setEventHandler(&again);
    EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    EXPECT_EQ(again.FOutcomes.size(), image.Files.size());
}

// Each writer cancels the scan and refuses at its write, so no file can be completed, whatever the
// number of threads.
TEST(KorvaneContentScanTest, CancelFromAWriterCallbackEndsTheScan)
{
    for (const uint32_t threads : { 1u, 3u }) {
        SCOPED_TRACE(std::to_string(threads) + " writer threads");
        PictureImage image;
        Engine engine(image.Path);
        ASSERT_EQ(engine.Korvane.setWriterThreadCount(threads), ErrorCodes::resOK);
        engine.Host.FMakeWriter = [&](MemoryWriter& writer, const KN::RecoverableFile&) {
            writer.FRefuseWrite = [&](int) {
                // Called from inside a write, so cancelScan must return without waiting for that
                // write to end, or both would hang. With three threads more than one writer may
                // get here, and each call has to answer resOK.
                EXPECT_EQ(engine.Korvane.cancelScan(), ErrorCodes::resOK);
                return false;
            };
        };
        EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resCancelled);
        EXPECT_TRUE(engine.Host.FInFlight.empty());
        // The number of outcomes isn't checked, because it depends on how many files were offered
        // before the cancel took hold.
        for (const Outcome& outcome : engine.Host.FOutcomes) {
            EXPECT_FALSE(outcome.Completed);
            EXPECT_EQ(outcome.Aborts, 1);
        }
    }
}

TEST(KorvaneContentScanTest, ScanRangeReportsDeviceOffsetsAndCopiesTheRightBytes)
{
    PictureImage image;
    Engine engine(image.Path);
    // From the third placed file on, in 4096-byte blocks: the range starts on a placed file.
    const uint64_t begin = image.Files[2].Offset / 512;
    // The end, 0, lies below the beginning, and the range is refused. The call after it counts in
    // 512-byte blocks up to 1200, the end of the image.
    ASSERT_EQ(engine.Korvane.setScanRange(4096, begin, 0), ErrorCodes::resInvalidParameter);
    ASSERT_EQ(engine.Korvane.setScanRange(512, begin, 1200), ErrorCodes::resOK);
    std::map<uint64_t, uint64_t> offsets;
    engine.Host.FOnOffer = [&](const KN::RecoverableFile& file) {
        // The offsets must count from the start of the device and not of the range, since they are
        // compared with the builder's offsets below.
        offsets[file.getOffset()] = file.getSize();
        return true;
    };
    ASSERT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    // The two files before the range are not found.
    ASSERT_EQ(engine.Host.FOutcomes.size(), image.Files.size() - 2);
    // Holds whether the file with this hash was completed. A hash that never came back reads as
    // false and fails the check below.
    std::map<std::string, bool> shas;
    for (const Outcome& outcome : engine.Host.FOutcomes)
        shas[sha(outcome.Bytes)] = outcome.Completed;
    for (size_t i = 2; i < image.Files.size(); ++i) {
        EXPECT_TRUE(shas[image.Files[i].Sha]) << i;
        EXPECT_EQ(offsets[image.Files[i].Offset], image.Files[i].Size) << i;
    }
    // One-shot: the next scan covers the whole image again.
    RecordingHost again;
    engine.Korvane.setEventHandler(&again);
    ASSERT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    EXPECT_EQ(again.FOutcomes.size(), image.Files.size());
}

TEST(KorvaneContentScanTest, OneBlockImageScansCleanly)
{
    ScratchFolder folder;
    const std::string path = folder / "one.img";
    // A block of 0xFF bytes starts none of the known files, so nothing is offered.
    std::ofstream(path, std::ios::binary).write(std::string(512, '\xFF').data(), 512);
    Engine engine(path);
    EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    EXPECT_EQ(engine.Host.FOffered, 0);
    // Even a scan of a single block must report progress, with the end given in bytes.
    EXPECT_GE(engine.Host.FProgressCalls, 1);
    EXPECT_EQ(engine.Host.FLastEnd, 512u);
}

// The rate now is of the bytes the scan went through over its last seconds, whether or not the
// read cache read them just then: a source the cache read ahead whole (this small image in its
// first chunks) is still scanned at a rate, up to the report at the end.
TEST(KorvaneContentScanTest, EveryReportOfAMovingScanGivesItsRate)
{
    PictureImage image;
    Engine engine(image.Path);
    ASSERT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    ASSERT_FALSE(engine.Host.FReports.empty());
    // Reports that don't advance are passed over, among them one at position 0: the rate is
    // required only where the position has grown since the report before.
    uint64_t before = 0;
    for (const RecordingHost::Report& report : engine.Host.FReports) {
        if (report.FPosition > before)
            EXPECT_GT(report.FRateNow, 0u) << "at " << report.FPosition << " of " << report.FEnd;
        before = report.FPosition;
    }
    EXPECT_EQ(engine.Host.FReports.back().FPosition, engine.Host.FReports.back().FEnd);
}

// The scan's own thread is held by the pause and can't end it, so a second thread has to call
// resumeScan.
TEST(KorvaneContentScanTest, PauseHoldsTheScanUntilResumedFromAnotherThread)
{
    PictureImage image;
    Engine engine(image.Path);
    std::thread resumer;
    engine.Host.FOnOffer = [&](const KN::RecoverableFile&) {
        // Pauses at the first offer and leaves the later ones alone; a second thread object
        // assigned over a running one would end the program.
        if (engine.Host.FOffered == 1) {
            EXPECT_EQ(engine.Korvane.pauseScan(), ErrorCodes::resOK);
            // A scan that is already paused refuses a second pause.
            EXPECT_EQ(engine.Korvane.pauseScan(), ErrorCodes::resInvalidParameter);
            // The resume may come before this callback returns or after the scan has stopped to
            // wait; the scan must go on in both cases.
            resumer = std::thread([&] { EXPECT_EQ(engine.Korvane.resumeScan(), ErrorCodes::resOK); });
        }
        return true;
    };
    EXPECT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    // Needed before the thread object goes out of scope, since destroying a joinable std::thread
    // ends the program.
    resumer.join();
    EXPECT_EQ(engine.Host.FOutcomes.size(), image.Files.size());
    // Without a running scan there is nothing to resume, which is a different answer from the
    // refused second pause.
    EXPECT_EQ(engine.Korvane.resumeScan(), ErrorCodes::resInactive);
}

/// A FAT16 card of 512-byte clusters made by mkfs.fat and mcopy, holding a ZIP archive made by
/// zip whose 400 stored members are 512 bytes each with their headers, so every member's local
/// header lies on a position the scan examines; a second, deflated archive right after it, and a
/// photo and a picture.
struct ZipCard {
    // Writes the members, packs them and copies the results to the card with command-line tools.
    // False if a step of the command fails.
    bool make()
    {
        const std::string members = Folder / "members";
        std::filesystem::create_directory(members);
        // Names run from m0000.txt to m0399.txt, 9 bytes each, as the header sum below needs.
        for (int i = 0; i < 400; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "m%04d.txt", i);
            // 30 header bytes, a 9-byte name and no extra field: 473 data bytes make 512.
            std::string text;
            // The text holds the member's number, so the members differ. Whole lines are added
            // until 473 bytes are reached, and the surplus is cut off.
            while (text.size() < 473)
                text += "member " + std::to_string(i) + " line " + std::to_string(text.size()) + "\n";
            text.resize(473);
            std::ofstream(members + "/" + name, std::ios::binary) << text;
        }
        const std::string data = std::string(TEST_SOURCE_ROOT) + "/";
        // The command changes into the members' folder first, so the archives are named by their
        // full paths.
        Zips = { Folder / "many.zip", Folder / "small.zip" };
        Others = { data + "contentrecognition/tests/data/jfif_cjpeg_160x120.jpg",
            data + "fileinf/tests/data/png_rgb8_64x48.png" };
        Path = Folder / "card.img";
        // Running zip inside the folder keeps directories out of the stored names; -0 stores
        // without packing and -X drops extra fields, which keeps a member at 512 bytes. m0*.txt
        // takes all 400 members, m00*.txt the first 100. With -s 1 a cluster is one 512-byte
        // sector, and 8192 KB makes enough of them for FAT16.
        const std::string command = "cd '" + members + "' && zip -q -X -0 '" + Zips[0] + "' m0*.txt"
            + " && zip -q -X -9 '" + Zips[1] + "' m00*.txt" + " && mkfs.fat -F 16 -s 1 -C '" + Path
            + "' 8192 >/dev/null && mcopy -i '" + Path + "' '" + Zips[0] + "' '" + Zips[1] + "' '" + Others[0]
            + "' '" + Others[1] + "' ::/";
        // The commands are joined with &&, so the first failure ends the chain and gives a status
        // other than 0.
        return std::system(command.c_str()) == 0;
    }

    ScratchFolder Folder;
    std::vector<std::string> Zips;
    std::vector<std::string> Others;
    std::string Path;
};

// The many member headers on block borders are the point: each could be taken for the start of an
// archive, and each such try could walk the directory again.
TEST(KorvaneContentScanTest, AZipArchiveOfManyMembersIsFoundOnceAndItsDirectoryWalkedOnce)
{
    if (std::system("command -v zip mkfs.fat mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip, mkfs.fat or mcopy is not installed";
    ZipCard card;
    ASSERT_TRUE(card.make());
    Engine engine(card.Path);
    // The counter runs for the whole process, so the scan's share is the difference between two
    // readings.
    const uint64_t walksBefore = FileInf::ZIPParser::centralDirectoryWalks();
    ASSERT_EQ(engine.Korvane.scan(engine.device()), ErrorCodes::resOK);
    const uint64_t walks = FileInf::ZIPParser::centralDirectoryWalks() - walksBefore;

    std::map<std::string, int> found;
    int zips = 0;
    for (const Outcome& outcome : engine.Host.FOutcomes) {
        EXPECT_TRUE(outcome.Completed);
        // Counted by content, so a file that came back twice shows as 2 and one that came back
        // damaged as 0.
        ++found[sha(outcome.Bytes)];
        // The comparison adds 1 for a ZIP and 0 for anything else.
        zips += outcome.Type == FileInf::ftZIP;
    }
    for (const std::vector<std::string>* files : { &card.Zips, &card.Others })
        for (const std::string& file : *files)
            EXPECT_EQ(found[sha(ScanFakes::ImageBuilder::readFile(file))], 1) << file << " found once, byte-exact";
    EXPECT_EQ(zips, 2) << "a member's header starts no archive of its own";
    EXPECT_EQ(walks, 2u) << "each archive's central directory is walked once in the scan";
}
