// The JPEG reassembly analyzer over images built from photos of real encoders cut at 16 KiB
// boundaries with foreign blocks between: the reassembled file must be byte-identical to the
// photo and decode cleanly with djpeg.
#include "contentrecognition/tests/Sha256.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOS.h"
#include "defragmenter/tests/JpegTesting.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace JpegTest;
using ContentRecognition::arExact;
using ContentRecognition::arFailed;

namespace {

constexpr uint64_t Block = 16384;

std::string sha(const Bytes& bytes) { return TestHash::sha256(bytes.data(), bytes.size()); }

enum EForeign { fkZeros, fkRandom, fkOtherJpeg, fkOtherType };
const char* const ForeignNames[] = { "zeros", "random", "other JPEG", "PNG" };

Bytes foreign(EForeign kind, uint64_t blocks, uint32_t seed)
{
    const uint64_t length = blocks * Block;
    switch (kind) {
    case fkZeros:
        return Bytes(length, 0);
    case fkRandom:
        return randomBytes(length, seed);
    case fkOtherJpeg:
    case fkOtherType: {
        // another file's bytes from its second block on (entropy-coded data of another photo, the
        // compressed data of a PNG), repeated as far as needed
        const Bytes source = readFixture(kind == fkOtherJpeg ? "foreign_optimized.jpg" : "other_type.png");
        const uint64_t from = kind == fkOtherJpeg ? Block : 0;
        Bytes out;
        while (out.size() < length)
            out.insert(out.end(), source.begin() + long(from), source.end());
        out.resize(length);
        return out;
    }
    }
    return {};
}

/// The photo cut at the breaks (multiples of the block size), each break followed by the given
/// number of foreign blocks; random bytes after the photo's end.
Bytes splitImage(const Bytes& jpeg, const std::vector<uint64_t>& breaks, const std::vector<uint64_t>& blocks, EForeign kind)
{
    Bytes image;
    uint64_t from = 0;
    for (size_t i = 0; i < breaks.size(); ++i) {
        image.insert(image.end(), jpeg.begin() + long(from), jpeg.begin() + long(breaks[i]));
        const Bytes gap = foreign(kind, blocks[i], uint32_t(1000 + i));
        image.insert(image.end(), gap.begin(), gap.end());
        from = breaks[i];
    }
    image.insert(image.end(), jpeg.begin() + long(from), jpeg.end());
    const Bytes tail = randomBytes(Block + (Block - image.size() % Block), 77);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

/// Block boundaries inside the first scan's data, with some data on both sides.
std::vector<uint64_t> scanBreaks(const Bytes& jpeg)
{
    const ScanBounds bounds = scanBounds(jpeg);
    std::vector<uint64_t> breaks;
    for (uint64_t at = Block; at < jpeg.size(); at += Block)
        if (at >= bounds.FDataBegin + 1024 && at + 256 <= bounds.FEoi)
            breaks.push_back(at);
    return breaks;
}

struct Photo {
    const char* FName;
    FileInf::EFileType FType;
};

const Photo Photos[] = {
    { "baseline_420.jpg", FileInf::ftJFIFJPEG },
    { "baseline_444.jpg", FileInf::ftJFIFJPEG },
    { "restart_420.jpg", FileInf::ftJFIFJPEG },
    { "imagemagick.jpg", FileInf::ftJFIFJPEG },
    { "exif_thumbnail.jpg", FileInf::ftExifJPEG },
};

void expectReassembled(const Bytes& jpeg, const Bytes& image, size_t gaps, const std::string& what)
{
    MemoryImage memory(image);
    const Assembly run = assemble(memory, 0);
    ASSERT_EQ(run.FResult, arExact) << what;
    EXPECT_EQ(run.FGaps, gaps) << what;
    EXPECT_EQ(sha(run.FFile), sha(jpeg)) << what;
    if (haveDjpeg()) {
        EXPECT_EQ(djpegComplaints(run.FFile), "") << what;
    }
}

} // namespace

TEST(JpegAssembly, ContiguousPhotosAreExactWithoutGaps)
{
    LogTest::LogCapture capture;
    for (const Photo& photo : Photos) {
        const Bytes jpeg = readFixture(photo.FName);
        Bytes image = jpeg;
        const Bytes tail = randomBytes(Block, 5);
        image.insert(image.end(), tail.begin(), tail.end());
        MemoryImage memory(image);
        const Assembly run = assemble(memory, 0);
        ASSERT_EQ(run.FResult, arExact) << photo.FName;
        EXPECT_EQ(run.FGaps, 0u) << photo.FName;
        EXPECT_EQ(run.FExtents.size(), 1u) << photo.FName;
        EXPECT_EQ(sha(run.FFile), sha(jpeg)) << photo.FName;
        EXPECT_EQ(run.FType, photo.FType) << photo.FName;
    }
    bool begin = false;
    bool end = false;
    for (const std::string& message : capture.messages()) {
        begin = begin || message.rfind("Assembly begin: ", 0) == 0;
        end = end || message.rfind("Assembly end, unfragmented success: ", 0) == 0;
    }
    EXPECT_TRUE(begin);
    EXPECT_TRUE(end);
}

TEST(JpegAssembly, TwoPiecesWithForeignBlocksBetween)
{
    LogTest::LogCapture capture; // keeps the failing trials' lines out of the test output
    for (const Photo& photo : Photos) {
        const Bytes jpeg = readFixture(photo.FName);
        const std::vector<uint64_t> breaks = scanBreaks(jpeg);
        ASSERT_FALSE(breaks.empty()) << photo.FName;
        for (EForeign kind : { fkZeros, fkRandom, fkOtherJpeg, fkOtherType }) {
            for (uint64_t at : breaks) {
                for (uint64_t blocks : { 1, 3 }) {
                    const std::string what = std::string(photo.FName) + " cut at " + std::to_string(at) + ", "
                        + std::to_string(blocks) + " blocks of " + ForeignNames[kind];
                    expectReassembled(jpeg, splitImage(jpeg, { at }, { blocks }, kind), 1, what);
                }
            }
        }
    }
}

TEST(JpegAssembly, ThreePiecesWithForeignBlocksBetween)
{
    LogTest::LogCapture capture;
    size_t cases = 0;
    for (const Photo& photo : Photos) {
        const Bytes jpeg = readFixture(photo.FName);
        const std::vector<uint64_t> breaks = scanBreaks(jpeg);
        if (breaks.size() < 2)
            continue;
        for (EForeign kind : { fkZeros, fkRandom, fkOtherJpeg, fkOtherType }) {
            const std::string what = std::string(photo.FName) + " in three pieces with " + ForeignNames[kind];
            expectReassembled(jpeg, splitImage(jpeg, { breaks[0], breaks[1] }, { 2, 1 }, kind), 2, what);
            ++cases;
        }
    }
    EXPECT_GE(cases, 8u);
}

namespace {

Bytes withTail(Bytes image, uint32_t seed = 5)
{
    const Bytes tail = randomBytes(Block + (Block - image.size() % Block), seed);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

bool hasMessage(const std::vector<std::string>& messages, const std::string& begin)
{
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(begin, 0) == 0; });
}

/// The photo with `count` fill bytes inserted before the marker at `offset`.
Bytes withFill(const Bytes& jpeg, size_t offset, size_t count)
{
    Bytes out(jpeg.begin(), jpeg.begin() + long(offset));
    out.insert(out.end(), count, 0xFF);
    out.insert(out.end(), jpeg.begin() + long(offset), jpeg.end());
    return out;
}

} // namespace

