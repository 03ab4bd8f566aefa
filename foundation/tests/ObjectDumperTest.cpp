// Object dumps: member names, value formats and escaping, lists and maps with their limits,
// pointers, and the multi-line form.
#include "foundation/src/Log/ObjectDumper.h"

#include "foundation/src/ErrorCodes/EResult.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace Probe {

    // FBegin and FEnd are the stored values, and the size is worked out while dumping, so it
    // cannot disagree with them: 0x10 and 0x30 give 0x20. With FEnd below FBegin the unsigned
    // subtraction would wrap to a huge number.
    struct Extent {
        uint64_t FBegin = 0;
        uint64_t FEnd = 0;
        void dumpMembers(Log::ObjectDumper& dumper) const
        {
            // Must come before the members, because the base applies to the numbers written after
            // it.
            dumper.setHexadecimal();
            dumper.member("FBegin", FBegin).member("FEnd", FEnd).member("Size", FEnd - FBegin);
        }
    };

    // Has no dump operation at all, so the dumper has only the type name to write.
    struct Empty { };

    // FFull goes in as the third argument for FValues and FRows but not for FNames, so one object
    // shows fields with and without the full listing.
    struct Record {
        std::vector<int> FValues;
        std::map<std::string, int> FNames;
        std::vector<std::vector<int>> FRows;
        bool FFull = false;
        void dumpMembers(Log::ObjectDumper& dumper) const
        {
            dumper.member("FValues", FValues, FFull).member("FNames", FNames).member("FRows", FRows, FFull);
        }
    };

    // The virtual functions make the type polymorphic, which is what lets a dump through a Base
    // pointer find the actual class.
    struct Base {
        int FBase = 1;
        virtual ~Base() = default;
        virtual void dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FBase", FBase); }
    };

    struct Derived : Base {
        int FExtra = 2;
        void dumpMembers(Log::ObjectDumper& dumper) const override
        {
            // The base part is dumped by an explicit call. Without it FBase would be missing from
            // the dump, and its place here puts it ahead of FExtra.
            Base::dumpMembers(dumper);
            dumper.member("FExtra", FExtra);
        }
    };

    // A device family that names the operation debugPrint.
    struct Device {
        void debugPrint(Log::ObjectDumper& dumper) const { dumper.member("Identifier", std::string("PD:1")); }
    };

    // FNext is a plain pointer that owns nothing, so nodes may point at each other in a ring
    // without any trouble on destruction.
    struct Node {
        int FValue = 0;
        const Node* FNext = nullptr;
        void dumpMembers(Log::ObjectDumper& dumper) const
        {
            dumper.member("FValue", FValue).member("FNext", FNext);
        }
    };

    // Both enums have a small underlying type. Written as a character, 200 would be a single odd
    // byte; the tests expect the decimal number, and the sign kept for -3.
    enum EColour : uint8_t { coRed = 1, coBlue = 200 };
    enum class ESigned : int16_t { Minus = -3 };

} // namespace Probe

// T is deduced from the argument's static type, so a Derived passed as const Base& is dumped with
// T = Base. ObjectsAndPointers relies on this for the name in the dump.
template <class T> std::string dumpOf(const T& object)
{
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(object);
    return out.str();
}

// One member "V" holding the value, inside an object named Box.
template <class T> std::string valueDump(const T& value)
{
    // beginObject takes the name as text and a null address here, so the frame is the same "[Box:
    // V=...]" for every value type and the tests compare only what follows "V=".
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.beginObject("Box", nullptr);
    dumper.member("V", value);
    dumper.endObject();
    return out.str();
}

