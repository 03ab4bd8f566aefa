// FileInf::MPIndex over MP indexes in both byte orders as stereo cameras write them, and over
// indexes that do not hold: each is read or refused as a whole.
#include "fileinf/src/MPIndex.h"

#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace FileInf;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small JPEG files with an MP index in memory and checks what MPIndex::read takes from
// them. build() writes a file from a Layout and records where each further picture really lies, so
// the tests compare the reader's answers with values it did not compute. Each row of the refusal
// table changes one Layout field or the read limit and leaves the rest consistent. The reads start
// at offset 2, where the segment's marker follows the two SOI bytes.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes numbers in the byte order of the index. For example, u32(300) gives 2C 01 00 00 in
// little-endian order and 00 00 01 2C in big-endian order.
struct Writer {
    bool little;
    Bytes u16(uint32_t v) const
    {
        return little ? Bytes { uint8_t(v), uint8_t(v >> 8) } : Bytes { uint8_t(v >> 8), uint8_t(v) };
    }
    Bytes u32(uint32_t v) const
    {
        return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    }
};

// The defaults describe a valid little-endian index, so a test names just the fields that should
// differ.
struct Layout {
    bool little = true;
    uint32_t announced = 0; // number of images in the index; 0: the pictures' count
    int64_t shift = 0; // added to every further picture's offset
    uint32_t firstOffset = 0;
    uint16_t countType = 4; // LONG
    bool entryListTooShort = false;
};

/// SOI, an MPF segment at 2 whose index lists the pictures, the first picture's remaining
/// bytes, then each further picture after a gap of 100 bytes. Returns the file; `pictures`
/// gets where each further picture begins and its size.
Bytes build(const Layout& layout, uint32_t furtherCount, std::vector<MPIndex::Picture>& pictures)
{
    const Writer w { layout.little };
    const uint32_t listed = furtherCount + 1;
    const uint32_t count = layout.announced != 0 ? layout.announced : listed;
    // Counted from the byte-order mark, not from the file's start: the 8-byte header, the field
    // count, three 12-byte fields and the closing offset give 50.
    const uint32_t entriesAt = 8 + 2 + 3 * 12 + 4;
    const uint32_t listBytes = layout.entryListTooShort ? 16 * listed - 1 : 16 * listed;
    // A SHORT count fills the first two of the four value bytes. In big-endian order, 3 pictures
    // read as a LONG would come out as 0x00030000, so the reader has to respect the field type.
    Bytes index = w.u16(3) + w.u16(0xB000) + w.u16(7) + w.u32(4) + Bytes { '0', '1', '0', '0' }
        + w.u16(0xB001) + w.u16(layout.countType) + w.u32(1)
        + (layout.countType == 3 ? w.u16(count) + w.u16(0) : w.u32(count)) + w.u16(0xB002) + w.u16(7)
        + w.u32(listBytes) + w.u32(entriesAt) + w.u32(0);
    const Bytes order = layout.little ? Bytes { 'I', 'I', 0x2A, 0 } : Bytes { 'M', 'M', 0, 0x2A };
    // The length includes its own two bytes but not the marker: 2 + 4 + 8 + 42 + 48 = 104 for
    // three pictures.
    const size_t segmentLength = 2 + 4 + 8 + index.size() + 16 * size_t(listed);
    // Position of the byte-order mark in the file, from which the offsets in the picture entries
    // count.
    const uint64_t header = 2 + 8;
    const Bytes rest(500, 0x5A);
    // Here the end of the first picture, which is also the size written in its entry: 608 for
    // three pictures.
    uint64_t at = 2 + 2 + segmentLength + rest.size();
    Bytes entries = w.u32(0x20020002) + w.u32(uint32_t(at)) + w.u32(layout.firstOffset) + w.u32(0);
    Bytes tail;
    pictures.clear();
    for (uint32_t i = 0; i < furtherCount; ++i) {
        const uint32_t size = 300 + 10 * i;
        // With two further pictures, they begin at 708 and 1108, and the file ends at 1418.
        at += 100;
        pictures.push_back({ at, size });
        entries = entries + w.u32(0x00020002) + w.u32(size)
            + w.u32(uint32_t(int64_t(at - header) + layout.shift)) + w.u32(0);
        Bytes picture(size, 0x33);
        picture[0] = 0xFF;
        picture[1] = 0xD8;
        tail = tail + Bytes(100, 0x11) + picture;
        at += size;
    }
    // The segment length is big-endian whatever order the index uses, as JPEG requires.
    const Bytes segment = Bytes { 0xFF, 0xE2, uint8_t(segmentLength >> 8), uint8_t(segmentLength) }
        + Bytes { 'M', 'P', 'F', 0 } + order + w.u32(8) + index + entries;
    return Bytes { 0xFF, 0xD8 } + segment + rest + tail;
}

} // namespace