namespace {

/// A photo whose entropy-coded data the host's tables parse as well: another photo of the same
/// encoder with the same sampling, its scan data from the second block on.
Bytes sameTableData(const Bytes& other, uint64_t blocks)
{
    Bytes out;
    while (out.size() < blocks * Block)
        out.insert(out.end(), other.begin() + long(Block), other.begin() + long(scanBounds(other).FEoi));
    out.resize(blocks * Block);
    return out;
}

} // namespace

TEST(JpegAssembly, GapWithAnotherPhotoOfTheSameTablesTakesThePhotosOwnContinuation)
{
    // The walk fails in a block of random data after the cut; every gap size that resumes inside
    // the other photo's data after it parses too (the first that parses is always one of them),
    // and only the one that resumes in the host's own data continues its picture.
    struct Case {
        const char* FHost;
        const char* FOther;
    };
    const Case cases[] = {
        { "photo_420_standard.jpg", "photo_420_standard_2.jpg" },
        { "photo_420_standard_2.jpg", "photo_420_standard.jpg" },
        { "photo_422_standard.jpg", "flat_black_422_standard.jpg" },
        { "photo_444_standard.jpg", "flat_white_444_standard.jpg" },
    };
    LogTest::LogCapture capture;
    for (const Case& c : cases) {
        const Bytes jpeg = readFixture(c.FHost);
        const Bytes other = readFixture(c.FOther);
        const std::vector<uint64_t> breaks = scanBreaks(jpeg);
        ASSERT_GE(breaks.size(), 4u) << c.FHost;
        for (uint64_t at : { breaks[1], breaks[breaks.size() / 2], breaks.back() }) {
            for (uint64_t blocks : { 2, 5 }) {
                Bytes image(jpeg.begin(), jpeg.begin() + long(at));
                const Bytes noise = randomBytes(Block, uint32_t(at));
                image.insert(image.end(), noise.begin(), noise.end());
                const Bytes gap = sameTableData(other, blocks);
                image.insert(image.end(), gap.begin(), gap.end());
                image.insert(image.end(), jpeg.begin() + long(at), jpeg.end());
                const std::string what = std::string(c.FHost) + " cut at " + std::to_string(at)
                    + ", a random block and " + std::to_string(blocks) + " blocks of " + c.FOther;
                expectReassembled(jpeg, withTail(image), 1, what);
            }
        }
    }
}