// Builds the form in which the dumper writes addresses: 16 uppercase hexadecimal digits, padded
// with zeros and without "0x". A pointer of value 0x7FFE10 becomes 00000000007FFE10. The buffer of
// 24 holds the 16 digits and the closing zero.
std::string address(const void* pointer)
{
    char text[24];
    std::snprintf(
        text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

TEST(ObjectDumperTest, MembersLoseTheirPrefix)
{
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.beginObject("Box", nullptr);
    // The leading F goes only when an uppercase letter follows: FSize becomes Size and FA becomes
    // A. A lowercase letter, a digit or nothing after it keeps the name whole, as in Fx, Ff, F1
    // and F.
    for (const char* name : { "FSize", "Fx", "Size", "F", "FA", "F1", "Ff" })
        dumper.member(name, 1);
    dumper.endObject();
    EXPECT_EQ(out.str(), "[Box: Size=1 Fx=1 Size=1 F=1 A=1 F1=1 Ff=1]");
}

TEST(ObjectDumperTest, ValuesByType)
{
    // The zero after '2' ends the text, so x, y and z must not appear in the dump although they
    // belong to the array.
    const uint8_t serial[8] = { 'S', 'N', '4', '2', 0, 'x', 'y', 'z' };
    const char label[4] = { 'A', 'B', 'C', 'D' }; // no zero byte: the whole array, no further
    const std::array<uint8_t, 3> code { 'a', 'b', 0 };
    EXPECT_EQ(valueDump(true), "[Box: V=1]");
    EXPECT_EQ(valueDump(false), "[Box: V=0]");
    EXPECT_EQ(valueDump(int32_t(-5)), "[Box: V=-5]");
    EXPECT_EQ(valueDump(uint64_t(18446744073709551615ull)), "[Box: V=18446744073709551615]");
    EXPECT_EQ(valueDump(int16_t(300)), "[Box: V=300]");
    EXPECT_EQ(valueDump('P'), "[Box: V=P]");
    EXPECT_EQ(valueDump(uint8_t('7')), "[Box: V=7]");
    // A lone blank is quoted like a text holding a blank; unquoted it could not be told from the
    // separator between members.
    EXPECT_EQ(valueDump(uint8_t(' ')), "[Box: V=' ']");
    EXPECT_EQ(valueDump(serial), "[Box: V=SN42]");
    EXPECT_EQ(valueDump(label), "[Box: V=ABCD]");
    EXPECT_EQ(valueDump(code), "[Box: V=ab]");
    EXPECT_EQ(valueDump(Probe::coBlue), "[Box: V=200]");
    EXPECT_EQ(valueDump(Probe::ESigned::Minus), "[Box: V=-3]");
    EXPECT_EQ(valueDump(ErrorCodes::resNotFound), "[Box: V=9]"); // a result code by number
    EXPECT_EQ(valueDump(2.5), "[Box: V=2.5]");
    // The expected text is split before the "e" because a hexadecimal escape takes every
    // hexadecimal digit that follows: "\x9fe" would be read as one escape, not as a byte and a
    // letter.
    EXPECT_EQ(valueDump(std::u16string(u"Gr\u00fc\u00dfe")),
        "[Box: V=Gr\xc3\xbc\xc3\x9f"
        "e]");
    EXPECT_EQ(valueDump(static_cast<const char*>(nullptr)), "[Box: V=null]");
}

// Two separate rules meet here. Brackets, apostrophes and backslashes get a backslash wherever
// they stand, while quotes are added only when the text holds a blank. So "it's" is escaped but
// not quoted, and "it's [a b]" is both. An empty text gets no quotes.
TEST(ObjectDumperTest, TextsAreEscapedAndQuoted)
{
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        { "plain", "plain" },
        { "a b", "'a b'" },
        { "x[1]", "x\\[1\\]" },
        { "it's", "it\\'s" },
        { "back\\slash", "back\\\\slash" },
        { "it's [a b]", "'it\\'s \\[a b\\]'" },
        { "", "" },
    };
    // clang-format on
    for (const auto& [text, written] : cases)
        EXPECT_EQ(valueDump(text), "[Box: V=" + written + "]") << text;
}

TEST(ObjectDumperTest, HexadecimalDumpLeavesTheStreamInHexadecimal)
{
    std::ostringstream out;
    {
        // The inner scope destroys the dumper before the stream is used again, so the check covers
        // what is left on the stream after the dumper's lifetime.
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(Probe::Extent { 0x10, 0x30 });
    }
    out << ' ' << 255 << ' ' << 0;
    // showbase gives no prefix to zero
    EXPECT_EQ(out.str(), "[Extent: Begin=0x10 End=0x30 Size=0x20] 0xff 0");
}

// The number after "list:" or "map:" is the real element count, not the count shown: seven values
// print as list:7 followed by five of them. Each nested list has its own limit, so the first row
// also stops after 5 of its 6.
TEST(ObjectDumperTest, ListsAndMapsShowFiveElementsUnlessFull)
{
    Probe::Record record;
    record.FValues = { 1, 2, 3, 4, 5, 6, 7 };
    record.FNames = { { "a", 1 }, { "b c", 2 } };
    record.FRows = { { 1, 2, 3, 4, 5, 6 }, {} };
    EXPECT_EQ(dumpOf(record),
        "[Record: Values=[(list:7) 1 2 3 4 5] Names=[(map:2) a=1 'b c'=2] Rows=[(list:2) [(list:6) 1 2 3 4 "
        "5] "
        "[(list:0)]]]");
    record.FFull = true;
    // full reaches lists nested at any depth inside the field, and ends with it
    EXPECT_EQ(dumpOf(record),
        "[Record: Values=[(list:7) 1 2 3 4 5 6 7] Names=[(map:2) a=1 'b c'=2] Rows=[(list:2) [(list:6) 1 2 3 "
        "4 5 6] "
        "[(list:0)]]]");
    EXPECT_EQ(valueDump(std::map<int, int> {}), "[Box: V=[(map:0)]]");
    EXPECT_EQ(valueDump(std::set<std::string> { "x", "y" }), "[Box: V=[(list:2) x y]]");
}

TEST(ObjectDumperTest, CountsStayDecimalInHexadecimalDumps)
{
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.setHexadecimal();
    dumper.beginObject("Box", nullptr);
    // In base 16 the count would read 0x14. The elements follow the dumper's base and the count
    // does not, and the limit of five still holds.
    dumper.member("V", std::vector<int>(20, 255));
    dumper.endObject();
    EXPECT_EQ(out.str(), "[Box: V=[(list:20) 0xff 0xff 0xff 0xff 0xff]]");
}

TEST(ObjectDumperTest, ObjectsAndPointers)
{
    const Probe::Derived derived;
    // Static type Base, actual class Derived: the two dumps of this object below differ only in
    // which of them gives the name. The members are the same both times because dumpMembers is
    // virtual.
    const Probe::Base& asBase = derived;
    EXPECT_EQ(dumpOf(Probe::Empty {}), "[Empty:]");
    EXPECT_EQ(dumpOf(Probe::Device {}), "[Device: Identifier=PD:1]");
    // an object is named after the type it is dumped as ...
    EXPECT_EQ(dumpOf(asBase), "[Base: Base=1 Extra=2]");
    // ... one reached through a pointer after its actual class
    EXPECT_EQ(valueDump(&asBase), "[Box: V=[Derived: Base=1 Extra=2]]");
    EXPECT_EQ(valueDump(std::shared_ptr<Probe::Base>(std::make_shared<Probe::Derived>())),
        "[Box: V=[Derived: Base=1 Extra=2]]");
    EXPECT_EQ(valueDump(static_cast<const Probe::Base*>(nullptr)), "[Box: V=null]");
    EXPECT_EQ(valueDump(std::shared_ptr<Probe::Base>()), "[Box: V=null]");
    EXPECT_EQ(valueDump(std::unique_ptr<Probe::Extent>()), "[Box: V=null]");
    EXPECT_EQ(
        valueDump(std::vector<std::shared_ptr<Probe::Base>> { nullptr, std::make_shared<Probe::Base>() }),
        "[Box: V=[(list:2) null [Base: Base=1]]]");
    // An int has no members to dump, so a pointer to it is written as its address and the 5 does
    // not appear.
    const int number = 5;
    EXPECT_EQ(valueDump(&number), "[Box: V=" + address(&number) + "]");
}

// The two nodes form a ring, first to second and back. The dump follows second, meets first again
// and writes only its type and address with no opening brace. Without that stop it would never
// end.
TEST(ObjectDumperTest, MultiLineFormStopsAtObjectsSeenBefore)
{
    Probe::Node first;
    Probe::Node second;
    first.FValue = 1;
    first.FNext = &second;
    second.FValue = 2;
    second.FNext = &first;
    std::vector<Log::ObjectDumper::Line> lines;
    {
        Log::ObjectDumper dumper(lines);
        dumper.dumpObject(first);
    }
    // Each line pairs a nesting depth with its text. An object reached through a pointer opens on
    // the member's own line at depth 1, its members stand at depth 2, and its closing brace
    // returns to depth 1.
    const std::vector<Log::ObjectDumper::Line> expected {
        { 0, "Node@" + address(&first) + "{" },
        { 1, "Value=1" },
        { 1, "Next=Node* -> Node@" + address(&second) + "{" },
        { 2, "Value=2" },
        { 2, "Next=Node* -> Node@" + address(&first) },
        { 1, "}" },
        { 0, "}" },
    };
    EXPECT_EQ(lines, expected);
}

TEST(ObjectDumperTest, MultiLineFormListsEveryElementOnItsOwnLine)
{
    // Six elements, one more than the one-line form would show without the full flag, so the loop
    // below would notice a limit applied here too.
    const std::vector<int> values { 1, 2, 3, 4, 5, 6 };
    const std::map<int, std::string> names { { 1, "a b" } };
    std::vector<Log::ObjectDumper::Line> lines;
    {
        Log::ObjectDumper dumper(lines);
        // The address of the line list serves only as a known pointer for the "Box@" heading.
        dumper.beginObject("Box", &lines);
        dumper.member("Values", values)
            .member("Names", names)
            .member("Null", static_cast<Probe::Node*>(nullptr));
        dumper.endObject();
    }
    // Addresses differ from run to run, so the expected lines are built from the same variables
    // that were dumped.
    std::vector<Log::ObjectDumper::Line> expected { { 0, "Box@" + address(&lines) + "{" },
        { 1, "Values=iterable<int>@" + address(&values) + "{" } };
    for (int value : values)
        expected.push_back({ 2, std::to_string(value) });
    expected.insert(expected.end(),
        {
            { 1, "}" },
            { 1, "Names=keyvalue<int,string>@" + address(&names) + "{" },
            { 2, "1 -> a b" }, // no escaping in this form
            { 1, "}" },
            { 1, "Null=null" },
            { 0, "}" },
        });
    EXPECT_EQ(lines, expected);
}

} // namespace
