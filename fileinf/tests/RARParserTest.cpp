// RAR archives: no free tool writes them, so the archives here are built by hand from the block
// layout, each for the size rule it tests, and identified with data after them.
#include "fileinf/src/RARParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeRAR.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace FileInf;
using FileInfTest::MemoryView;

namespace {

using Bytes = std::vector<uint8_t>;

void putLE(Bytes& out, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void putMarker(Bytes& out)
{
    const uint8_t marker[] = { 'R', 'a', 'r', '!', 0x1A, 0x07, 0x00 };
    out.insert(out.end(), std::begin(marker), std::end(marker));
}

// A block of the given type, flags and header size; with flag 0x8000 the added size follows
// and that many data bytes after the header.
void putBlock(Bytes& out, uint8_t type, uint16_t flags, uint16_t headerSize, uint32_t addedSize = 0)
{
    const size_t start = out.size();
    putLE(out, 0, 2); // CRC, not checked
    out.push_back(type);
    putLE(out, flags, 2);
    putLE(out, headerSize, 2);
    if (flags & 0x8000)
        putLE(out, addedSize, 4);
    out.resize(std::max(out.size(), start + headerSize), 0);
    out.resize(out.size() + ((flags & 0x8000) ? addedSize : 0), 0x3C);
}

// A file header (always with its packed size as the added size) and its packed data.
void putFile(Bytes& out, uint32_t packed, uint32_t unpacked, uint8_t attributes, uint16_t flags = 0,
    const std::string& name = "file.txt")
{
    const size_t start = out.size();
    const uint16_t headerSize = uint16_t(32 + name.size());
    putLE(out, 0, 2);
    out.push_back(0x74);
    putLE(out, flags | 0x8000, 2);
    putLE(out, headerSize, 2);
    putLE(out, packed, 4);
    putLE(out, unpacked, 4);
    out.push_back(3); // host: Unix
    putLE(out, 0, 4); // file CRC
    putLE(out, 0, 4); // time
    out.push_back(29);
    out.push_back(0x33);
    putLE(out, name.size(), 2);
    putLE(out, attributes, 4);
    out.insert(out.end(), name.begin(), name.end());
    EXPECT_EQ(out.size(), start + headerSize);
    out.resize(out.size() + packed, 0xA5);
}

void putArchiveHeader(Bytes& out) { putBlock(out, 0x73, 0, 13); }
void putEndBlock(Bytes& out) { putBlock(out, 0x7B, 0x4000, 7); }

struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    uint32_t FFiles = 0;
    uint32_t FDirectories = 0;
    bool FEncrypted = false;
    uint64_t FPacked = 0;
    uint64_t FUnpacked = 0;
};

Parsed parseBytes(const Bytes& bytes, uint64_t maxFileSize = 0)
{
    MemoryView view(bytes);
    RARParser parser(view);
    if (maxFileSize != 0)
        parser.setMaxFileSize(maxFileSize);
    Parsed parsed;
    parsed.FStatus = parser.parse(pfFileSize);
    parsed.FSize = parser.fileSize();
    parsed.FFiles = parser.fileCount();
    parsed.FDirectories = parser.directoryCount();
    parsed.FEncrypted = parser.encrypted();
    parsed.FPacked = parser.compressedSize();
    parsed.FUnpacked = parser.uncompressedSize();
    return parsed;
}

Bytes basicArchive()
{
    // Marker, archive header of 13 bytes, a file header of 40 bytes with 1000 bytes of packed
    // data, end-of-archive block: 7 + 13 + 1040 + 7 bytes.
    Bytes bytes;
    putMarker(bytes);
    putArchiveHeader(bytes);
    putFile(bytes, 1000, 2500, 0x20);
    putEndBlock(bytes);
    return bytes;
}

} // namespace