TEST(JpegAssembly, CutFollowedByAnotherPhotoOfTheSameTablesIsFoundWhereTheRowsJump)
{
    // The other photo's data follow the cut directly: the walk parses on through them and fails
    // only later. The row at the cut steps from the one above it as the photo's rows never do,
    // which places the gap there. Cuts the search still misses are listed.
    struct Case {
        const char* FHost;
        const char* FOther;
    };
    const Case cases[] = {
        { "photo_420_standard.jpg", "photo_420_standard_2.jpg" },
        { "photo_420_standard_2.jpg", "photo_420_standard.jpg" },
        { "photo_422_standard.jpg", "flat_black_422_standard.jpg" },
        { "photo_444_standard.jpg", "flat_white_444_standard.jpg" },
    };
    LogTest::LogCapture capture;
    std::vector<std::string> missed;
    size_t count = 0;
    for (const Case& c : cases) {
        const Bytes jpeg = readFixture(c.FHost);
        const Bytes other = readFixture(c.FOther);
        const std::vector<uint64_t> breaks = scanBreaks(jpeg);
        ASSERT_GE(breaks.size(), 4u) << c.FHost;
        for (uint64_t at : { breaks[2], breaks[breaks.size() / 2], breaks[breaks.size() - 2] }) {
            for (uint64_t blocks : { 2, 4 }) {
                Bytes image(jpeg.begin(), jpeg.begin() + long(at));
                const Bytes gap = sameTableData(other, blocks);
                image.insert(image.end(), gap.begin(), gap.end());
                image.insert(image.end(), jpeg.begin() + long(at), jpeg.end());
                const std::string what = std::string(c.FHost) + " cut at " + std::to_string(at) + ", "
                    + std::to_string(blocks) + " blocks of " + c.FOther;
                MemoryImage memory(withTail(image));
                const Assembly run = assemble(memory, 0);
                ++count;
                if (run.FResult != arExact || sha(run.FFile) != sha(jpeg)) {
                    missed.push_back(what);
                    continue;
                }
                EXPECT_EQ(run.FGaps, 1u) << what;
                if (haveDjpeg()) {
                    EXPECT_EQ(djpegComplaints(run.FFile), "") << what;
                }
            }
        }
    }
    EXPECT_EQ(count, 24u);
    // Where the other photo's data are a flat area (its codes change the levels little) or the
    // jump's row lies past the block after the cut, the walk's end is taken as it was and the
    // photo is carved; half the cuts come back.
    const std::vector<std::string> known = {
        "photo_420_standard.jpg cut at 65536, 2 blocks of photo_420_standard_2.jpg",
        "photo_420_standard.jpg cut at 65536, 4 blocks of photo_420_standard_2.jpg",
        "photo_422_standard.jpg cut at 49152, 2 blocks of flat_black_422_standard.jpg",
        "photo_422_standard.jpg cut at 49152, 4 blocks of flat_black_422_standard.jpg",
        "photo_422_standard.jpg cut at 147456, 2 blocks of flat_black_422_standard.jpg",
        "photo_422_standard.jpg cut at 147456, 4 blocks of flat_black_422_standard.jpg",
        "photo_444_standard.jpg cut at 49152, 2 blocks of flat_white_444_standard.jpg",
        "photo_444_standard.jpg cut at 49152, 4 blocks of flat_white_444_standard.jpg",
        "photo_444_standard.jpg cut at 65536, 2 blocks of flat_white_444_standard.jpg",
        "photo_444_standard.jpg cut at 65536, 4 blocks of flat_white_444_standard.jpg",
        "photo_444_standard.jpg cut at 98304, 2 blocks of flat_white_444_standard.jpg",
        "photo_444_standard.jpg cut at 98304, 4 blocks of flat_white_444_standard.jpg",
    };
    EXPECT_EQ(missed, known);
}

