// The JPEG reassembly analyzer over images built from photos of real encoders cut at 16 KiB
// boundaries with foreign blocks between: the reassembled file must be byte-identical to the
// photo and decode cleanly with djpeg.
#include "contentrecognition/tests/Sha256.h"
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
