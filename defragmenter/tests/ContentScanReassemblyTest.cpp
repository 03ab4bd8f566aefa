// Whole content scans with the reassembly library installed, over images of real photos (cjpeg,
// ImageMagick, exiftool) and videos (ffmpeg) placed at 4 KiB-aligned offsets and cut at the
// cluster sizes of memory cards, with zeros, random data or other whole files between the pieces:
// every fragmented file comes back byte-identical with its type, every whole file as without
// reassembly.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentType.h"
#include "contentrecognition/src/DefragManagerInterface.h"
#include "contentrecognition/src/ReassemblyOptions.h"
#include "contentrecognition/tests/PlainView.h"
#include "contentrecognition/tests/Sha256.h"
#include "defragmenter/src/Defragmenter/DefragReassembly.h"
#include "defragmenter/tests/JpegTesting.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace ContentRecognition;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t KiB = 1024;

const std::string OwnData = TEST_DATA_DIR;
const std::string ScanData = std::string(TEST_DATA_DIR) + "/../../../contentrecognition/tests/data";

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha(const Bytes& bytes) { return TestHash::sha256(bytes.data(), bytes.size()); }

using TestViews::PlainView;

struct Record {
    std::vector<Utils::Extent> Extents;
    FileInf::EFileType Type = FileInf::ftNone;
    bool Assembled = false;

    bool operator==(const Record&) const = default;
};

/// Every record of a scan with all content types, in the order the scan delivered them; with
/// threads, photos are assembled ahead of the scan on that many threads.
std::vector<std::pair<uint64_t, Record>> scanInOrder(const Bytes& image, bool reassemble, uint32_t threads = 0)
{
    PlainView view(image);
    ContentAnalyzer analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentType(i)->setEnabled(true);
    EXPECT_EQ(analyzer.setDefragmentation(reassemble), ErrorCodes::resOK);
    ReassemblyOptions options;
    options.FThreads = threads;
    // Each thread reads a copy of its own.
    options.FNewView = [&image] { return std::make_unique<PlainView>(image); };
    EXPECT_EQ(analyzer.setReassemblyOptions(options), ErrorCodes::resOK);
    std::vector<std::pair<uint64_t, Record>> records;
    EXPECT_EQ(analyzer.begin(view, view.blockCount(), 0, 1), ErrorCodes::resOK);
    RecognizedFile file;
    while (!analyzer.isFinished()) {
        const ErrorCodes::EResult result = analyzer.scanStep();
        EXPECT_EQ(result, ErrorCodes::resOK);
        if (result != ErrorCodes::resOK)
            break;
        while (analyzer.popResult(file)) {
            Record record { { file.FLayout.begin(), file.FLayout.end() }, file.FFileType, !file.FContentType };
            records.emplace_back(file.FLayout.beginPos(), record);
        }
    }
    EXPECT_EQ(analyzer.end(), ErrorCodes::resOK);
    return records;
}

/// Every record of a scan with all content types, by the position of its first byte.
std::map<uint64_t, Record> scan(const Bytes& image, bool reassemble)
{
    std::map<uint64_t, Record> records;
    for (const auto& [begin, record] : scanInOrder(image, reassemble))
        EXPECT_TRUE(records.emplace(begin, record).second) << "two records at " << begin;
    return records;
}

Bytes carve(const Bytes& image, const Record& record)
{
    Bytes carved;
    for (const Utils::Extent& extent : record.Extents)
        carved.insert(carved.end(), image.begin() + ptrdiff_t(extent.begin()), image.begin() + ptrdiff_t(extent.end()));
    return carved;
}

struct Fixture {
    std::string Name;
    Bytes Bytes_;
    /// Where a cut may fall: the entropy-coded data of a photo, the media data of a video.
    uint64_t CutsFrom = 0;
    uint64_t CutsTo = 0;
};