TEST(JpegAssembly, TwoPhotosInterleavedBlockWise)
{
    LogTest::LogCapture capture;
    const Bytes first = readFixture("baseline_420.jpg");
    const Bytes second = readFixture("imagemagick.jpg");
    Bytes image;
    const size_t blocks = std::max(first.size(), second.size()) / Block + 1;
    for (size_t b = 0; b < blocks; ++b) {
        for (const Bytes* photo : { &first, &second }) {
            Bytes piece(Block, 0);
            if (b * Block < photo->size())
                std::copy(photo->begin() + long(b * Block),
                    photo->begin() + long(std::min(photo->size(), (b + 1) * Block)), piece.begin());
            else
                piece = randomBytes(Block, uint32_t(b));
            image.insert(image.end(), piece.begin(), piece.end());
        }
    }
    MemoryImage memory(withTail(image));
    for (const auto& [photo, position] : { std::pair { &first, uint64_t(0) }, std::pair { &second, Block } }) {
        const Assembly run = assemble(memory, position);
        ASSERT_EQ(run.FResult, arExact) << position;
        EXPECT_EQ(run.FGaps, photo->size() / Block) << position;
        EXPECT_EQ(sha(run.FFile), sha(*photo)) << position;
        if (haveDjpeg()) {
            EXPECT_EQ(djpegComplaints(run.FFile), "") << position;
        }
    }
}

TEST(JpegAssembly, SecondHalfOverwrittenByAnotherPhotoFails)
{
    LogTest::LogCapture capture;
    const Bytes photo = readFixture("baseline_420.jpg");
    const Bytes other = readFixture("imagemagick.jpg");
    Bytes image(photo.begin(), photo.begin() + long(Block));
    image.insert(image.end(), other.begin(), other.end());
    MemoryImage memory(withTail(image));
    const Assembly run = assemble(memory, 0);
    EXPECT_EQ(run.FResult, arFailed);
    EXPECT_EQ(run.FSections, 0u);
    EXPECT_TRUE(run.FExtents.empty());
    const std::vector<std::string> messages = capture.messages();
    EXPECT_TRUE(hasMessage(messages, "Failing: Could not find gap. "));
    EXPECT_TRUE(hasMessage(messages, "Assembly end, failure: "));
    // the photo that overwrote it is whole
    const Assembly overwriting = assemble(memory, Block);
    ASSERT_EQ(overwriting.FResult, arExact);
    EXPECT_EQ(sha(overwriting.FFile), sha(other));
}