TEST(RARParserTest, BlockWalk)
{
    const Bytes basic = basicArchive();
    ASSERT_EQ(basic.size(), 1067u);

    Bytes mixed;
    putMarker(mixed);
    putArchiveHeader(mixed);
    putBlock(mixed, 0x7A, 0x8000, 40, 30); // archive comment of version 2.9 and later
    putFile(mixed, 10, 20, 0x10, 0, "dir");
    putBlock(mixed, 0x75, 0, 20); // old-style comment
    putFile(mixed, 300, 900, 0x20, 0x04);
    putBlock(mixed, 0x76, 0x8000, 12, 5);
    putBlock(mixed, 0x77, 0x8000, 14, 8);
    putBlock(mixed, 0x7A, 0x8000, 40, 64); // recovery record of version 2.9 and later
    putEndBlock(mixed);

    Bytes noEnd;
    putMarker(noEnd);
    putArchiveHeader(noEnd);
    putFile(noEnd, 50, 50, 0);
    const size_t noEndSize = noEnd.size();
    Bytes followedByArchive = noEnd;
    const Bytes other = basicArchive();
    followedByArchive.insert(followedByArchive.end(), other.begin(), other.end());
    Bytes followedByOther = noEnd;
    putBlock(followedByOther, 0x10, 0, 9);
    followedByOther.resize(followedByOther.size() + 50, 0xFF);
    Bytes tinyBlock = noEnd;
    putBlock(tinyBlock, 0x73, 0, 3);
    tinyBlock.resize(tinyBlock.size() + 20, 0);
    Bytes markerOnly;
    putMarker(markerOnly);
    Bytes cut = basic;
    cut.resize(500);
    Bytes cutHeader = basic;
    cutHeader.resize(basic.size() - 3);

    struct Case {
        const char* FWhat;
        Bytes FBytes;
        EParseStatus FStatus;
        uint64_t FSize;
        uint32_t FFiles;
        uint32_t FDirectories;
    };
    const Case cases[] = {
        { "marker, header, file, end", basic, psComplete, 1067, 1, 0 },
        { "comment, sub-blocks and recovery record", mixed, psComplete, mixed.size(), 1, 1 },
        // The data ends exactly after the last file.
        { "no end block", noEnd, psComplete, noEndSize, 1, 0 },
        // The next archive's marker is the last block walked.
        { "another archive after it", followedByArchive, psComplete, noEndSize + 7, 1, 0 },
        { "an unknown block after it", followedByOther, psComplete, noEndSize + 9, 1, 0 },
        { "a block shorter than its header", tinyBlock, psComplete, noEndSize, 1, 0 },
        { "marker only", markerOnly, psPartial, 7, 0, 0 },
        { "cut inside the packed data", cut, psFailed, 0, 0, 0 },
        { "cut inside the end block", cutHeader, psFailed, 0, 0, 0 },
        { "empty", Bytes(), psFailed, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FBytes);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FSize, c.FSize);
            EXPECT_EQ(parsed.FFiles, c.FFiles);
            EXPECT_EQ(parsed.FDirectories, c.FDirectories);
        }
    }

    const Parsed totals = parseBytes(mixed);
    EXPECT_TRUE(totals.FEncrypted);
    EXPECT_EQ(totals.FPacked, 310u);
    EXPECT_EQ(totals.FUnpacked, 920u);
    EXPECT_FALSE(parseBytes(basic).FEncrypted);
}

TEST(RARParserTest, AddedSizeIsSummedIn64Bits)
{
    // A header size near 65535 plus an added size near 4 GiB: the block would end past 4 GiB,
    // which the data here does not reach.
    Bytes bytes;
    putMarker(bytes);
    putArchiveHeader(bytes);
    const size_t start = bytes.size();
    putLE(bytes, 0, 2);
    bytes.push_back(0x77);
    putLE(bytes, 0x8000, 2);
    putLE(bytes, 0xFFF0, 2);
    putLE(bytes, 0xFFFFFFF0, 4);
    bytes.resize(start + (2 << 20), 0);
    EXPECT_EQ(parseBytes(bytes).FStatus, psFailed);
    // Under a caller's bound inside the data the walk ends before that block instead.
    const Parsed bounded = parseBytes(bytes, 1 << 20);
    EXPECT_EQ(bounded.FStatus, psComplete);
    EXPECT_EQ(bounded.FSize, start);
}

TEST(RARParserTest, IdentificationWithDataAfterTheArchive)
{
    Bytes bytes = basicArchive();
    bytes.resize(bytes.size() + 3000, 0x42);
    TestViews::MemoryDataView view(bytes, 512, 65536);
    FileInfo info;
    FileTypeRAR handler(view, bytes.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftRAR);
    EXPECT_EQ(info.estimatedFileSize(), 1067u);
    EXPECT_EQ(info.fileCount(), 1u);
    EXPECT_TRUE(info.isPresent(ieDirectoryCount));
    EXPECT_EQ(info.directoryCount(), 0u);
    EXPECT_EQ(info.compressedSize(), 1000u);
    EXPECT_EQ(info.uncompressedSize(), 2500u);
    EXPECT_TRUE(info.isPresent(ieEncrypted));
    EXPECT_FALSE(info.encrypted());

    const std::unique_ptr<FileInfo> identified = identifyView(view, bytes.size());
    EXPECT_EQ(identified->fileType(), ftRAR);
    EXPECT_EQ(identified->fileSize(), bytes.size());
}
