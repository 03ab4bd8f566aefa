// The OEM file format: byte fixtures written out by hand from the format's tables, read and
// written back; rejected files; limits that keep bad input from costing memory or stack; and
// the writer's refusal of what the 16-bit fields cannot hold.
#include "application/src/OEM/File.h"
#include "application/tests/MemoryStreams.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace OEM;
using TestStreams::bytes;
using TestStreams::hexDump;

namespace {

// One value of every type, both name splits, the empty blob, a list without selection.
const std::string everyType = bytes(
    "'QXOEMB0'"
    "'QXGB' 0000"                              // the root, no name
    "000B"                                     // 11 values
    "'VB' 00 0001 'b' 01 'VE'"                 // bool true
    "'VB' 01 0001 'i' FFFFFFFE 'VE'"           // int32 -2
    "'VB' 02 0001 'l' 0123456789ABCDEF 'VE'"   // int64
    "'VB' 03 0001 'f' 3FC00000 'VE'"           // float 1.5
    "'VB' 04 0001 'd' C004000000000000 'VE'"   // double -2.5
    "'VB' 05 0001 's' 0002 'hi' 'VE'"          // text
    "'VB' 06 0001 'L' 0002 0001 'a' 0002 'bc' 0001 'VE'" // list a, bc; selected 1
    "'VB' 06 0002 'L2' 0001 0001 'x' FFFF 'VE'" // list x; 65535: nothing selected
    "'VB' 07 0001 'e' 00000000 'VE'"           // empty blob
    "'VB' 07 0001 'B' 00000003 010203 'VE'"    // blob
    "'VB' 05 000C 'Brand|Hidden' 0000 'VE'"    // name and type tag; empty text
    "'QXGM' 0001"                              // one child group
    "'QXGB' 0005 'A|B|C' 0000 'QXGM' 0000 'QXGE'"
    "'QXGE'"
    "'QXOEME0'");

// A failed write is reported here, but the bytes that did arrive are still returned, so the
// caller's comparison shows how far it got.
std::string written(const File& file)
{
    TestStreams::StringOutStream out;
    EXPECT_TRUE(file.write(out));
    return out.data();
}

// Reads from memory through a stream that knows its size. The tests use SequentialStringStream
// where the reader has to manage without that knowledge.
bool readsFrom(File& file, const std::string& data)
{
    Utils::PointerRandomAccessStream stream(data.data(), data.size());
    return file.read(stream);
}

// A root holding a chain of `depth` nested groups, each named "g".
std::string nested(int depth)
{
    // Each level ends at its middle marker, and the next piece supplies its child count. For depth
    // 1 the root gets 0001 and the group g, g gets the 0000 that follows the loop, and then the
    // end markers close g and the root.
    std::string result = bytes("'QXOEMB0' 'QXGB' 0000 0000 'QXGM'");
    for (int i = 0; i < depth; ++i)
        result += bytes("0001 'QXGB' 0001 'g' 0000 'QXGM'");
    result += bytes("0000");
    for (int i = 0; i < depth; ++i)
        result += bytes("'QXGE'");
    return result + bytes("'QXGE' 'QXOEME0'");
}

} // namespace

// Reads the fixture and checks each field against the bytes it was written from. Numbers stand
// with their highest byte first, so FFFFFFFE is -2 and 0123456789ABCDEF reads as the same digits.
TEST(OEMFileTest, EveryValueTypeReadsAsTheTablesSay)
{
    File file;
    ASSERT_TRUE(readsFrom(file, everyType)) << hexDump(everyType);
    const Group& root = file.root();
    EXPECT_EQ(root.name(), "");
    ASSERT_EQ(root.valueCount(), 11);
    EXPECT_TRUE(root.value("b").content().asBool());
    EXPECT_EQ(root.value("i").content().asInt(), -2);
    EXPECT_EQ(root.value("l").content().asInt64(), 0x0123456789ABCDEF);
    EXPECT_EQ(root.value("f").content().asFloat(), 1.5f);
    EXPECT_EQ(root.value("d").content().asDouble(), -2.5);
    EXPECT_EQ(root.value("s").content().asString(), "hi");
    const Variant& list = root.value("L").content();
    EXPECT_EQ(list.listCount(), 2);
    EXPECT_EQ(list.listItem(0), "a");
    EXPECT_EQ(list.listItem(1), "bc");
    EXPECT_EQ(list.selectedIndex(), 1);
    // The selection is a 16-bit field in which FFFF means that nothing is selected, given back as
    // -1.
    EXPECT_EQ(root.value("L2").content().selectedIndex(), -1);
    EXPECT_EQ(root.value("e").content().type(), vtBlob);
    // A blob of length 0 is still a blob, with its type kept.
    EXPECT_EQ(root.value("e").content().blobSize(), 0u);
    EXPECT_EQ(root.value("B").content().blobSize(), 3u);
    EXPECT_EQ(root.value("B").content().blobData()[2], 3);
    // The stored name "Brand|Hidden" is split at the bar, so the value is found under "Brand"
    // alone.
    const Value& brand = root.value("Brand");
    EXPECT_EQ(brand.type(), "Hidden");
    EXPECT_EQ(brand.parent(), &root);
    ASSERT_EQ(root.groupCount(), 1);
    EXPECT_EQ(root.groupAt(0).name(), "A");
    // Only the first bar splits: "A|B|C" is the name A with the type "B|C".
    EXPECT_EQ(root.groupAt(0).type(), "B|C");
    // The links upwards are compared by address: values and groups must point to the very root
    // that holds them.
    EXPECT_EQ(&root.groupAt(0).parent(), &root);
}