/// The first scan's data of a photo, by a plain marker walk of the test's own.
void photoCuts(Fixture& fixture)
{
    const Bytes& jpeg = fixture.Bytes_;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t code = jpeg[at + 1];
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        at += 2 + length;
        if (code == 0xDA)
            break;
    }
    fixture.CutsFrom = at + 1024;
    fixture.CutsTo = jpeg.size() >= 2 + 256 ? jpeg.size() - 2 - 256 : 0;
}

/// The payload of the top-level "mdat" atom of a video.
void videoCuts(Fixture& fixture)
{
    const Bytes& movie = fixture.Bytes_;
    for (uint64_t at = 0; at + 8 <= movie.size();) {
        const uint64_t size = uint64_t(movie[at]) << 24 | uint64_t(movie[at + 1]) << 16 | uint64_t(movie[at + 2]) << 8
            | movie[at + 3];
        if (size < 8)
            break;
        if (std::string(movie.begin() + ptrdiff_t(at + 4), movie.begin() + ptrdiff_t(at + 8)) == "mdat") {
            fixture.CutsFrom = at + 8 + 1024;
            fixture.CutsTo = std::min<uint64_t>(at + size, movie.size()) - 1024;
        }
        at += size;
    }
}

const std::vector<std::string> Photos
    = { "baseline_420.jpg", "baseline_444.jpg", "restart_420.jpg", "imagemagick.jpg", "exif_thumbnail.jpg" };
const std::vector<std::string> Videos = { "qt_h264_aac_faststart.mp4", "qt_h264_aac_moovlast.mp4",
    "qt_h264_aac.3gp", "qt_h264_aud.mp4", "qt_mjpeg.mov", "qt_timecode_first.mov" };
/// Whole files of the content scan's own tests.
const std::vector<std::string> WholeFiles = { "jfif_cjpeg_160x120.jpg", "jfif_im_gradient_200x150.jpg",
    "exif_thumbnail_160x120.jpg", "generic_im_cmyk_96x64.jpg", "tiff_tiled_64x48.tif", "jfif_progressive_128x96.jpg" };

enum EGap { gkZeros, gkRandom, gkWholeFile };
const char* const GapNames[] = { "zeros", "random data", "a whole file" };

struct Placed {
    std::string What;
    std::string Name;
    uint64_t Begin = 0;
    std::string Sha;
    bool Fragmented = false;
};

/// Builds the image: files placed at 4 KiB-aligned offsets, cut at multiples of the cluster
/// size counted from their start, with whole clusters between the pieces.
class Builder {
public:
    explicit Builder(uint64_t cluster)
        : FCluster(cluster)
    {
        FBytes.resize(4 * KiB, 0); // the first file does not start the image
    }

    /// The file whole at the next cluster.
    void whole(const std::string& what, const std::string& name, const Bytes& bytes)
    {
        startCluster();
        FPlaced.push_back({ what, name, FBytes.size(), sha(bytes), false });
        append(bytes);
    }

    /// The file cut at the given offsets (multiples of the cluster), each cut followed by a gap.
    void cut(const std::string& what, const std::string& name, const Bytes& bytes, const std::vector<uint64_t>& cuts,
        EGap gap, uint64_t clusters = 1)
    {
        startCluster();
        FPlaced.push_back({ what, name, FBytes.size(), sha(bytes), true });
        uint64_t from = 0;
        for (uint64_t at : cuts) {
            append(Bytes(bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(at)));
            placeGap(gap, what + " gap", clusters);
            from = at;
        }
        append(Bytes(bytes.begin() + ptrdiff_t(from), bytes.end()));
    }