TEST(MPIndexTest, ReadsThePicturesInBothByteOrders)
{
    for (const bool little : { true, false }) {
        for (const uint16_t countType : { uint16_t(4), uint16_t(3) }) {
            SCOPED_TRACE(std::to_string(little) + " " + std::to_string(countType));
            std::vector<MPIndex::Picture> pictures;
            const Bytes file = build({ .little = little, .countType = countType }, 2, pictures);
            FileInfTest::MemoryView view(file);
            MPIndex index;
            ASSERT_TRUE(index.read(view, 2, file.size()));
            EXPECT_EQ(index.imageCount(), 3u);
            ASSERT_EQ(index.furtherPictures().size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(index.furtherPictures()[i].Start, pictures[i].Start);
                EXPECT_EQ(index.furtherPictures()[i].Size, pictures[i].Size);
            }
            EXPECT_EQ(index.furtherPicturesEnd(), file.size());
        }
    }

    // One picture only: readable, nothing further.
    std::vector<MPIndex::Picture> pictures;
    const Bytes single = build({}, 0, pictures);
    FileInfTest::MemoryView view(single);
    MPIndex index;
    ASSERT_TRUE(index.read(view, 2, single.size()));
    EXPECT_TRUE(index.furtherPictures().empty());
    EXPECT_EQ(index.furtherPicturesEnd(), 0u);
}

TEST(MPIndexTest, RefusesIndexesThatDoNotHold)
{
    struct Case {
        const char* what;
        Layout layout;
        uint64_t limit; // 0: the file's size
    };
    // The limit of 1000 falls inside the first further picture, which runs from 708 to 1008. The
    // shift of 1 << 31 still fits the 32-bit field, so that offset is too large rather than
    // wrapped. Four announced pictures need 64 bytes of entries, but the list has 48.
    const Case cases[] = {
        { "offset beside the picture", { .shift = 1 }, 0 },
        { "picture beyond the limit", {}, 1000 },
        { "offset past the data", { .shift = int64_t(1) << 31 }, 0 },
        { "first picture with an offset", { .firstOffset = 4 }, 0 },
        { "entry list shorter than the pictures", { .entryListTooShort = true }, 0 },
        { "more pictures announced than listed", { .announced = 4 }, 0 },
        { "count of an unknown type", { .countType = 7 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MPIndex::Picture> pictures;
        const Bytes file = build(c.layout, 2, pictures);
        FileInfTest::MemoryView view(file);
        MPIndex index;
        EXPECT_FALSE(index.read(view, 2, c.limit != 0 ? c.limit : file.size()));
        EXPECT_TRUE(index.furtherPictures().empty());
    }

    // No MP header at all, or a segment cut by the data's end.
    Bytes noHeader { 0xFF, 0xD8, 0xFF, 0xE2, 0, 20, 'M', 'P', 'F', 0 };
    noHeader.resize(40, 0);
    FileInfTest::MemoryView noHeaderView(noHeader);
    MPIndex index;
    EXPECT_FALSE(index.read(noHeaderView, 2, noHeader.size()));
    std::vector<MPIndex::Picture> pictures;
    const Bytes whole = build({}, 1, pictures);
    // 40 bytes end inside the second index field, which covers 32 to 43. The limit below is the
    // largest possible value, so it is the view's end that must stop the read.
    const Bytes cut(whole.begin(), whole.begin() + 40);
    FileInfTest::MemoryView cutView(cut);
    EXPECT_FALSE(index.read(cutView, 2, ~uint64_t(0)));
}
