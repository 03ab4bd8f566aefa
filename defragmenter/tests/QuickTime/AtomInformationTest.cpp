// The atom tree: ordered, non-overlapping children and the parse of container atoms.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"
#include "defragmenter/tests/QuickTime/BytesView.h"

#include <gtest/gtest.h>

using namespace ContentRecognition::QuickTime;
using namespace TestSupport;

namespace {

std::vector<uint8_t> filler(size_t size) { return std::vector<uint8_t>(size, 0x11); }

// The two positions are independent: the header is read at sourcePos in the view, while parentPos
// says where the atom sits in its parent. One source atom can thus be placed at several parent
// positions.
std::shared_ptr<AtomInformation> childAt(BytesView& view, uint64_t sourcePos, uint64_t parentPos)
{
    return std::make_shared<AtomInformation>(&view, sourcePos, parentPos);
}

} // namespace

// Spaces count as padding at the end of a type, so "ab  " and even four spaces pass, but a space
// followed by a letter does not. A hyphen or a zero byte is refused, and 0xA9 is accepted as a
// first byte.
TEST(AtomTypesTest, ValidTypes)
{
    EXPECT_TRUE(isValidAtomType(fourCC("mdat")));
    EXPECT_TRUE(isValidAtomType(0xA96E616D)); // 0xA9 "nam"
    EXPECT_TRUE(isValidAtomType(fourCC("ab  ")));
    EXPECT_TRUE(isValidAtomType(fourCC("    ")));
    EXPECT_FALSE(isValidAtomType(fourCC("a b ")));
    EXPECT_FALSE(isValidAtomType(fourCC("md-t")));
    EXPECT_FALSE(isValidAtomType(0x6D640074));
}

TEST(AtomContainerTest, InsertKeepsOrderAndRefusesOverlap)
{
    // Atoms of length 0x20 and 8 at various source places; the parent positions decide.
    std::vector<uint8_t> bytes = concat({ atom("free", filler(0x18)), atom("skip", {}), atom("wide", {}) });
    bytes.resize(bytes.size() + 16); // every header read takes 16 bytes
    BytesView view(bytes);
    AtomInformation parent(&view, 0);
    parent.insertChildAtom(childAt(view, 0, 8)); // [8, 0x28)
    // This would take [0x10, 0x30), which cuts into [8, 0x28). The refusal shows in the unchanged
    // child count.
    parent.insertChildAtom(childAt(view, 0, 0x10)); // overlaps
    EXPECT_EQ(parent.childCount(), 1u);
    // The "skip" atom of 8 bytes takes [0x28, 0x30). Ends are exclusive, so sharing the border
    // 0x28 is no overlap.
    parent.insertChildAtom(childAt(view, 0x20, 0x28)); // touches the end: accepted
    parent.insertChildAtom(childAt(view, 0x28, 0)); // [0, 8): before
    ASSERT_EQ(parent.childCount(), 3u);
    EXPECT_EQ(parent.children()[0]->parentBegin(), 0u);
    EXPECT_EQ(parent.children()[1]->parentBegin(), 8u);
    EXPECT_EQ(parent.children()[2]->parentBegin(), 0x28u);
    // Without a parent position there is nothing to sort the atom by, so it is left out.
    parent.insertChildAtom(std::make_shared<AtomInformation>(&view, 0)); // no parent position
    EXPECT_EQ(parent.childCount(), 3u);
}

TEST(AtomContainerTest, UniqueChildAndNonEmptyMdat)
{
    // The atoms are 8, 9 and 8 bytes long, hence the source places 0, 8 and 17 below. The first
    // mdat is a bare header, the second has one byte of body.
    std::vector<uint8_t> bytes = concat({ atom("mdat", {}), atom("mdat", { 1 }), atom("trak", {}) });
    bytes.resize(bytes.size() + 16);
    BytesView view(bytes);
    AtomInformation parent(&view, 0);
    parent.insertChildAtom(childAt(view, 0, 0));
    parent.insertChildAtom(childAt(view, 8, 8));
    parent.insertChildAtom(childAt(view, 17, 17));
    // Two mdat atoms make the type ambiguous, and the answer is null instead of the first match.
    EXPECT_EQ(parent.uniqueChildAtom(fourCC("mdat")), nullptr);
    EXPECT_NE(parent.uniqueChildAtom(fourCC("trak")), nullptr);
    EXPECT_FALSE(AtomContainer::isNonEmptyMdat(*parent.children()[0]));
    EXPECT_TRUE(AtomContainer::isNonEmptyMdat(*parent.children()[1]));
    EXPECT_EQ(parent.findChildAtom(AtomContainer::isNonEmptyMdat), parent.begin() + 1);
}