// Reading and writing must undo each other, and a tree built through the interface must not differ
// from one that was read.
TEST(OEMFileTest, WritingGivesTheSameBytes)
{
    File file;
    ASSERT_TRUE(readsFrom(file, everyType));
    const std::string again = written(file);
    EXPECT_EQ(again, everyType) << "written:" << hexDump(again) << "expected:" << hexDump(everyType);

    // Built in memory rather than read, the same tree writes the same bytes.
    File built;
    Group& root = built.root();
    // Values are written in the order in which they were added, so this sequence has to follow the
    // fixture.
    root.addValue("b", Variant(true));
    root.addValue("i", Variant(int32_t(-2)));
    root.addValue("l", Variant(int64_t(0x0123456789ABCDEF)));
    root.addValue("f", Variant(1.5f));
    root.addValue("d", Variant(-2.5));
    root.addValue("s", Variant("hi"));
    root.addValue("L", Variant({ "a", "bc" }, 1));
    root.addValue("L2", Variant(std::vector<std::string> { "x" }, -1));
    root.addValue("e", Variant(nullptr, 0));
    // A pointer with a size makes a blob, whereas the single string argument above makes a text.
    // The size is needed since a blob has no terminator.
    root.addValue("B", Variant("\x01\x02\x03", 3));
    // Name and type are passed separately here, and the writer joins them with a bar.
    root.addValue("Brand", Variant(""), "Hidden");
    root.addGroup("A", "B|C");
    EXPECT_EQ(written(built), everyType) << hexDump(written(built));
}

TEST(OEMFileTest, ReadingNormalisesWhatTheFormatCannotKeep)
{
    // Names and texts end at a zero byte; a trailing "|" is lost; empty names are dropped
    // below the root.
    const std::string data = bytes("'QXOEMB0' 'QXGB' 0003 'R' 00 'x'"
                                   "0003"
                                   "'VB' 05 0002 'v|' 0004 'ab' 00 'c' 'VE'"
                                   "'VB' 00 0000 00 'VE'"
                                   "'VB' 06 0001 'n' 0001 0002 'q' 00 0000 'VE'"
                                   "'QXGM' 0002"
                                   "'QXGB' 0000 0000 'QXGM' 0000 'QXGE'"
                                   "'QXGB' 0001 'G' 0000 'QXGM' 0000 'QXGE'"
                                   "'QXGE' 'QXOEME0'");
    File file;
    ASSERT_TRUE(readsFrom(file, data)) << hexDump(data);
    const Group& root = file.root();
    // The stored name has three bytes, R, zero and x; what follows the zero is not kept.
    EXPECT_EQ(root.name(), "R");
    // The file announces three values, but the one with the empty name is dropped. The rest of the
    // file must still be read from the right place.
    ASSERT_EQ(root.valueCount(), 2);
    EXPECT_EQ(root.valueAt(0).name(), "v");
    // "v|" gives the name v and an empty type. Written again it would be plain "v", so this file
    // would not come back byte for byte.
    EXPECT_EQ(root.valueAt(0).type(), "");
    EXPECT_EQ(root.valueAt(0).content().asString(), "ab");
    EXPECT_EQ(root.value("n").content().listItem(0), "q");
    // Of the two child groups the unnamed one is dropped. The root itself may be unnamed, as other
    // fixtures here show.
    ASSERT_EQ(root.groupCount(), 1);
    EXPECT_EQ(root.groupAt(0).name(), "G");
}