    /// Two files cluster by cluster, one after the other.
    void interleave(const std::string& what, const std::vector<std::pair<std::string, const Bytes*>>& files)
    {
        startCluster();
        uint64_t clusters = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            FPlaced.push_back({ what, files[i].first, FBytes.size() + i * FCluster, sha(*files[i].second), true });
            clusters = std::max<uint64_t>(clusters, (files[i].second->size() + FCluster - 1) / FCluster);
        }
        for (uint64_t c = 0; c < clusters; ++c) {
            for (const auto& [name, bytes] : files) {
                const uint64_t from = std::min<uint64_t>(c * FCluster, bytes->size());
                const uint64_t to = std::min<uint64_t>(from + FCluster, bytes->size());
                Bytes piece(bytes->begin() + ptrdiff_t(from), bytes->begin() + ptrdiff_t(to));
                piece.resize(FCluster, 0);
                append(piece);
            }
        }
    }

    void placeGap(EGap gap, const std::string& what, uint64_t clusters = 1)
    {
        startCluster();
        if (gap == gkZeros)
            append(Bytes(FCluster * clusters, 0));
        else if (gap == gkRandom)
            append(random(FCluster * clusters, uint32_t(FBytes.size())));
        else {
            const std::string& name = WholeFiles[FNextWhole++ % WholeFiles.size()];
            const Bytes bytes = readFile(ScanData + "/" + name);
            FPlaced.push_back({ what, name, FBytes.size(), sha(bytes), false });
            append(bytes);
        }
        startCluster();
    }

    const Bytes& finish()
    {
        startCluster();
        append(random(FCluster, 99));
        return FBytes;
    }
    const std::vector<Placed>& placed() const { return FPlaced; }

private:
    /// Random bytes, no block of which starts like a header.
    static Bytes random(uint64_t length, uint32_t seed)
    {
        std::mt19937 generator(seed);
        Bytes bytes(length);
        for (uint8_t& byte : bytes)
            byte = uint8_t(generator());
        for (uint64_t at = 0; at < length; at += 512)
            bytes[at] = 'Z';
        return bytes;
    }
    void append(const Bytes& bytes) { FBytes.insert(FBytes.end(), bytes.begin(), bytes.end()); }
    /// Zeros up to the next cluster, counted from 4 KiB on.
    void startCluster()
    {
        const uint64_t used = (FBytes.size() - 4 * KiB) % FCluster;
        if (used != 0)
            FBytes.resize(FBytes.size() + FCluster - used, 0);
    }

    uint64_t FCluster;
    Bytes FBytes;
    std::vector<Placed> FPlaced;
    size_t FNextWhole = 0;
};

/// Cuts at multiples of the cluster inside the fixture's cut range, at most `count`.
std::vector<uint64_t> cutsOf(const Fixture& fixture, uint64_t cluster, size_t count)
{
    std::vector<uint64_t> cuts;
    for (uint64_t at = cluster; at < fixture.CutsTo && cuts.size() < count; at += cluster) {
        if (at >= fixture.CutsFrom)
            cuts.push_back(at);
    }
    return cuts;
}

class ReassemblyLibrary : public ::testing::Test {
protected:
    void SetUp() override { DefragReassembly::registerReassembly(); }
    void TearDown() override { DefragReassembly::unregisterReassembly(); }
};

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    for (const std::string& name : Photos) {
        Fixture fixture { name, readFile(OwnData + "/" + name) };
        photoCuts(fixture);
        all.push_back(fixture);
    }
    for (const std::string& name : Videos) {
        Fixture fixture { name, readFile(OwnData + "/" + name) };
        videoCuts(fixture);
        all.push_back(fixture);
    }
    return all;
}

/// The type a scan without reassembly gives each fixture when it lies whole on the grid.
std::map<std::string, FileInf::EFileType> plainTypes(const std::vector<Fixture>& all)
{
    Builder builder(16 * KiB);
    for (const Fixture& fixture : all)
        builder.whole("reference", fixture.Name, fixture.Bytes_);
    const Bytes& image = builder.finish();
    const std::map<uint64_t, Record> records = scan(image, false);
    std::map<std::string, FileInf::EFileType> types;
    for (const Placed& placed : builder.placed()) {
        const auto record = records.find(placed.Begin);
        EXPECT_NE(record, records.end()) << placed.Name;
        if (record == records.end())
            continue;
        EXPECT_EQ(sha(carve(image, record->second)), placed.Sha) << placed.Name << " without reassembly";
        types[placed.Name] = record->second.Type;
    }
    return types;
}

} // namespace