TEST(JpegAssembly, FailuresWithTheirLines)
{
    struct Case {
        const char* FWhat;
        Bytes FImage;
        std::vector<std::string> FLines; // message beginnings, in order
    };
    const Bytes exif = readFixture("exif_thumbnail.jpg");
    const Bytes baseline = readFixture("baseline_420.jpg");
    Bytes rst = { 0xFF, 0xD8, 0xFF, 0xD0 };
    rst.insert(rst.end(), baseline.begin() + 2, baseline.end());
    Bytes noEoi(baseline.begin(), baseline.end() - 2);
    const std::vector<Case> cases = {
        { "split inside the Exif block", splitImage(exif, { Block }, { 1 }, fkRandom),
            { "Assembly begin: ", "Failing: Expected EOI marker at end of file", "Assembly end, failure: " } },
        { "progressive", withTail(readFixture("progressive.jpg")),
            { "Assembly begin: ", "Failing: AC table not found in DHT. ", "Failing: Could not parse segment. ",
                "Assembly end, failure: " } },
        { "restart marker where a segment is expected", withTail(rst),
            { "Assembly begin: ", "Invalid marker RST0(0xD0)", "Assembly end, failure: " } },
        { "no EOI before random data", withTail(noEoi),
            { "Assembly begin: ", "Failing: Expected EOI marker at end of file", "Assembly end, failure: " } },
    };
    for (const Case& c : cases) {
        LogTest::LogCapture capture;
        MemoryImage memory(c.FImage);
        const Assembly run = assemble(memory, 0);
        EXPECT_EQ(run.FResult, arFailed) << c.FWhat;
        EXPECT_TRUE(run.FExtents.empty()) << c.FWhat;
        std::vector<std::string> found;
        for (const std::string& message : capture.messages())
            for (const std::string& line : c.FLines)
                if (message.rfind(line, 0) == 0)
                    found.push_back(line);
        EXPECT_EQ(found, c.FLines) << c.FWhat;
    }
}

TEST(JpegAssembly, FillBytesBeforeMarkersBelongToTheSegment)
{
    LogTest::LogCapture capture;
    Bytes jpeg = readFixture("baseline_420.jpg");
    const ScanBounds bounds = scanBounds(jpeg);
    // before the EOI, the first DQT, and after the SOI's own marker (before APP0)
    jpeg = withFill(jpeg, bounds.FEoi, 5);
    jpeg = withFill(jpeg, 20, 3);
    jpeg = withFill(jpeg, 2, 1);
    MemoryImage memory(withTail(jpeg));
    const Assembly run = assemble(memory, 0);
    ASSERT_EQ(run.FResult, arExact);
    EXPECT_EQ(sha(run.FFile), sha(jpeg));
    if (haveDjpeg()) {
        EXPECT_EQ(djpegComplaints(jpeg), "");
    }
    // and cut into two pieces
    const std::vector<uint64_t> breaks = scanBreaks(jpeg);
    ASSERT_FALSE(breaks.empty());
    MemoryImage split(splitImage(jpeg, { breaks.front() }, { 2 }, fkRandom));
    const Assembly pieces = assemble(split, 0);
    ASSERT_EQ(pieces.FResult, arExact);
    EXPECT_EQ(sha(pieces.FFile), sha(jpeg));
}

TEST(JpegAssembly, ImagesBackToBackJoinOnlyOffTheAlignment)
{
    LogTest::LogCapture capture;
    const Bytes first = readFixture("baseline_444.jpg");
    const Bytes second = readFixture("baseline_420.jpg");
    ASSERT_NE(first.size() % 4096, 0u);
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    MemoryImage memory(withTail(joined));
    const Assembly run = assemble(memory, 0);
    ASSERT_EQ(run.FResult, arExact);
    EXPECT_EQ(sha(run.FFile), sha(joined));

    // fill bytes before the first EOI bring the second SOI to a 4096-aligned offset: a header of
    // its own, not part of this file
    const Bytes aligned = withFill(first, first.size() - 2, 4096 - first.size() % 4096);
    ASSERT_EQ(aligned.size() % 4096, 0u);
    Bytes apart = aligned;
    apart.insert(apart.end(), second.begin(), second.end());
    MemoryImage memoryApart(withTail(apart));
    const Assembly alone = assemble(memoryApart, 0);
    ASSERT_EQ(alone.FResult, arExact);
    EXPECT_EQ(sha(alone.FFile), sha(aligned));
}

