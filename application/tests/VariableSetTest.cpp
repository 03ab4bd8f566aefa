// Text variables: the setters' texts, set keeping and replace overwriting, and the parent
// chain.
#include "application/src/VariableSet.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Time.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace Translation;

// Each setter turns its argument into text at once, and the whole map is compared, so a missing or
// an extra variable fails as well.
TEST(VariableSetTest, SettersWriteTheirTexts)
{
    VariableSet set;
    set.set("Text", "plain");
    // The cast selects the overload for C strings. A null pointer is stored as an empty text, and
    // the variable still exists.
    set.set("Null", static_cast<const char*>(nullptr));
    set.setInt("Negative", INT32_MIN);
    set.setInt("Zero", 0);
    set.setUInt("Unsigned", UINT32_MAX);
    set.setUInt64("Wide", UINT64_MAX);
    set.setBool("Yes", true);
    set.setBool("No", false);
    set.setResult("Result", ErrorCodes::resNotReady);
    // An unlisted result code has a text of its own, "<Unknown>", whereas the device enumerations
    // below give an empty text for values outside their lists, negative ones included.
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
    // The set keeps a pointer to its parent, as parent() shows below, so the parent must outlive
    // it.
    VariableSet set(&parent);
    // The parent's variable of the same name does not block this: only names in the set itself
    // count as taken.
    set.set("Own", "child");
    set.set("Own", "ignored");
    // The first value wins whichever setter comes later, so a number does not displace a text
    // either.
    set.setUInt64("Own", 5);
    EXPECT_EQ(set.get("Own"), "child");
    set.replace("Own", "replaced");
    EXPECT_EQ(set.get("Own"), "replaced");
    // Replacing a name that is not there yet creates it.
    set.replaceInt("Number", -3);
    set.replaceUInt64("Number", 7);
    set.replaceBool("Flag", true);
    EXPECT_EQ(set.get("Number"), "7");
    EXPECT_EQ(set.get("Flag"), "true");
    EXPECT_EQ(set.get("Shared"), "parent");
    EXPECT_TRUE(set.has("Shared"));
    // Setting and replacing in the child must not write through to the parent.
    EXPECT_FALSE(parent.has("Own") && parent.get("Own") != "parent");
    EXPECT_FALSE(set.has("Missing"));
    // A missing name reads as an empty text, just like a variable set to "", so only has() can
    // tell them apart.
    EXPECT_EQ(set.get("Missing"), "");
    // Clearing drops the set's own variables but keeps the link, so the parent's "Own" shows
    // through again.
    set.clear();
    EXPECT_TRUE(set.variables().empty());
    EXPECT_EQ(set.parent(), &parent);
    EXPECT_EQ(set.get("Own"), "parent");

    // Names are ordered bytewise: a proper prefix first, upper case before lower case.
    VariableSet ordered;
    // The names are added out of order, so the expected list can come only from the ordering of
    // the map.
    for (const char* name : { "b", "B", "MountPoint1", "MountPoint", "MountPoint0" })
        ordered.set(name, "");
    std::vector<std::string> names;
    for (const auto& [name, value] : ordered.variables())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string> { "B", "MountPoint", "MountPoint0", "MountPoint1", "b" }));

    std::ostringstream dump;
    Log::ObjectDumper dumper(dump);
    dumper.dumpObject(parent);
    // The count of 2 stands for "Shared" and "Own", the variables the parent holds itself.
    EXPECT_NE(dump.str().find("Vars=[(map:2)"), std::string::npos) << dump.str();
}

