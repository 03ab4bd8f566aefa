// Text variables: the setters' texts, set keeping and replace overwriting, and the parent
// chain.
#include "application/src/VariableSet.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace Translation;

TEST(VariableSetTest, SettersWriteTheirTexts)
{
    VariableSet set;
    set.set("Text", "plain");
    set.set("Null", static_cast<const char*>(nullptr));
    set.setInt("Negative", INT32_MIN);
    set.setInt("Zero", 0);
    set.setUInt("Unsigned", UINT32_MAX);
    set.setUInt64("Wide", UINT64_MAX);
    set.setBool("Yes", true);
    set.setBool("No", false);
    set.setResult("Result", ErrorCodes::resNotReady);
    set.setResult("Unknown", ErrorCodes::EResult(999));
    set.set("Class", Devices::dcLogical);
    set.set("Bus", Devices::btUSB);
    set.set("Volume", Devices::ldtRemovableDisk);
    set.set("Disk", Devices::pdtFixedDisk);
    set.set("OutOfList", Devices::EBusType(11));
    set.set("Negative enum", Devices::EDeviceClass(-1));
    const std::map<std::string, std::string> expected {
        { "Text", "plain" }, { "Null", "" }, { "Negative", "-2147483648" }, { "Zero", "0" },
        { "Unsigned", "4294967295" }, { "Wide", "18446744073709551615" }, { "Yes", "true" }, { "No", "false" },
        { "Result", "resNotReady" }, { "Unknown", "<Unknown>" }, { "Class", "dcLogical" }, { "Bus", "btUSB" },
        { "Volume", "ldtRemovableDisk" }, { "Disk", "pdtFixedDisk" }, { "OutOfList", "" }, { "Negative enum", "" },
    };
    EXPECT_EQ(set.variables(), expected);
}

TEST(VariableSetTest, SetKeepsReplaceOverwritesAndParentsShowThrough)
{
    VariableSet parent;
    parent.set("Shared", "parent");
    parent.set("Own", "parent");
    VariableSet set(&parent);
    set.set("Own", "child");
    set.set("Own", "ignored");
    set.setUInt64("Own", 5);
    EXPECT_EQ(set.get("Own"), "child");
    set.replace("Own", "replaced");
    EXPECT_EQ(set.get("Own"), "replaced");
    set.replaceInt("Number", -3);
    set.replaceUInt64("Number", 7);
    set.replaceBool("Flag", true);
    EXPECT_EQ(set.get("Number"), "7");
    EXPECT_EQ(set.get("Flag"), "true");
    EXPECT_EQ(set.get("Shared"), "parent");
    EXPECT_TRUE(set.has("Shared"));
    EXPECT_FALSE(parent.has("Own") && parent.get("Own") != "parent");
    EXPECT_FALSE(set.has("Missing"));
    EXPECT_EQ(set.get("Missing"), "");
    set.clear();
    EXPECT_TRUE(set.variables().empty());
    EXPECT_EQ(set.parent(), &parent);
    EXPECT_EQ(set.get("Own"), "parent");

    // Names are ordered bytewise: a proper prefix first, upper case before lower case.
    VariableSet ordered;
    for (const char* name : { "b", "B", "MountPoint1", "MountPoint", "MountPoint0" })
        ordered.set(name, "");
    std::vector<std::string> names;
    for (const auto& [name, value] : ordered.variables())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string> { "B", "MountPoint", "MountPoint0", "MountPoint1", "b" }));

    std::ostringstream dump;
    Log::ObjectDumper dumper(dump);
    dumper.dumpObject(parent);
    EXPECT_NE(dump.str().find("Vars=[(map:2)"), std::string::npos) << dump.str();
}
