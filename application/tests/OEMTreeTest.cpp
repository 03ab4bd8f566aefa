// The OEM tree: path walks, lookups and their errors and log lines, typed reading and
// writing of values, and the operations that change a tree.
#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace OEM;

namespace {

// "" { Settings { RegistryPath }  A { B { V } }  B { W }  . { Dot } }, with a value Top at the root.
struct Tree {
    // The pointers below refer to groups inside this root and are valid only while it keeps them.
    // Index checks rely on the order of insertion: Settings, A, B and "." are groups 0 to 3.
    Group root;
    Group* settings;
    Group* a;
    Group* ab;
    Group* b;
    Tree()
    {
        root.addValue("Top", Variant(int32_t(1)));
        settings = root.addGroup("Settings");
        settings->addValue("RegistryPath", Variant("HKCU\\Software\\Maker\\Product"));
        a = root.addGroup("A");
        // The name B is used twice, here and at the root, so that a path resolved from the wrong
        // start finds the wrong group instead of none.
        ab = a->addGroup("B");
        ab->addValue("V", Variant(true));
        b = root.addGroup("B");
        b->addValue("W", Variant(int64_t(7)));
        root.addGroup(".")->addValue("Dot", Variant(2.5));
    }
};

// Returns the message of an OEMError, or a text that matches no expected message if the call
// returns normally. Any other exception type passes through and fails the test.
std::string thrownBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (const OEMError& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(OEMTreeTest, GroupPathsWalkAsSpecified)
{
    Tree tree;
    struct Case {
        const Group* from;
        std::string path;
        const Group* expected;
    };
    // "A/../B" goes down to A, back to the root and then to the root's own B, not to the B inside
    // A. From that inner B, a leading slash starts at the root, so "/B" finds the root's B as
    // well. A trailing slash adds no step.
    const Case cases[] = {
        { tree.a, "", tree.a },
        { &tree.root, "Settings/", tree.settings },
        { &tree.root, "A/../B", tree.b },
        { tree.ab, "..", tree.a },
        { tree.ab, "../..", &tree.root },
        { &tree.root, "A//B", tree.b }, // "//" restarts at the root
        { tree.ab, "/B", tree.b },
        { tree.ab, "/A/B", tree.ab },
        { &tree.root, "A/B/", tree.ab },
        { &tree.root, ".", &tree.root.groupAt(3) }, // "." is an ordinary name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Addresses are compared, not names, since both groups called B would pass a comparison by
        // name.
        EXPECT_EQ(&c.from->group(c.path), c.expected);
        EXPECT_TRUE(c.from->hasGroup(c.path));
    }
}

TEST(OEMTreeTest, PathOfAGroupFindsItFromAnywhere)
{
    Tree tree;
    EXPECT_EQ(tree.root.path(), "");
    // The leading slash comes from the root's empty name, joined to "A" and "B" by slashes. It is
    // what makes the path absolute, so the lookup from Settings below finds the same group.
    EXPECT_EQ(tree.ab->path(), "/A/B");
    EXPECT_EQ(&tree.settings->group(tree.ab->path()), tree.ab);
    EXPECT_EQ(&tree.ab->root(), &tree.root);
    // With a named root the path begins with that name and has no leading slash, unlike the paths
    // of the tree above.
    Group named("Top", "");
    EXPECT_EQ(named.addGroup("Child")->path(), "Top/Child");
}

TEST(OEMTreeTest, ValuePathsSplitAtTheLastSlash)
{
    Tree tree;
    EXPECT_TRUE(tree.root.value("Settings/RegistryPath").content().asString().starts_with("HKCU"));
    // The last slash is at position 0, so the group part is empty and means the current group.
    // This differs from group("/B"), where the leading slash means the root.
    EXPECT_EQ(tree.ab->value("/V").content().asBool(), true); // "/Name": the current group
    // Split into the group part "/B" and the name "W"; the group part then follows the rules for
    // group paths and starts at the root.
    EXPECT_EQ(tree.ab->value("/B/W").content().asInt64(), 7); // "/A/Name": from the root
    EXPECT_EQ(tree.ab->value("../../Top").content().asInt(), 1);
    EXPECT_DOUBLE_EQ(tree.root.value("./Dot").content().asDouble(), 2.5);
    EXPECT_TRUE(tree.root.hasValue("A/B/V"));
    EXPECT_TRUE(tree.ab->hasValue("V"));
    // W exists in the root's B, but a plain name is looked up in the current group only, not in
    // its parents or in groups of the same name.
    EXPECT_FALSE(tree.ab->hasValue("W"));
}

TEST(OEMTreeTest, MissingItemsThrowAndLogTheSearchedGroup)
{
    Tree tree;
    LogTest::LogCapture capture;
    // Two references to the same root select the const and the non-const overload of value().
    // Their messages differ: for "A/B/Missing" the const one names "Missing", the other the whole
    // path.
    const Group& readOnly = tree.root;
    Group& modifiable = tree.root;
    struct Case {
        std::function<void()> call;
        const char* error;
        const char* line; // the logged line's function, object and message; empty: nothing logged
    };
    // For "A/X/Y" the walk stops at X, so the error names X and the log line names A, the group
    // being searched. Missing values are logged with the group the call started from, here the
    // root, even when the path leads to A/B. Climbing above the root throws without a log line,
    // also from hasGroup(). The root has four groups and one value, so 4 and 1 are the first
    // invalid indexes.
    const Case cases[] = {
        { [&] { (void)readOnly.group("A/X/Y"); }, "Group 'X' not found",
            "[OEM::Group::group] this=[Group: Name=A Type=]: LocalName=X not found in Path=/A" },
        { [&] { (void)readOnly.value("A/B/Missing"); }, "Value 'Missing' not found",
            "[OEM::Group::value] this=[Group: Name= Type=]: VName=Missing not found in Path=" },
        { [&] { (void)modifiable.value("A/B/Missing"); }, "Value 'A/B/Missing' not found",
            "[OEM::Group::value] this=[Group: Name= Type=]: PathName=A/B/Missing not found in Path=" },
        { [&] { (void)readOnly.value("Missing/V"); }, "Group 'Missing' not found",
            "[OEM::Group::group] this=[Group: Name= Type=]: LocalName=Missing not found in Path=" },
        { [&] { (void)readOnly.group(".."); }, "Group has no parent", "" },
        { [&] { (void)readOnly.hasGroup("A/../.."); }, "Group has no parent", "" },
        { [&] { (void)readOnly.parent(); }, "Group has no parent", "" },
        { [&] { (void)readOnly.groupAt(4); }, "Invalid group index", "" },
        { [&] { (void)readOnly.groupAt(-1); }, "Invalid group index", "" },
        { [&] { (void)readOnly.valueAt(1); }, "Invalid value index", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(thrownBy(c.call), c.error);
        // Taken once per case: the cases expect one line or none although earlier ones have
        // logged, so each call has to return just the lines added since the previous one.
        const auto lines = capture.lines();
        if (*c.line == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Fatal, because the checks below read lines[0].
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("(error)"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        }
    }
}

TEST(OEMTreeTest, TestsOfMissingItemsAnswerFalseAndLogNothing)
{
    Tree tree;
    LogTest::LogCapture capture;
    // The walk fails at its first step here, not at the last name; a missing group on the way must
    // give false just as a missing end does.
    EXPECT_FALSE(tree.root.hasGroup("X/B"));
    EXPECT_FALSE(tree.root.hasValue("X/B/V"));
    EXPECT_FALSE(tree.root.hasValue("A/X"));
    EXPECT_FALSE(tree.root.hasValue("Missing"));
    // An empty path means the group itself, so it is found on every group.
    EXPECT_TRUE(tree.root.hasGroup(""));
    EXPECT_EQ(tree.root.findGroup("A/B"), -1); // a name, not a path
    EXPECT_TRUE(capture.lines().empty());
}

TEST(OEMTreeTest, ReadersGiveFixedResultsForOtherTypes)
{
    // The order must follow the numbers of the type enumeration, because the index is compared
    // with type() below. A new type needs its entry at the matching position.
    const Variant values[] = {
        Variant(true), Variant(int32_t(5)), Variant(int64_t(-9)), Variant(1.5f), Variant(2.5),
        Variant("1"), Variant({ "a", "bc" }, 1), Variant("\x01\x02", 2),
    };
    for (int32_t type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        const Variant& v = values[type];
        EXPECT_EQ(v.type(), type);
        EXPECT_EQ(v.asBool(), type == vtBool);
        // Readers don't convert: the int64 value -9 and the string "1" both read as -1 here. Since
        // -1 can also be a stored number, only type() tells the two apart.
        EXPECT_EQ(v.asInt(), type == vtInt32 ? 5 : -1);
        EXPECT_EQ(v.asInt64(), type == vtInt64 ? -9 : -1);
        // NaN is unequal to everything, itself included, so the fallback of the floating-point
        // readers has to be tested with isnan.
        EXPECT_EQ(std::isnan(v.asFloat()), type != vtFloat);
        EXPECT_EQ(std::isnan(v.asDouble()), type != vtDouble);
        EXPECT_EQ(v.asString(), type == vtString ? "1" : "");
        EXPECT_EQ(v.listCount(), type == vtStringList ? 2 : -1);
        EXPECT_EQ(v.selectedIndex(), type == vtStringList ? 1 : -1);
        EXPECT_EQ(v.indexOf("bc"), type == vtStringList ? 1 : -1);
        EXPECT_EQ(v.blobSize(), type == vtBlob ? 2u : 0u);
        EXPECT_EQ(v.blobData() != nullptr, type == vtBlob);
    }
    const Variant list({ "a", "bc" }, 0);
    EXPECT_EQ(list.listItem(1), "bc");
    EXPECT_EQ(list.listItem(2), ""); // index equal to the count
    EXPECT_EQ(list.listItem(-1), "");
    EXPECT_EQ(Variant(std::vector<std::string> { "a" }, 1).selectedIndex(), -1); // out-of-range index at construction
    // A null pointer gives an empty blob whatever length is passed, and a length of zero gives one
    // whatever the pointer.
    EXPECT_EQ(Variant(nullptr, 5).blobData(), nullptr);
    EXPECT_EQ(Variant("x", 0).blobSize(), 0u);
}

TEST(OEMTreeTest, SettersStoreOnlyIntoTheirType)
{
    Variant i(int32_t(1));
    EXPECT_FALSE(i.setBool(true));
    EXPECT_FALSE(i.setString("2"));
    // The argument's type picks the overload, and the stored type decides whether it is accepted:
    // an int32_t is stored in an int32 value and refused by a string.
    EXPECT_TRUE(i.set(int32_t(4)));
    EXPECT_EQ(i.asInt(), 4);

    Variant text("a");
    EXPECT_TRUE(text.set(std::string_view("b")));
    EXPECT_FALSE(text.set(int32_t(1)));
    EXPECT_EQ(text.asString(), "b");

    Variant list({ "x", "y", "z" }, 0);
    // On a list, set() changes the selection and not the items: a number selects by index, a text
    // by equal item. Of three items 2 is the last valid index, so 3 is refused and the selection
    // stays at 2.
    EXPECT_TRUE(list.set(int32_t(2)));
    EXPECT_FALSE(list.set(int32_t(3)));
    EXPECT_EQ(list.selectedIndex(), 2);
    EXPECT_TRUE(list.set(std::string_view("y")));
    EXPECT_FALSE(list.set(std::string_view("w")));
    EXPECT_EQ(list.selectedIndex(), 1);
    int32_t found = -1;
    EXPECT_TRUE(list.selectItem("x", &found));
    EXPECT_EQ(found, 0);
    // A selection can't be cleared this way; -1 is refused and item 0 stays selected.
    EXPECT_FALSE(list.setSelectedIndex(-1));
    EXPECT_EQ(list.selectedIndex(), 0);

    Variant blob("abc", 3);
    // Counts as success and empties the blob, although a length of 3 is given.
    EXPECT_TRUE(blob.setBlob(nullptr, 3));
    EXPECT_EQ(blob.blobSize(), 0u);
    EXPECT_TRUE(blob.setBlob("xy", 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.blobData()), blob.blobSize()), "xy");
    // Even the two floating-point types are kept apart; a float value takes setFloat() only.
    EXPECT_FALSE(Variant(1.0f).setDouble(1.0));
    EXPECT_TRUE(Variant(1.0f).setFloat(2.0f));
}

TEST(OEMTreeTest, AssignCopiesOnlyBetweenEqualTypesAndEqualLists)
{
    Variant int32(int32_t(1));
    EXPECT_FALSE(int32.assign(Variant(int64_t(2))));
    EXPECT_EQ(int32.asInt(), 1);
    EXPECT_TRUE(int32.assign(Variant(int32_t(3))));
    EXPECT_EQ(int32.asInt(), 3);

    Variant list({ "a", "b" }, 0);
    // The items have to be equal, since only then does an index mean the same in both lists. A
    // refused assignment leaves the old selection at 0.
    EXPECT_FALSE(list.assign(Variant({ "a", "c" }, 1)));
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_TRUE(list.assign(Variant({ "a", "b" }, 1)));
    EXPECT_EQ(list.selectedIndex(), 1);

    Variant blob("abc", 3);
    Variant other("de", 2);
    EXPECT_TRUE(blob.assign(other));
    // The source is changed after the assignment; a blob that shared its memory would now begin
    // with 'z'.
    other.setBlob("zz", 2);
    EXPECT_EQ(blob.blobSize(), 2u);
    EXPECT_EQ(blob.blobData()[0], 'd'); // a copy of its own
}

TEST(OEMTreeTest, ChangingATree)
{
    Group root;
    // Groups and values without a name are refused with a null pointer, so callers with names from
    // outside have to check the result.
    EXPECT_EQ(root.addGroup(""), nullptr);
    EXPECT_EQ(root.addValue("", Variant(true)), nullptr);
    Group* c = root.addGroup("C", "Tag");
    root.addGroup("A");
    root.addGroup("B");
    EXPECT_EQ(c->type(), "Tag");
    EXPECT_EQ(&c->parent(), &root);
    c->addValue("z", Variant(int32_t(1)));
    c->addValue("y", Variant(int32_t(2)));
    // An empty new name is ignored, so a group that had a name keeps it.
    c->setName("");
    EXPECT_EQ(c->name(), "C");

    auto adopted = std::make_unique<Group>("D", "");
    // Ownership moves into the tree and the unique_ptr is empty afterwards; the returned reference
    // is the way to reach the group from here on.
    Group& d = root.adoptGroup(std::move(adopted));
    EXPECT_EQ(&d.parent(), &root);

    // Sorts at every level reached here: the groups C, A, B, D become A, B, C, D, and the values
    // z, y inside C become y, z. Indexes taken before the call no longer fit.
    root.sortByName();
    ASSERT_EQ(root.groupCount(), 4);
    EXPECT_EQ(root.groupAt(0).name(), "A");
    EXPECT_EQ(root.groupAt(2).name(), "C");
    EXPECT_EQ(root.group("C").valueAt(0).name(), "y");

    root.removeGroup("B");
    // Removing a name that doesn't exist does nothing; the count falls from 4 to 3 through B
    // alone.
    root.removeGroup("Missing");
    EXPECT_EQ(root.groupCount(), 3);
    EXPECT_EQ(root.groupAt(1).name(), "C");
    root.group("C").removeValue("y");
    EXPECT_EQ(root.group("C").valueAt(0).name(), "z");

    // The copy is deep: its groups and values are new objects whose parents lie inside the copy,
    // so the later change of z to 9 in the source leaves 1 here.
    const Group copy(root);
    EXPECT_FALSE(copy.hasParent());
    EXPECT_EQ(&copy.group("C").parent(), &copy);
    EXPECT_EQ(copy.group("C").value("z").parent(), &copy.group("C"));
    root.group("C").value("z").content().setInt(9);
    EXPECT_EQ(copy.value("C/z").content().asInt(), 1);

    auto* heap = new Group(root.group("C"));
    // Having a parent doesn't mean being listed by it: this copy was not added to root's groups,
    // so the tree won't delete it and the test has to.
    EXPECT_TRUE(heap->hasParent()); // the copy keeps the source's parent
    heap->destroyIfRoot();          // so it stays
    delete heap;
    (new Group())->destroyIfRoot(); // a root deletes itself (the leak check would tell)
}