namespace {

// In the expected texts a control byte is a backslash with three decimal digits. The padding
// matters when a digit follows: a tab before 7 gives \0097, while \97 would be read by Lua as the
// letter "a".
struct PreambleCase {
    const char* name;
    std::string value;
    std::string written; // the value as the preamble writes it
};

// Values set as texts are written as texts, however much they look like numbers.
const PreambleCase PreambleCases[] = {
    { "Integer", "12", "\"12\"" },
    { "Label", "0001234567890123", "\"0001234567890123\"" },
    { "Serial", "10766317104598997", "\"10766317104598997\"" },
    { "Exponent", "1e3", "\"1e3\"" },
    { "Hexadecimal", "0x10", "\"0x10\"" },
    { "LeadingZeros", "007", "\"007\"" },
    { "Infinity", "inf", "\"inf\"" },
    { "Negative", "-5", "\"-5\"" },
    { "Empty", "", "\"\"" },
    { "DecimalComma", "1,5", "\"1,5\"" },
    { "Quote", "a\"b", "\"a\\\"b\"" },
    { "TrailingBackslash", "dir\\", "\"dir\\\\\"" },
    { "LineBreakAndTab", "a\nb\t7", "\"a\\010b\\0097\"" },
    { "ControlBytes", std::string("\x01\x1f\0x", 4), "\"\\001\\031\\000x\"" },
    { "NonASCII", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"" },
};

void PrintTo(const PreambleCase& c, std::ostream* out) { *out << c.name; }

class PreambleTableTest : public testing::TestWithParam<PreambleCase> {};

// A variable is written twice, as a local and as a field of Vars, and both must carry the same
// escaped text. The value is passed as a std::string, so the zero byte in ControlBytes does not
// cut it short.
TEST_P(PreambleTableTest, WritesTextsEscaped)
{
    VariableSet set;
    set.set("V", GetParam().value);
    std::ostringstream out;
    set.writeLuaPreamble(out);
    const std::string& v = GetParam().written;
    EXPECT_EQ(out.str(), "Vars = { }\nlocal V = " + v + ";\nVars.V = " + v + ";\n");
}

INSTANTIATE_TEST_SUITE_P(Values, PreambleTableTest, testing::ValuesIn(PreambleCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Whether a value is a number depends on the setter that stored it last, not on how its text
// looks.
TEST(VariableSetTest, OnlyValuesSetAsNumbersAreNumbers)
{
    VariableSet set;
    set.setInt("Int", -5);
    // Too large for int32_t, so a detour through a signed type would show as a negative number.
    set.setUInt("UInt", 4000000000u);
    // Above 2 to the power of 53 (9007199254740992), where a double no longer holds every integer;
    // the digits must be written straight from the integer.
    set.setUInt64("Big", 10766317104598997ull);
    set.set("Text", "12");
    set.setInt("Text", 13); // kept as the text it was
    set.replaceInt("Replaced", 1);
    set.replace("Replaced", "007"); // a text now
    set.replaceUInt64("Again", 2);
    std::ostringstream out;
    set.writeLuaPreamble(out);
    EXPECT_EQ(out.str(),
        "Vars = { }\nlocal Again = 2;\nVars.Again = 2;\nlocal Big = 10766317104598997;\nVars.Big = 10766317104598997;\n"
        "local Int = -5;\nVars.Int = -5;\nlocal Replaced = \"007\";\nVars.Replaced = \"007\";\n"
        "local Text = \"12\";\nVars.Text = \"12\";\nlocal UInt = 4000000000;\nVars.UInt = 4000000000;\n");
    // Clearing has to forget the number marks too, or the text stored next under "Int" would be
    // written without quotes.
    set.clear();
    set.set("Int", "1");
    EXPECT_FALSE(set.isNumber("Int"));

    VariableSet time;
    // The calendar parts and the timestamp are stored as numbers, the weekday and the formatted
    // date as texts.
    time.setTime("T", Utils::Time(0), false);
    EXPECT_TRUE(time.isNumber("TYear"));
    EXPECT_TRUE(time.isNumber("TTimeStamp"));
    EXPECT_FALSE(time.isNumber("TWeekDay"));
    EXPECT_FALSE(time.isNumber("TDateShort"));
}

// The preamble follows the order of the names, whatever the order of setting. Vars is created even
// for an empty set, so code can index it without a check.
TEST(VariableSetTest, PreambleOrderAndOddNames)
{
    VariableSet empty;
    std::ostringstream none;
    empty.writeLuaPreamble(none);
    EXPECT_EQ(none.str(), "Vars = { }\n");

    VariableSet set;
    set.set("B", "x");
    set.setInt("A", 1);
    set.set("not a name", "y");
    // "end" is a reserved word in Lua. Neither it nor a name with blanks can be a local, so both
    // are written only as quoted keys of Vars.
    set.setInt("end", 2);
    std::ostringstream out;
    set.writeLuaPreamble(out);
    EXPECT_EQ(out.str(),
        "Vars = { }\nlocal A = 1;\nVars.A = 1;\nlocal B = \"x\";\nVars.B = \"x\";\nVars[\"end\"] = 2;\n"
        "Vars[\"not a name\"] = \"y\";\n");
}

TEST(VariableSetTest, TimeVariables)
{
    // 2024-03-05 07:08:09 UTC, a Tuesday.
    const Utils::Time time(1709622489ull * 1000000 + 123456);
    // The time is given in microseconds. The 123456 beyond the full second must not show in the
    // seconds or in the timestamp.
    VariableSet set;
    // setTime keeps existing names one by one: ScanYear stays, while the other parts are still
    // filled in around it.
    set.set("ScanYear", "kept");
    set.setTime("Scan", time, false);
    EXPECT_EQ(set.get("ScanYear"), "kept");
    const std::map<std::string, std::string> expected { { "ScanMonth", "3" }, { "ScanDay", "5" },
        { "ScanHour", "7" }, { "ScanMinute", "8" }, { "ScanSecond", "9" }, { "ScanWeekDay", "Tue" },
        { "ScanTimeStamp", "1709622489" } };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(set.get(name), value) << name;
    EXPECT_FALSE(set.get("ScanDateShort").empty());
    // The replacing form overwrites the year that setTime had to leave alone.
    set.replaceTime("Scan", time, false);
    EXPECT_EQ(set.get("ScanYear"), "2024");

    VariableSet local;
    // An empty prefix gives the bare names. The timestamp must be the same for local time, since
    // it counts from the epoch and knows no time zone.
    local.setTime("", time, true);
    EXPECT_EQ(local.get("TimeStamp"), "1709622489");

    VariableSet epoch;
    // Zero is a valid time, the epoch, and must not be treated as unset.
    epoch.setTime("", Utils::Time(0), false);
    for (const auto& [name, value] : std::map<std::string, std::string> { { "TimeStamp", "0" }, { "Year", "1970" },
             { "Month", "1" }, { "Day", "1" }, { "WeekDay", "Thu" } })
        EXPECT_EQ(epoch.get(name), value) << name;
}
