// The settings tree: path rules of nodes and entries, creation on the way, and the
// conversions between the three entry types.
#include "application/src/Configuration/ConfigNode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace Configuration;

// Drives settings trees and single entries that live inside one test, so no test sees another's
// leftovers. Calls to node() and group() build the levels a path names, while findNode(),
// findGroup(), hasNode() and hasGroup() leave the tree as it is, so the tests use the second kind
// to observe what the first kind did. The later tests set a ConfigValue and read it back through
// its three getters, whose answers depend on the setter called last.
TEST(ConfigNodeTest, NodeCreatesWhatIsMissingOnTheWay)
{
    ConfigNode root("", "");
    ConfigValue& entry = root.node("A/B/E");
    // Type 0 is the unset state, which reads as 0 and as an empty text instead of failing.
    EXPECT_EQ(entry.type(), 0);
    EXPECT_EQ(entry.getInt(), 0);
    EXPECT_EQ(entry.getString(), "");
    ASSERT_TRUE(root.hasGroup("A/B"));
    EXPECT_EQ(root.findGroup("A/B")->path(), "//A/B"); // the root's path is "/" and its empty name
    // Comparing addresses shows that a second call finds the same entry rather than making a twin.
    EXPECT_EQ(&root.node("A/B/E"), &entry);
    // Groups are not counted as entries: A holds the group B but no entry of its own.
    EXPECT_EQ(root.findGroup("A")->nodeCount(), 0);

    ConfigValue& unnamed = root.node("");
    EXPECT_EQ(unnamed.name(), "");
    // The unnamed entry is the root's first, since E went into A/B, so its index is 0.
    EXPECT_EQ(root.indexOfNode(""), 0);
}

TEST(ConfigNodeTest, PathsIgnoreLeadingDoubledAndTrailingSlashes)
{
    ConfigNode root("", "");
    root.node("Windows/Main").setInt(1);
    root.node("DebugLog").setInt(2);
    struct Case {
        const char* path;
        int expected; // -1: not found
    };
    // The last three paths fail for different reasons: "Windows" is a group and not an entry,
    // "Windows/Main/X" would have to pass through an entry, and "X/Main" starts at a missing
    // group.
    const Case entries[] = {
        { "Windows/Main", 1 }, { "//Windows//Main", 1 }, { "/Windows/Main", 1 }, { "/DebugLog", 2 },
        { "DebugLog/", 2 }, { "Windows", -1 }, { "Windows/Main/X", -1 }, { "X/Main", -1 },
    };
    for (const auto& c : entries) {
        SCOPED_TRACE(c.path);
        const ConfigValue* found = root.findNode(c.path);
        EXPECT_EQ(found ? found->getInt() : -1, c.expected);
        EXPECT_EQ(root.hasNode(c.path), c.expected >= 0);
    }
    // An empty path means the start node itself for groups, whereas node("") makes an unnamed
    // entry.
    EXPECT_EQ(root.findGroup(""), &root);
    EXPECT_EQ(root.findGroup("//Windows/"), root.findGroup("Windows"));
    // group() would create a missing group, so the equal address proves that trailing slashes add
    // no unnamed level.
    EXPECT_EQ(&root.group("Windows//"), root.findGroup("Windows"));
    EXPECT_EQ(root.findGroup("Main"), nullptr);
}