// Each case breaks one rule of the format and goes through both kinds of stream, since the reader
// may know the remaining size or not.
TEST(OEMFileTest, BadFilesAreRefused)
{
    // The header opens an unnamed root that announces one value, and the footer closes it
    // properly. A case between them therefore fails only because of its own value record.
    const std::string header = "'QXOEMB0' 'QXGB' 0000 0001 ";
    const std::string footer = " 'QXGM' 0000 'QXGE' 'QXOEME0'";
    struct Case {
        const char* what;
        std::string data;
    };
    // The markers at both ends are seven bytes long. Taking seven bytes off the end removes the
    // end marker, taking one off cuts into it, and replacing the last byte makes it wrong while
    // the length stays right.
    const Case cases[] = {
        { "empty", "" },
        { "cut before the end marker", everyType.substr(0, everyType.size() - 7) },
        { "cut inside the end marker", everyType.substr(0, everyType.size() - 1) },
        { "wrong end marker", everyType.substr(0, everyType.size() - 1) + "1" },
        { "wrong begin marker", "QXOEMB1" + everyType.substr(7) },
        { "value type 8", bytes(header + "'VB' 08 0001 'v' 00 'VE'" + footer) },
        { "value type 255", bytes(header + "'VB' FF 0001 'v' 00 'VE'" + footer) },
        { "bool byte 2", bytes(header + "'VB' 00 0001 'v' 02 'VE'" + footer) },
        { "no value end marker", bytes(header + "'VB' 00 0001 'v' 01 'VX'" + footer) },
        { "text beyond the data", bytes(header + "'VB' 05 0001 'v' FFFF 'ab'") },
        { "blob beyond the data", bytes(header + "'VB' 07 0001 'v' FFFFFFFF 00") },
        { "list beyond the data", bytes(header + "'VB' 06 0001 'v' FFFF 0001") },
        { "name beyond the data", bytes("'QXOEMB0' 'QXGB' FFFF 'a'") },
        { "no middle marker", bytes("'QXOEMB0' 'QXGB' 0000 0000 'QXGX' 0000 'QXGE' 'QXOEME0'") },
        { "no group end marker", bytes("'QXOEMB0' 'QXGB' 0000 0000 'QXGM' 0000 'QXGF' 'QXOEME0'") },
        { "a child that is bad", bytes("'QXOEMB0' 'QXGB' 0000 0000 'QXGM' 0001 'QXGB' 0000 0001") },
        { "groups 33 deep", nested(33) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File file;
        // Something to lose: the checks below show that a failed read also clears what the file
        // held before.
        file.root().addValue("Old", Variant(true));
        EXPECT_FALSE(readsFrom(file, c.data)) << hexDump(c.data);
        EXPECT_EQ(file.root().valueCount(), 0); // an empty root, the old tree gone
        EXPECT_EQ(file.root().groupCount(), 0);
        TestStreams::SequentialStringStream sequential(c.data);
        EXPECT_FALSE(file.read(sequential));
    }
    File file;
    // The other side of the border: 32 groups below the root are accepted, and 33 were refused
    // above.
    EXPECT_TRUE(readsFrom(file, nested(32)));
    std::string path = "g";
    // The path already holds the first g, so 31 more make the 32 names. One further name must find
    // nothing.
    for (int i = 1; i < 32; ++i)
        path += "/g";
    EXPECT_TRUE(file.root().hasGroup(path));
    EXPECT_FALSE(file.root().hasGroup(path + "/g"));
}

TEST(OEMFileTest, BytesAfterTheEndMarkerAreNotRead)
{
    TestStreams::SequentialStringStream stream(everyType + "trailing bytes");
    File file;
    EXPECT_TRUE(file.read(stream));
    // The stream stops directly after the end marker, so a caller can go on reading data that
    // follows an OEM file.
    EXPECT_EQ(stream.position(), everyType.size());
}

TEST(OEMFileTest, ForgedLengthsCostNoMoreMemoryThanTheData)
{
    // 4 GiB announced, 16 bytes there: refused before allocating, from a stream of known
    // size and from one without (which gathers the bytes in pieces).
    const std::string data
        = bytes("'QXOEMB0' 'QXGB' 0000 0001 'VB' 07 0001 'v' FFFFFFF0 00112233445566778899AABBCCDDEEFF");
    File file;
    EXPECT_FALSE(readsFrom(file, data));
    TestStreams::SequentialStringStream sequential(data);
    EXPECT_FALSE(file.read(sequential));
}

// Values and groups can also be read and written alone, without the markers of a whole file around
// them.
TEST(OEMFileTest, RecordReadersOfTheParts)
{
    const std::string value = bytes("'VB' 05 0008 'Name|Tag' 0001 'x' 'VE'");
    TestStreams::SequentialStringStream valueStream(value);
    const auto read = Value::read(valueStream);
    ASSERT_TRUE(read);
    // A value read alone belongs to no group.
    EXPECT_EQ(read->parent(), nullptr);
    EXPECT_EQ(read->name(), "Name");
    EXPECT_EQ(read->type(), "Tag");
    TestStreams::StringOutStream out;
    EXPECT_TRUE(read->write(out));
    EXPECT_EQ(out.data(), value);

    const std::string group = bytes("'QXGB' 0001 'G' 0000 'QXGM' 0000 'QXGE'");
    TestStreams::SequentialStringStream groupStream(group);
    const auto fromStream = Group::fromStream(groupStream);
    ASSERT_TRUE(fromStream);
    EXPECT_EQ(fromStream->name(), "G");
    // The data ends after the middle marker, where the count of child groups should follow. The
    // half-read group is not handed out.
    TestStreams::SequentialStringStream badGroup(bytes("'QXGB' 0001 'G' 0000 'QXGM'"));
    EXPECT_EQ(Group::fromStream(badGroup), nullptr);

    // A group that already holds something reads nothing.
    Group full;
    full.addGroup("Child");
    TestStreams::SequentialStringStream untouched(group);
    EXPECT_FALSE(full.read(untouched));
    // The refusal comes before the first byte is taken, so the stream is still at its start.
    EXPECT_EQ(untouched.position(), 0u);
}

TEST(OEMFileTest, WriterRefusesWhatTheFieldsCannotHold)
{
    struct Case {
        const char* what;
        std::function<void(Group&)> build;
    };
    // 16 bits hold at most 65,535, and most cases go one beyond. In the second the bar counts as
    // well: 60,000 + 1 + 5,535 is 65,536. The cases with 65,536 values or groups rely on repeated
    // names being added and not replaced.
    const Case cases[] = {
        { "group name of 65536 bytes", [](Group& g) { g.addGroup(std::string(65536, 'n')); } },
        { "name and tag over 65535", [](Group& g) { g.addGroup(std::string(60000, 'n'), std::string(5535, 't')); } },
        { "value name of 65536 bytes", [](Group& g) { g.addValue(std::string(65536, 'n'), Variant(true)); } },
        { "text of 65536 bytes", [](Group& g) { g.addValue("t", Variant(std::string(65536, 'x'))); } },
        { "65536 list items",
            [](Group& g) { g.addValue("l", Variant(std::vector<std::string>(65536), 0)); } },
        { "list item of 65536 bytes",
            [](Group& g) { g.addValue("l", Variant(std::vector<std::string> { std::string(65536, 'x') }, 0)); } },
        { "65536 values",
            [](Group& g) {
                for (int i = 0; i < 65536; ++i)
                    g.addValue("v", Variant(true));
            } },
        { "65536 groups",
            [](Group& g) {
                for (int i = 0; i < 65536; ++i)
                    g.addGroup("g");
            } },
        { "groups 33 deep",
            [](Group& g) {
                // addGroup returns the new group, and the loop steps into it, so each round goes
                // one level deeper.
                Group* at = &g;
                for (int i = 0; i < 33; ++i)
                    at = at->addGroup("g");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File file;
        // The fault is placed inside the child group "Top" and not in the root, so the writer has
        // to look at the whole tree to find it.
        c.build(file.root().addGroup("Top") ? file.root().group("Top") : file.root());
        TestStreams::StringOutStream out;
        EXPECT_FALSE(file.write(out));
        // Nothing at all may have been written: the tree is checked before the first byte goes
        // out, so a refusal leaves no partial file behind.
        EXPECT_TRUE(out.data().empty());
        // Writing the group by itself must apply the same limits as writing the file.
        EXPECT_FALSE(file.root().group("Top").write(out));
        EXPECT_TRUE(out.data().empty());
    }
    // The largest that fit are written and read back.
    File file;
    // 65,535 bytes are the most that a name or a text can have. The 32 nested groups below are the
    // deepest chain that both writer and reader accept.
    file.root().addValue(std::string(65535, 'n'), Variant(std::string(65535, 'x')));
    Group* at = &file.root();
    for (int i = 0; i < 32; ++i)
        at = at->addGroup("g");
    const std::string data = written(file);
    File back;
    ASSERT_TRUE(readsFrom(back, data));
    EXPECT_EQ(back.root().valueAt(0).content().asString().size(), 65535u);
}

// A stream that takes fewer bytes than it was given must make the write fail, wherever that
// happens.
TEST(OEMFileTest, AShortWriteFails)
{
    File file;
    ASSERT_TRUE(readsFrom(file, everyType));
    // The limits stop the writer at different places: at once, inside the seven bytes of the begin
    // marker, inside the third value's name length, and just before the last byte of the file.
    for (size_t limit : { size_t(0), size_t(6), size_t(40), everyType.size() - 1 }) {
        TestStreams::StringOutStream out(limit);
        EXPECT_FALSE(file.write(out)) << limit;
        EXPECT_LE(out.data().size(), limit);
    }
}