TEST(JpegAssembly, TypeComesFromTheData)
{
    LogTest::LogCapture capture;
    const Bytes jfif = readFixture("baseline_420.jpg");
    // without the APP0 segment (bytes 2 to 20): a generic JPEG
    Bytes generic(jfif.begin(), jfif.begin() + 2);
    generic.insert(generic.end(), jfif.begin() + 20, jfif.end());
    // an MPF segment after the JFIF one
    const Bytes mpfSegment = { 0xFF, 0xE2, 0x00, 0x08, 'M', 'P', 'F', 0x00, 0x00, 0x00 };
    Bytes mpo(jfif.begin(), jfif.begin() + 20);
    mpo.insert(mpo.end(), mpfSegment.begin(), mpfSegment.end());
    mpo.insert(mpo.end(), jfif.begin() + 20, jfif.end());
    const std::vector<std::pair<Bytes, FileInf::EFileType>> cases = {
        { jfif, FileInf::ftJFIFJPEG },
        { readFixture("exif_thumbnail.jpg"), FileInf::ftExifJPEG },
        { generic, FileInf::ftGenericJPEG },
        { mpo, FileInf::ftMPO },
    };
    for (const auto& [jpeg, type] : cases) {
        MemoryImage memory(withTail(jpeg));
        const Assembly run = assemble(memory, 0);
        ASSERT_EQ(run.FResult, arExact) << type;
        EXPECT_EQ(run.FType, type);
        EXPECT_EQ(sha(run.FFile), sha(jpeg));
    }
}

TEST(JpegAssembly, BogusFrameDimensionsDoNotSizeTheMcuTable)
{
    LogTest::LogCapture capture;
    Bytes jpeg = readFixture("baseline_420.jpg");
    // SOF0 at 158: FF C0, length, precision, then height and width
    ASSERT_EQ(jpeg[158 + 1], 0xC0);
    for (size_t at = 158 + 5; at < 158 + 9; ++at)
        jpeg[at] = 0xFF;
    MemoryImage memory(withTail(jpeg));
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(memory.view(), 0, MaxJpegSize);
    size_t capacity = 0;
    uint32_t mcuCount = 0;
    analyzer.setScanObserver([&](const ContentRecognition::Jpeg::SegmentSOS& scan, bool) {
        capacity = scan.mcuStarts().capacity();
        mcuCount = scan.mcuCount();
    });
    EXPECT_EQ(analyzer.assembleFile(), arFailed);
    EXPECT_EQ(mcuCount, 4096u * 4096u);
    // only as many starts as MCUs were walked: the photo's own 1200 and what followed
    EXPECT_LT(capacity, 100000u);
}

TEST(JpegAssembly, ScanStopsAtTheLargestFileSize)
{
    LogTest::LogCapture capture;
    MemoryImage memory(withTail(readFixture("baseline_420.jpg")));
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(memory.view(), 0, Block);
    EXPECT_EQ(analyzer.assembleFile(), arFailed);
    EXPECT_TRUE(hasMessage(capture.messages(), "Failing: Scan exceeds the largest file size. "));
}

namespace {

/// A view over bytes whose data request fails from a given offset on: by answering null, or by
/// running out of memory.
class FailingView : public Utils::DataView {
public:
    FailingView(const Bytes& bytes, uint64_t failFrom, bool outOfMemory)
        : FBytes(bytes)
        , FFailFrom(failFrom)
        , FOutOfMemory(outOfMemory)
    {
    }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t maxSpan() const override { return 1u << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        if (offset + length > FFailFrom) {
            if (FOutOfMemory)
                throw std::bad_alloc();
            return nullptr;
        }
        return FBytes.data() + offset;
    }

private:
    Bytes FBytes;
    uint64_t FFailFrom;
    bool FOutOfMemory;
};

} // namespace