TEST_F(ReassemblyLibrary, FragmentedPhotosAndVideosComeBackWhole)
{
    LogTest::LogCapture capture; // the trials' lines stay out of the test output
    const std::vector<Fixture> all = fixtures();
    std::map<std::string, FileInf::EFileType> types;
    {
        DefragReassembly::unregisterReassembly();
        types = plainTypes(all);
        DefragReassembly::registerReassembly();
    }

    std::vector<std::string> missed;
    for (uint64_t cluster : { 16 * KiB, 32 * KiB, 64 * KiB }) {
        SCOPED_TRACE("clusters of " + std::to_string(cluster / KiB) + " KiB");
        Builder builder(cluster);
        size_t fragmented = 0;
        int gap = 0;
        for (const Fixture& fixture : all) {
            const std::vector<uint64_t> two = cutsOf(fixture, cluster, 1);
            if (two.empty()) {
                builder.whole("whole", fixture.Name, fixture.Bytes_);
                continue;
            }
            const EGap kind = EGap(gap++ % 3);
            builder.cut(fixture.Name + " in two pieces with " + GapNames[kind], fixture.Name, fixture.Bytes_, two, kind);
            ++fragmented;
            const std::vector<uint64_t> three = cutsOf(fixture, cluster, 2);
            if (three.size() == 2) {
                const EGap other = EGap(gap++ % 3);
                builder.cut(fixture.Name + " in three pieces with " + GapNames[other], fixture.Name, fixture.Bytes_,
                    three, other);
                ++fragmented;
            }
        }
        // Two photos cluster by cluster.
        const Bytes& first = all[0].Bytes_;
        const Bytes& second = all[3].Bytes_;
        builder.interleave("two photos interleaved", { { all[0].Name, &first }, { all[3].Name, &second } });
        EXPECT_GE(fragmented, cluster == 64 * KiB ? 3u : 8u);

        const Bytes& image = builder.finish();
        const std::map<uint64_t, Record> records = scan(image, true);
        const std::map<uint64_t, Record> plain = scan(image, false);
        // Threads that assemble photos ahead of the scan change neither the records nor their order.
        EXPECT_EQ(scanInOrder(image, true, 3), scanInOrder(image, true));
        for (const Placed& placed : builder.placed()) {
            SCOPED_TRACE(placed.What + " (" + placed.Name + " at " + std::to_string(placed.Begin) + ")");
            const auto record = records.find(placed.Begin);
            EXPECT_NE(record, records.end());
            if (record == records.end())
                continue;
            if (placed.Fragmented && record->second.Assembled != true) {
                // Not reassembled: the scan's own carve stands in, so nothing is lost.
                missed.push_back(std::to_string(cluster / KiB) + " KiB: " + placed.What);
                EXPECT_EQ(record->second.Extents, plain.at(placed.Begin).Extents);
                continue;
            }
            EXPECT_EQ(sha(carve(image, record->second)), placed.Sha);
            const auto type = types.find(placed.Name);
            if (type != types.end()) {
                EXPECT_EQ(record->second.Type, type->second);
            }
            if (!placed.Fragmented) {
                const auto without = plain.find(placed.Begin);
                ASSERT_NE(without, plain.end());
                EXPECT_EQ(record->second.Extents, without->second.Extents);
                EXPECT_EQ(record->second.Type, without->second.Type);
            }
        }
    }
    // The photo with restart markers whose pieces have another whole photo and zeros between
    // them comes back too: of the gap sizes that parse, the one that continues its picture.
    EXPECT_EQ(missed, std::vector<std::string> {});
}