TEST(ConfigNodeTest, TestsCreateNothingButRemoveNodeDoes)
{
    ConfigNode root("", "");
    EXPECT_FALSE(root.hasNode("A/B/E"));
    EXPECT_FALSE(root.hasGroup("A"));
    // The result is false because E did not exist, yet the call still builds A and B. The two
    // checks above therefore have to come first.
    EXPECT_FALSE(root.removeNode("A/B/E"));
    EXPECT_TRUE(root.hasGroup("A/B")); // created on the way

    root.node("A/B/E").setString("x");
    root.node("A/B/F");
    EXPECT_TRUE(root.removeNode("A/B/E"));
    EXPECT_EQ(root.findGroup("A/B")->nodeAt(0).name(), "F"); // the gap is closed
    // The empty path would mean the root, which cannot remove itself.
    EXPECT_FALSE(root.removeGroup(""));
    EXPECT_FALSE(root.removeGroup("A/X"));
    // Removal takes the last group of the path and leaves its parent, so A must go in a call of
    // its own.
    EXPECT_TRUE(root.removeGroup("A/B/"));
    EXPECT_FALSE(root.hasGroup("A/B"));
    EXPECT_TRUE(root.hasGroup("A"));
    EXPECT_TRUE(root.removeGroup("A"));
    EXPECT_EQ(root.groupCount(), 0);
}

TEST(ConfigNodeTest, EntryConversions)
{
    struct Case {
        const char* what;
        void (*set)(ConfigValue&);
        int32_t integer;
        const char* text;
        float number;
    };
    // Text gives the integer at its start, clamped to the int32_t range, and 0 without digits;
    // getFloat() does not parse text, so "5" still gives 0. Floats are cut towards zero, -2.7 to
    // -2, and clamped as integers; their text keeps six significant digits, so 1234567 becomes
    // 1.23457e+06.
    const Case cases[] = {
        { "text 42abc", [](ConfigValue& v) { v.setString("42abc"); }, 42, "42abc", 0 },
        { "text abc", [](ConfigValue& v) { v.setString("abc"); }, 0, "abc", 0 },
        { "text with blanks and sign", [](ConfigValue& v) { v.setString(" \t-17x"); }, -17, " \t-17x", 0 },
        { "text too large", [](ConfigValue& v) { v.setString("99999999999"); }, INT32_MAX, "99999999999", 0 },
        { "text too small", [](ConfigValue& v) { v.setString("-99999999999"); }, INT32_MIN, "-99999999999", 0 },
        { "text 5", [](ConfigValue& v) { v.setString("5"); }, 5, "5", 0 },
        { "float -2.7", [](ConfigValue& v) { v.setFloat(-2.7f); }, -2, "-2.7", -2.7f },
        { "float 1e20", [](ConfigValue& v) { v.setFloat(1e20f); }, INT32_MAX, "1e+20", 1e20f },
        { "float 1234567", [](ConfigValue& v) { v.setFloat(1234567.0f); }, 1234567, "1.23457e+06", 1234567.0f },
        { "float 0.0001", [](ConfigValue& v) { v.setFloat(0.0001f); }, 0, "0.0001", 0.0001f },
        { "integer 5", [](ConfigValue& v) { v.setInt(5); }, 5, "5", 5.0f },
        { "integer negative", [](ConfigValue& v) { v.setInt(-120); }, -120, "-120", -120.0f },
        { "unset", [](ConfigValue&) {}, 0, "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigValue value("v");
        c.set(value);
        EXPECT_EQ(value.getInt(), c.integer);
        EXPECT_EQ(value.getString(), c.text);
        EXPECT_FLOAT_EQ(value.getFloat(), c.number);
    }
    ConfigValue nan("n");
    // Comparisons with NaN are false, so clamping to a range cannot catch it, and converting it to
    // an integer is undefined in C++. The rule is therefore 0.
    nan.setFloat(NAN);
    EXPECT_EQ(nan.getInt(), 0);
}

TEST(ConfigNodeTest, SettersReplaceTheOtherMembers)
{
    ConfigValue value("v");
    value.setInt(7);
    value.setString("12");
    EXPECT_EQ(value.type(), ConfigValue::vtString);
    EXPECT_EQ(value.getInt(), 12); // parsed from the text: the old integer is gone
    value.setFloat(1.5f);
    EXPECT_EQ(value.getString(), "1.5");
    value.reset();
    EXPECT_EQ(value.type(), 0);
    EXPECT_EQ(value.getString(), "");
    EXPECT_EQ(value.getFloat(), 0);
}
