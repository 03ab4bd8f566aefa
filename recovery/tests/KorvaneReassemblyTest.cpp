// Content scans with reassembly through the facade: the reassembly reads within the scan's read
// cache, so a photo that breaks off before 200 MiB of random data costs no second reading of the
// device; fragmented photos with flat areas (defragmenter/tests/data/make_flat_photos.py) come
// back byte-exact through the writers and decode with djpeg.
#include "recovery/src/Korvane.h"

#include "contentrecognition/tests/Sha256.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KorvaneImpl.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace EngineTest;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

Bytes readFixture(const std::string& name)
{
    std::ifstream in(std::string(TEST_SOURCE_ROOT) + "/defragmenter/tests/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha(const Bytes& bytes) { return TestHash::sha256(bytes.data(), bytes.size()); }

void appendRandom(Bytes& image, uint64_t length, uint32_t seed)
{
    std::mt19937_64 generator(seed);
    const size_t at = image.size();
    image.resize(at + length);
    for (size_t i = at; i + 8 <= image.size(); i += 8) {
        const uint64_t word = generator();
        std::memcpy(image.data() + i, &word, 8);
    }
}

void padTo(Bytes& image, uint64_t unit) { image.resize((image.size() + unit - 1) / unit * unit, 0); }

struct Engine {
    explicit Engine(Bytes bytes)
        : Device("reassembly.img", std::move(bytes))
    {
        Manager.addExtraVirtualDevice(&Device);
        EXPECT_EQ(Korvane.rescanDevices(), ErrorCodes::resOK);
        // The recovery program's cache.
        EXPECT_EQ(Korvane.setCacheMemoryLimit(128 * MiB), ErrorCodes::resOK);
        Korvane.setDefragmentation(true);
        Korvane.setEventHandler(&Host);
    }

    ImageDeviceManager Manager;
    FaultyImageDevice Device;
    KN::Korvane Korvane { &Manager };
    RecordingHost Host;
};

/// djpeg's complaints about the photo; empty when it decodes cleanly or djpeg is missing.
std::string djpegComplaints(const Bytes& jpeg, const std::filesystem::path& folder)
{
    if (std::system("djpeg -version >/dev/null 2>&1") != 0)
        return "";
    const std::filesystem::path photo = folder / "photo.jpg";
    const std::filesystem::path errors = folder / "errors.txt";
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // Our own temporary names: quoting is enough.
    const int status = std::system(("djpeg -outfile /dev/null '" + photo.string() + "' 2>'" + errors.string() + "'").c_str());
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() && status != 0 ? "exit " + std::to_string(status) : text;
}

} // namespace

TEST(KorvaneReassemblyTest, ThreadsAreTheFreeProcessorsUnlessSet)
{
    KN::Korvane korvane;
    EXPECT_EQ(korvane.getReassemblyThreadCount(), KN::Korvane::AutomaticReassemblyThreads);
    EXPECT_EQ(korvane.setReassemblyThreadCount(17), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(korvane.setReassemblyThreadCount(0), ErrorCodes::resOK);
    EXPECT_EQ(korvane.getReassemblyThreadCount(), 0u);
    const ContentRecognition::ReassemblyOptions options = korvane.implementation().reassemblyOptions();
    EXPECT_EQ(options.FThreads, 0u);
    // Bounded by what the cache holds, and far beyond the gaps of a card.
    EXPECT_GE(options.FGapSearchReach, 2 * MiB);
    EXPECT_LE(options.FGapSearchReach + options.FAssemblyAhead + options.FHandOffLag, korvane.getCacheMemoryLimit() / 2);
    EXPECT_EQ(korvane.setReassemblyThreadCount(KN::Korvane::AutomaticReassemblyThreads), ErrorCodes::resOK);
    EXPECT_LE(korvane.implementation().reassemblyOptions().FThreads, 4u);
}

TEST(KorvaneReassemblyTest, BrokenPhotoBeforeRandomDataReadsTheSourceOnce)
{
    // A photo whose data breaks off after 80 KiB, 200 MiB of random data after it: its gap
    // search tries gaps only as far as the cache holds, so the scan and the reassembly read the
    // device once between them (with gaps tried as far as a photo may reach, twice). Standard
    // tables: random data fails at once, where optimized ones of a flat photo take it for
    // megabytes.
    const Bytes photo = readFixture("flat_black_422_standard.jpg");
    ASSERT_GT(photo.size(), 80 * KiB);
    Bytes image(4 * KiB, 0);
    image.insert(image.end(), photo.begin(), photo.begin() + ptrdiff_t(80 * KiB));
    appendRandom(image, 200 * MiB, 7);
    padTo(image, 64 * KiB);
    const uint64_t size = image.size();
    for (const uint32_t threads : { 0u, 3u }) {
        SCOPED_TRACE(std::to_string(threads) + " assembly threads");
        // The last run takes the image itself: a copy of 200 MiB costs more than the check.
        Engine engine(threads == 3u ? std::move(image) : image);
        ASSERT_EQ(engine.Korvane.setReassemblyThreadCount(threads), ErrorCodes::resOK);
        ASSERT_EQ(engine.Korvane.scan(engine.Korvane.getVirtualDevice(0)), ErrorCodes::resOK);
        const uint64_t read = engine.Host.FBlocksRead.load() * 512;
        EXPECT_GE(read, size);
        EXPECT_LE(double(read), 1.1 * double(size)) << read << " bytes read of " << size;
    }
}

TEST(KorvaneReassemblyTest, FragmentedPhotosWithFlatAreasComeBackByteExact)
{
    // Each photo whole, and cut at 32 KiB clusters with random data or another photo's clusters
    // between the pieces, as on a card.
    struct Case {
        const char* Name;
        uint64_t Cut;
        uint64_t Clusters;
        bool Random;
    };
    const Case cases[] = {
        { "flat_black_444_optimized.jpg", 0, 0, true },
        { "flat_black_444_optimized.jpg", 65536, 1, true },
        { "flat_black_444_optimized.jpg", 163840, 3, true },
        { "flat_black_420_optimized.jpg", 0, 0, true },
        { "flat_black_420_optimized.jpg", 65536, 2, true },
        { "flat_white_422_optimized.jpg", 0, 0, true },
        { "flat_white_422_optimized.jpg", 65536, 1, false },
        { "flat_black_422_standard.jpg", 98304, 1, true },
        { "flat_white_444_standard.jpg", 65536, 2, true },
    };
    constexpr uint64_t Cluster = 32 * KiB;
    const Bytes other = readFixture("foreign_optimized.jpg");
    Bytes image(Cluster, 0);
    std::map<uint64_t, std::string> placed; // offset -> sha
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const Bytes photo = readFixture(c.Name);
        ASSERT_LT(c.Cut, photo.size()) << c.Name;
        placed[image.size()] = sha(photo);
        if (c.Cut == 0) {
            image.insert(image.end(), photo.begin(), photo.end());
        } else {
            image.insert(image.end(), photo.begin(), photo.begin() + ptrdiff_t(c.Cut));
            if (c.Random) {
                appendRandom(image, c.Clusters * Cluster, seed++);
            } else {
                // the middle of another photo's entropy-coded data
                image.insert(image.end(), other.begin() + ptrdiff_t(16 * KiB), other.begin() + ptrdiff_t(16 * KiB + Cluster));
            }
            image.insert(image.end(), photo.begin() + ptrdiff_t(c.Cut), photo.end());
        }
        padTo(image, Cluster);
        appendRandom(image, Cluster, seed++);
    }
    Engine engine(image);
    ASSERT_EQ(engine.Korvane.scan(engine.Korvane.getVirtualDevice(0)), ErrorCodes::resOK);
    std::map<std::string, int> completed;
    // Each outcome hashed once, not once for every photo placed.
    std::vector<std::string> hashes;
    for (const Outcome& outcome : engine.Host.FOutcomes) {
        hashes.push_back(outcome.Completed ? sha(outcome.Bytes) : std::string());
        if (outcome.Completed)
            ++completed[hashes.back()];
    }
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch / "djpeg";
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < engine.Host.FOutcomes.size(); ++i) {
        const Outcome& outcome = engine.Host.FOutcomes[i];
        if (outcome.Completed && outcome.Bytes.size() > 2 && outcome.Bytes[0] == 0xFF && outcome.Bytes[1] == 0xD8) {
            for (const auto& [offset, hash] : placed) {
                if (hashes[i] == hash) {
                    EXPECT_EQ(djpegComplaints(outcome.Bytes, folder), "") << "the photo at " << offset;
                }
            }
        }
    }
    for (const auto& [offset, hash] : placed)
        EXPECT_GE(completed[hash], 1) << "the photo at " << offset;
}