TEST_F(ReassemblyLibrary, OffTheGridPhotosAreCarvedAsWithoutReassembly)
{
    // Photos at 512-byte offsets off the 4 KiB grid (a FAT volume with small clusters, a
    // partition at sector 63): the scan carves them itself.
    LogTest::LogCapture capture;
    Bytes image(4 * KiB, 0);
    std::vector<std::pair<uint64_t, std::string>> placed;
    const std::string trailer = "cbipcbbl";
    uint64_t exifAt = 0;
    uint64_t trailerEnd = 0;
    for (const std::string& name : WholeFiles) {
        const Bytes bytes = readFile(ScanData + "/" + name);
        image.resize((image.size() + 511) / 512 * 512, 0);
        if (image.size() % (4 * KiB) == 0)
            image.resize(image.size() + 512 * 3, 0);
        placed.emplace_back(image.size(), sha(bytes));
        image.insert(image.end(), bytes.begin(), bytes.end());
        if (name.rfind("exif_", 0) == 0 && trailerEnd == 0) {
            // A camera's trailer: the scan's own search finds it as without reassembly, not
            // the manager's database, which knows only its headers.
            image.resize(image.size() + 100, 0);
            image.insert(image.end(), trailer.begin(), trailer.end());
            trailerEnd = image.size();
            exifAt = placed.back().first;
        }
    }
    ASSERT_NE(trailerEnd, 0u);
    image.resize(image.size() + 64 * KiB, 0);
    const std::map<uint64_t, Record> records = scan(image, true);
    for (const std::string& message : capture.messages())
        EXPECT_EQ(message.find("unregistered"), std::string::npos) << message;
    const std::map<uint64_t, Record> plain = scan(image, false);
    for (const auto& [begin, hash] : placed) {
        SCOPED_TRACE(begin);
        const auto record = records.find(begin);
        ASSERT_NE(record, records.end());
        EXPECT_FALSE(record->second.Assembled);
        if (begin == exifAt)
            EXPECT_EQ(record->second.Extents.back().end(), trailerEnd);
        else
            EXPECT_EQ(sha(carve(image, record->second)), hash);
        ASSERT_NE(plain.find(begin), plain.end());
        EXPECT_EQ(record->second.Extents, plain.at(begin).Extents);
        EXPECT_EQ(record->second.Type, plain.at(begin).Type);
    }
}

TEST_F(ReassemblyLibrary, WholeFilesOnTheGridComeBackAsWithoutReassembly)
{
    // Every photo of the content scan's tests, progressive and CMYK ones included, each at a
    // 4 KiB-aligned offset where the reassembly looks for headers.
    LogTest::LogCapture capture;
    Bytes image(4 * KiB, 0);
    std::vector<std::tuple<uint64_t, std::string, std::string>> placed;
    std::ifstream table(ScanData + "/photo_samples.txt");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string name = line.substr(0, line.find('\t'));
        const Bytes bytes = readFile(ScanData + "/" + name);
        image.resize((image.size() + 4 * KiB - 1) / (4 * KiB) * (4 * KiB), 0);
        placed.emplace_back(image.size(), name, sha(bytes));
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    ASSERT_GE(placed.size(), 8u);
    image.resize(image.size() + 64 * KiB, 0);
    const std::map<uint64_t, Record> records = scan(image, true);
    const std::map<uint64_t, Record> plain = scan(image, false);
    for (const auto& [begin, name, hash] : placed) {
        SCOPED_TRACE(name);
        const auto record = records.find(begin);
        EXPECT_NE(record, records.end());

        if (record == records.end())
            continue;
        EXPECT_EQ(sha(carve(image, record->second)), hash);
        ASSERT_NE(plain.find(begin), plain.end());
        EXPECT_EQ(record->second.Extents, plain.at(begin).Extents);
        EXPECT_EQ(record->second.Type, plain.at(begin).Type);
    }
}