TEST(AtomInformationTest, ParsesNestedChildrenAndStopsAtTerminator)
{
    // The trak is 8 + 8 + 4 = 20 bytes long, so the second one starts at 8 + 20 = 28 in the moov.
    // The eight zero bytes behind them end the list without an error and are not counted as a
    // child.
    const auto trak = atom("trak", atom("tkhd", filler(4)));
    std::vector<uint8_t> moovBody = concat({ trak, trak, { 0, 0, 0, 0, 0, 0, 0, 0 } });
    std::vector<uint8_t> bytes = atom("moov", moovBody);
    bytes.resize(bytes.size() + 16);
    BytesView view(bytes);
    auto moov = std::make_shared<AtomInformation>(&view, 0);
    EXPECT_TRUE(moov->parseChildren());
    ASSERT_EQ(moov->childCount(), 2u);
    EXPECT_EQ(moov->children()[1]->parentBegin(), 8u + trak.size());
    ASSERT_EQ(moov->children()[0]->childCount(), 1u);
    EXPECT_EQ(moov->children()[0]->children()[0]->stringIdentifier(), "tkhd");
}

TEST(AtomInformationTest, ExtendedHeaderStartsChildrenAt16)
{
    std::vector<uint8_t> bytes;
    const auto child = atom("free", {});
    // A size field of 1 announces a 64-bit size after the type, which makes the header 16 bytes
    // long. That size includes the header: 16 + 8 = 24.
    putBE32(bytes, 1);
    putText(bytes, "moov");
    putBE64(bytes, 16 + child.size());
    bytes.insert(bytes.end(), child.begin(), child.end());
    bytes.resize(bytes.size() + 16);
    BytesView view(bytes);
    AtomInformation moov(&view, 0);
    EXPECT_TRUE(moov.isExtendedSize());
    EXPECT_TRUE(moov.parseChildren());
    ASSERT_EQ(moov.childCount(), 1u);
    EXPECT_EQ(moov.children()[0]->parentBegin(), 16u);
}

TEST(AtomInformationTest, InvalidChildStopsWithFalseAndKeepsEarlierOnes)
{
    for (const auto& bad : { atom("md-t", {}), atom("free", filler(100)) }) {
        std::vector<uint8_t> bytes = atom("moov", concat({ atom("free", {}), bad }));
        // The padding keeps both bad children inside the view, so what refuses them is their type
        // or the parent's end, not the end of the source.
        bytes.resize(bytes.size() + 200);
        // The second case runs past the parent's end: shorten the parent to its first child + 8.
        if (bad.size() > 100) {
            // The size is big-endian, so byte 3 is its lowest; the full size of 124 leaves the
            // upper three at 0. With 24 the second child, which covers [16, 124), overruns the
            // parent.
            bytes[3] = uint8_t(8 + 8 + 8);
        }
        BytesView view(bytes);
        AtomInformation moov(&view, 0);
        EXPECT_FALSE(moov.parseChildren());
        EXPECT_EQ(moov.childCount(), 1u);
    }
}

TEST(AtomInformationTest, FragmentedAtomIsNotParsed)
{
    std::vector<uint8_t> bytes = atom("moov", filler(64));
    bytes.resize(bytes.size() + 16);
    BytesView view(bytes);
    // The section spans 100 source bytes for an atom of 8 + 64 = 72 bytes, so 28 of them are
    // foreign and the children cannot be read in one run.
    auto section = ContentRecognition::FileLayoutSection::withGaps(0, 100, 0, 72);
    AtomInformation moov(&view, section);
    EXPECT_FALSE(moov.parseChildren());
}

TEST(AtomInformationTest, NestingDeeperThan32IsRefused)
{
    // trak inside trak, 40 levels, each 8 bytes more than its child.
    std::vector<uint8_t> inner = atom("free", {});
    for (int level = 0; level < 40; ++level)
        inner = atom("trak", inner);
    inner = atom("moov", inner);
    inner.resize(inner.size() + 16);
    BytesView view(inner);
    AtomInformation moov(&view, 0);
    EXPECT_FALSE(moov.parseChildren());
    int depth = 0;
    const AtomInformation* node = &moov;
    // Walks down the first children to the deepest atom that was read. The failed parse keeps the
    // levels above the limit, and the 31 steps lead from level 1 to level 32.
    while (!node->isEmpty()) {
        node = node->children()[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, 31); // moov is level 1; levels 2 to 32 are read
}