TEST(JpegAssembly, EveryFailureEndsInTheFailedResult)
{
    const Bytes image = withTail(readFixture("baseline_420.jpg"));
    for (bool outOfMemory : { false, true }) {
        for (uint64_t failFrom : { uint64_t(100), uint64_t(20000) }) {
            LogTest::LogCapture capture;
            FailingView view(image, failFrom, outOfMemory);
            ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(view, 0, MaxJpegSize);
            EXPECT_EQ(analyzer.assembleFile(), arFailed) << outOfMemory << " " << failFrom;
            EXPECT_EQ(analyzer.layout().sectionCount(), 0u);
            EXPECT_TRUE(hasMessage(capture.messages(), "Exception during analysis")) << outOfMemory << " " << failFrom;
        }
    }
}

TEST(JpegAssembly, WithoutGapSearchTheFirstFailingMcuFails)
{
    // a largest file size below one defrag block leaves no gap size to try
    LogTest::LogCapture capture;
    Bytes jpeg = readFixture("baseline_420.jpg");
    const Bytes noise = randomBytes(64, 9);
    std::copy(noise.begin(), noise.end(), jpeg.begin() + 3000);
    MemoryImage memory(withTail(jpeg));
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(memory.view(), 0, Block - 1);
    EXPECT_EQ(analyzer.assembleFile(), arFailed);
    const std::vector<std::string> messages = capture.messages();
    EXPECT_TRUE(hasMessage(messages, "Failing: Could not parse MCU. X="));
    EXPECT_FALSE(hasMessage(messages, "Failing: Could not find gap. "));
}

namespace {

/// Bytes in memory, remembering the furthest byte any read reached.
class ReachView : public Utils::DataView {
public:
    explicit ReachView(Bytes bytes)
        : FBytes(std::move(bytes))
    {
        FBytes.resize((FBytes.size() + 511) / 512 * 512, 0);
    }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t maxSpan() const override { return 1u << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        FFurthest = std::max(FFurthest, offset + length);
        return FBytes.data() + offset;
    }
    uint64_t furthest() const { return FFurthest; }

private:
    Bytes FBytes;
    uint64_t FFurthest = 0;
};

struct ReachRun {
    ContentRecognition::EAssembleResult FResult = arFailed;
    uint64_t FFurthest = 0;
};

ReachRun assembleWithReach(const Bytes& image, uint64_t reach)
{
    ReachView view(image);
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(view, 0, MaxJpegSize);
    analyzer.setGapSearchReach(reach);
    return { analyzer.assembleFile(), view.furthest() };
}

} // namespace

TEST(JpegAssembly, GapSearchReadsNoFurtherThanItsReach)
{
    LogTest::LogCapture capture;
    const Bytes jpeg = readFixture("baseline_420.jpg");
    const uint64_t cut = scanBreaks(jpeg).front();
    // A photo whose rest was overwritten by 8 MiB of random data: no gap to find.
    Bytes broken(jpeg.begin(), jpeg.begin() + long(cut));
    const Bytes rest = randomBytes(8 << 20, 5);
    broken.insert(broken.end(), rest.begin(), rest.end());
    const ReachRun unbounded = assembleWithReach(broken, ~uint64_t(0));
    EXPECT_EQ(unbounded.FResult, arFailed);
    EXPECT_GT(unbounded.FFurthest, broken.size() - Block);
    const uint64_t reach = 16 * Block;
    const ReachRun bounded = assembleWithReach(broken, reach);
    EXPECT_EQ(bounded.FResult, arFailed);
    // the gaps tried end before the reach; a trial reads one window of the byte stream past them
    EXPECT_LE(bounded.FFurthest, cut + reach + 2 * Block);

    // A gap within the reach is found as without one; a longer one is not tried.
    const Bytes threeBlocks = splitImage(jpeg, { cut }, { 3 }, fkRandom);
    EXPECT_EQ(assembleWithReach(threeBlocks, ~uint64_t(0)).FResult, arExact);
    EXPECT_EQ(assembleWithReach(threeBlocks, 4 * Block).FResult, arExact);
    EXPECT_EQ(assembleWithReach(threeBlocks, 3 * Block).FResult, arFailed);
}