TEST_F(ReassemblyLibrary, FlatAreasAreThePhotosOwnData)
{
    // Photos with a black or white upper part (make_flat_photos.py): with optimized tables the
    // flat area is coded as whole 16 KiB blocks of zero bytes, which belong to the photo. Each
    // photo whole and cut in two or three pieces before, in and after its flat area, with zeros,
    // random data or a whole file between the pieces.
    LogTest::LogCapture capture;
    const std::vector<std::string> flat = { "flat_black_444_optimized.jpg", "flat_black_420_optimized.jpg",
        "flat_black_422_standard.jpg", "flat_white_422_optimized.jpg", "flat_white_444_standard.jpg" };
    constexpr uint64_t Cluster = 32 * KiB;
    Builder builder(Cluster);
    size_t fragmented = 0;
    int gap = 0;
    for (const std::string& name : flat) {
        Fixture fixture { name, readFile(OwnData + "/" + name) };
        photoCuts(fixture);
        builder.whole(name + " whole", name, fixture.Bytes_);
        std::vector<uint64_t> cuts;
        for (uint64_t at = Cluster; at < fixture.CutsTo; at += Cluster)
            if (at >= fixture.CutsFrom)
                cuts.push_back(at);
        ASSERT_GE(cuts.size(), 2u) << name;
        for (size_t c = 0; c < cuts.size(); ++c) {
            const EGap kind = EGap(gap % 3);
            const uint64_t clusters = 1 + uint64_t(gap++ % 4 == 3 ? 2 : 0);
            builder.cut(name + " cut at " + std::to_string(cuts[c]) + " with " + std::to_string(clusters) + " clusters of "
                    + GapNames[kind],
                name, fixture.Bytes_, { cuts[c] }, kind, clusters);
            ++fragmented;
        }
        const EGap kind = EGap(gap++ % 3);
        builder.cut(name + " in three pieces with " + GapNames[kind], name, fixture.Bytes_,
            { cuts.front(), cuts.back() }, kind);
        ++fragmented;
    }
    EXPECT_GE(fragmented, 20u);
    const Bytes& image = builder.finish();
    const std::map<uint64_t, Record> records = scan(image, true);
    std::vector<std::string> missed;
    for (const Placed& placed : builder.placed()) {
        SCOPED_TRACE(placed.What + " at " + std::to_string(placed.Begin));
        const auto record = records.find(placed.Begin);
        ASSERT_NE(record, records.end());
        const Bytes carved = carve(image, record->second);
        if (placed.Name.rfind("flat_", 0) != 0) {
            EXPECT_EQ(sha(carved), placed.Sha);
            continue;
        }
        if (sha(carved) != placed.Sha) {
            missed.push_back(placed.What);
            continue;
        }
        EXPECT_TRUE(record->second.Assembled);
        if (JpegTest::haveDjpeg()) {
            EXPECT_EQ(JpegTest::djpegComplaints(carved), "");
        }
    }
    // Every whole photo comes back. Of the gap sizes after which 200 MCUs decode, the one whose
    // row after the join continues the DC levels of the row above is taken; zeros decode as data
    // with most tables and the codes after them fall into step again, so where zeros or another
    // file (with its slack of zeros) stand between the pieces, or the cut lies in the flat area
    // (where every row continues the one above), a wrong gap may still pass.
    const std::vector<std::string> known = {
        "flat_black_444_optimized.jpg cut at 32768 with 1 clusters of zeros",
        "flat_black_444_optimized.jpg cut at 98304 with 1 clusters of a whole file",
        "flat_black_444_optimized.jpg cut at 131072 with 3 clusters of zeros",
        "flat_black_444_optimized.jpg in three pieces with zeros",
        "flat_black_420_optimized.jpg in three pieces with zeros",
        "flat_white_422_optimized.jpg cut at 98304 with 1 clusters of zeros",
        "flat_white_422_optimized.jpg in three pieces with random data",
        "flat_white_444_standard.jpg cut at 32768 with 1 clusters of a whole file",
        "flat_white_444_standard.jpg in three pieces with a whole file",
    };
    std::sort(missed.begin(), missed.end());
    std::vector<std::string> expected = known;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(missed, expected);
}
