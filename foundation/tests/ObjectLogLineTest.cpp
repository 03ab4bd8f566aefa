// Log lines: the insertion and escaping rules, the object part, the text of a finished line,
// the level tests, and lines written through the log-site macros.
#include "foundation/src/Log/ObjectLogLine.h"

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/LoggableCopy.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Switches its dump to hexadecimal, which lets the tests tell where that base carries on: into
// later numbers after an insertion into the message, but not after setObject.
struct Extent {
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
    void dumpMembers(Log::ObjectDumper& dumper) const
    {
        dumper.setHexadecimal();
        dumper.member("FBegin", FBegin).member("FEnd", FEnd).member("Size", FEnd - FBegin);
    }
};

// A line whose time and thread can be set, for the text of a finished line.
class TimedLine : public Log::ObjectLogLine {
public:
    using ObjectLogLine::ObjectLogLine;
    // Replaces the time and thread of the line with fixed ones, so that the whole finished text
    // can be compared. The time is in microseconds since 1970 UTC. Returns the line so that
    // further calls can be chained.
    TimedLine& stamp(uint64_t unixTimeUS, uint32_t threadId)
    {
        setTime(unixTimeUS);
        setThreadId(threadId);
        return *this;
    }
};

// Sets TZ for the test and reloads the zone rules; restores the previous setting.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The old value is copied at once, since the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* previous = std::getenv("TZ")) {
            FHadPrevious = true;
            FPrevious = previous;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        // A variable that was not set is removed again rather than set to an empty text, because
        // an empty TZ has a meaning of its own. The zone rules are then reloaded, or the C library
        // could go on using the test's zone.
        if (FHadPrevious)
            ::setenv("TZ", FPrevious.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells "TZ was not set" from "TZ was set to an empty text"; FPrevious is empty in both cases.
    bool FHadPrevious = false;
    std::string FPrevious;
};

// Keeps the lines away from standard error and restores the levels a test changes.
class ObjectLogLineTest : public testing::Test {
protected:
    // Runs after each test, also after a failed one, so a raised minimum cannot hide the lines of
    // the next test. FCapture is still alive at this point, because members are destroyed after
    // the destructor's body.
    ~ObjectLogLineTest() override { Log::minimumLevel = 0; }
    LogTest::LogCapture FCapture;
};

// One row of a table test: a label for the failure message, the insertions to make on a fresh
// line, and the message text they must produce.
struct InsertionCase {
    const char* what;
    std::function<void(Log::ObjectLogLine&)> insert;
    std::string message;
};

// The blank after a named value is not written with the value but held back until something else
// is inserted: A=1 alone ends without one, and a following B=2 gives "A=1 B=2". A text that starts
// with its own blank does not get a second, an empty text leaves the blank waiting, and
// manipulators neither take it nor use it up.
TEST_F(ObjectLogLineTest, InsertionRules)
{
    using Log::fieldName;
    // Typed variables are needed, as a bare nullptr would not say which kind of text is meant. The
    // lambdas that use them capture by copy.
    const char* nullText = nullptr;
    const char16_t* nullWide = nullptr;
    // clang-format off
    const InsertionCase cases[] = {
        { "texts add no blanks", [](auto& l) { l << "a" << "b"; }, "ab" },
        { "named value, then text", [](auto& l) { l << fieldName("Size") << 512 << "bytes"; }, "Size=512 bytes" },
        { "text with its own blank", [](auto& l) { l << fieldName("Size") << 512 << " bytes"; }, "Size=512 bytes" },
        { "two named values", [](auto& l) { l << fieldName("A") << 1 << fieldName("B") << 2; }, "A=1 B=2" },
        { "member function form", [](auto& l) { l << Log::ObjectLogLine::fieldName("A") << 1 << "x"; }, "A=1 x" },
        { "escapes", [](auto& l) { l << "x[1]\\y"; }, "x\\[1\\]\\\\y" },
        { "blanks, apostrophes", [](auto& l) { l << "it's a b"; }, "it's a b" },
        { "null text", [=](auto& l) { l << "a " << nullText; }, "a <null>" },
        { "empty text keeps the blank", [](auto& l) { l << fieldName("A") << 1 << "" << std::string() << "b"; }, "A=1 b" },
        { "empty value", [](auto& l) { l << fieldName("A") << "" << "b"; }, "A= b" },
        { "hexadecimal", [](auto& l) { l << std::hex << 255 << "," << 16 << "," << std::dec << 10; }, "0xff,0x10,10" },
        { "manipulators take no blank", [](auto& l) { l << fieldName("P") << std::hex << 255 << "x"; }, "P=0xff x" },
        { "width goes to the value", [](auto& l) { l << fieldName("A") << 1 << std::setw(4) << std::setfill('0') << 7; }, "A=1 0007" },
        { "booleans", [](auto& l) { l << true << "/" << false; }, "true/false" },
        { "named boolean", [](auto& l) { l << fieldName("B") << true << "x"; }, "B=true x" },
        { "one-byte numbers", [](auto& l) { l << uint8_t(65) << "," << int8_t(-2); }, "65,-2" },
        { "characters", [](auto& l) { l << 'A' << '['; }, "A[" },
        { "named characters", [](auto& l) { l << fieldName("C") << 'x' << ' ' << 'y' << fieldName("D") << 'z' << 'w'; }, "C=x yD=z w" },
        { "wide numbers", [](auto& l) { l << int64_t(-5) << "," << uint64_t(18446744073709551615ull) << "," << 2.5; }, "-5,18446744073709551615,2.5" },
        { "exception", [](auto& l) { l << "failed: " << std::runtime_error("bad [x]"); }, "failed: bad \\[x\\]" },
        { "result code", [](auto& l) { l << fieldName("Result") << ErrorCodes::resNotFound; }, "Result=resNotFound" },
        { "UTF-16 string, not escaped", [](auto& l) { l << std::u16string(u"a[\u00e9]"); }, "a[\xc3\xa9]" },
        { "UTF-16 text, escaped", [](auto& l) { l << u"a[\u00e9]"; }, "a\\[\xc3\xa9\\]" },
        { "null UTF-16 text", [=](auto& l) { l << nullWide; }, "<null>" },
        { "dumpable value", [](auto& l) { l << fieldName("E") << Extent { 1, 3 } << 10; }, "E=[Extent: Begin=0x1 End=0x3 Size=0x2] 0xa" },
        { "dumpable pointer", [](auto& l) { const Extent* none = nullptr; l << fieldName("P") << none; }, "P=null" },
    };
    // clang-format on
    const ScopedTimeZone zone("UTC0");
    // Each case gets its own line, so a base, width or fill character set by one cannot reach the
    // next.
    for (const InsertionCase& insertion : cases) {
        TimedLine line("Ns::Class::operation", "src/Ns/Class.cpp", 41, Log::lvInfo);
        // 45296999000 microseconds are 45296 seconds and 999 milliseconds, and 45296 is 12 * 3600
        // + 34 * 60 + 56, hence 12:34:56.999 in UTC.
        line.stamp(45296999000ull, 5);
        insertion.insert(line);
        // No object was set, so even with the object part asked for, only the blank and the colon
        // follow the function name.
        EXPECT_EQ(line.formatLine(true),
            "12:34:56.999 (info) (T:5) Class.cpp:41 [Ns::Class::operation] : " + insertion.message)
            << insertion.what;
    }
}

// Carries a text through the dumper, so that the object part and dumped values can be tested with
// the same control bytes as plain insertions.
struct Named {
    std::string FName;
    void dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FName", FName); }
};

// Texts from a medium must not break or forge a line: control bytes and bytes that are not
// valid UTF-8 come out as "\x" and two hexadecimal digits, whichever writer took them, while
// valid characters of any length stay.
TEST_F(ObjectLogLineTest, HostileTextsCannotBreakALine)
{
    using Log::fieldName;
    // clang-format off
    const InsertionCase cases[] = {
        { "newline", [](auto& l) { l << "a\nb"; }, "a\\x0Ab" },
        { "forged line", [](auto& l) { l << "x\r\n00:00:00.000 (error) [F] : y"; }, "x\\x0D\\x0A00:00:00.000 (error) \\[F\\] : y" },
        { "NUL inside a string", [](auto& l) { l << std::string("a\0b", 3); }, "a\\x00b" },
        { "ESC sequence", [](auto& l) { l << "\x1B[31mred"; }, "\\x1B\\[31mred" },
        { "DEL and tab", [](auto& l) { l << "\x7F\t"; }, "\\x7F\\x09" },
        { "lone continuation bytes", [](auto& l) { l << "\x80x\xBF"; }, "\\x80x\\xBF" },
        { "truncated sequence", [](auto& l) { l << "\xE2\x82" << "!"; }, "\\xE2\\x82!" },
        { "overlong slash", [](auto& l) { l << "\xC0\xAF"; }, "\\xC0\\xAF" },
        { "surrogate half", [](auto& l) { l << "\xED\xA0\x80"; }, "\\xED\\xA0\\x80" },
        { "beyond U+10FFFF", [](auto& l) { l << "\xF4\x90\x80\x80"; }, "\\xF4\\x90\\x80\\x80" },
        { "C1 control", [](auto& l) { l << "\xC2\x9B" "2J"; }, "\\xC2\\x9B2J" },
        { "valid characters stay", [](auto& l) { l << "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"; }, "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "an escape's look-alike stays apart", [](auto& l) { l << "\\x0A"; }, "\\\\x0A" },
        { "named value", [](auto& l) { l << fieldName("Name") << "a\nb" << "c"; }, "Name=a\\x0Ab c" },
        { "character", [](auto& l) { l << 'a' << '\n' << char(0xFF); }, "a\\x0A\\xFF" },
        { "UTF-16 string", [](auto& l) { l << std::u16string(u"[\n\u00e9]"); }, "[\\x0A\xC3\xA9]" },
        { "UTF-16 text", [](auto& l) { l << u"\x1B"; }, "\\x1B" },
        { "exception", [](auto& l) { l << std::runtime_error("bad\nline"); }, "bad\\x0Aline" },
        { "dump value", [](auto& l) { l << Named { "a\tb c" }; }, "[Named: Name='a\\x09b c']" },
    };
    // clang-format on
    const ScopedTimeZone zone("UTC0");
    // Every case also carries an object whose name holds a newline. Each pass therefore checks
    // three ways into a line: the object part, the insertion under test, and the copy.
    for (const InsertionCase& insertion : cases) {
        TimedLine line("F", "f.cpp", 1, Log::lvInfo);
        // Time zero in zone UTC0 prints as 00:00:00.000.
        line.stamp(0, 5);
        line.setObject(Named { "x\ny" });
        insertion.insert(line);
        // Kept in a variable because it is compared twice, with the expected text and with the
        // copy's own output. The copy must not escape again: a second pass would turn "\x0A" into
        // "\\x0A".
        const std::string text = line.formatLine(true);
        EXPECT_EQ(text, "00:00:00.000 (info) (T:5) f.cpp:1 [F] this=[Named: Name=x\\x0Ay]: " + insertion.message)
            << insertion.what;
        // The copy a hold sink keeps carries the escaped texts too.
        EXPECT_EQ(Log::LoggableCopy(line).formatLine(true), text) << insertion.what;
    }
}

TEST_F(ObjectLogLineTest, ObjectPart)
{
    const Extent extent { 16, 32 };
    const Extent* none = nullptr;
    Log::ObjectLogLine line("F", "f.cpp", 1, Log::lvInfo);
    // setObject hands back the line, so the message can follow in the same statement. The extent
    // dumps itself in hexadecimal, yet the 255 after it must stay decimal.
    line.setObject(&extent) << 255;
    EXPECT_EQ(line.objectText(), "this=[Extent: Begin=0x10 End=0x20 Size=0x10]");
    // the object's dump does not change the message's base
    EXPECT_EQ(line.messageText(), "255");

    // Three states of the object part are kept apart: a real object, the explicit global mark, and
    // a null object pointer, which is written as null and not followed.
    Log::ObjectLogLine global("F", "f.cpp", 1, Log::lvInfo);
    global.setGlobalObject() << "x";
    EXPECT_EQ(global.objectText(), "this=[Global:]");
    Log::ObjectLogLine nowhere("F", "f.cpp", 1, Log::lvInfo);
    nowhere.setObject(none);
    EXPECT_EQ(nowhere.objectText(), "this=null");
}

TEST_F(ObjectLogLineTest, FinishedLineText)
{
    const ScopedTimeZone zone("UTC0");
    // 12:34:56 and 999.5 milliseconds: milliseconds are cut, not rounded
    const uint64_t time = (12 * 3600 + 34 * 60 + 56) * 1000000ull + 999500;
    // Both expected texts belong to the same line; they differ only in the object part between the
    // function name and the colon.
    struct LineCase {
        const char* function;
        const char* file;
        int32_t line;
        int32_t level;
        std::string withObject;
        std::string withoutObject;
    };
    // clang-format off
    const LineCase cases[] = {
        { "KNApp::ScanThread::handleFileRecoverableEvent", "src/KNApp/ScanThread.cpp", 57, Log::lvWarning,
          "12:34:56.999 (warning) (T:77) ScanThread.cpp:57 [KNApp::ScanThread::handleFileRecoverableEvent] this=[Global:]: msg",
          "12:34:56.999 (warning) (T:77) ScanThread.cpp:57 [KNApp::ScanThread::handleFileRecoverableEvent] : msg" },
        { "F", "src\\CPPTypeName", 0, Log::lvTrace,                        // line 0: no colon, one blank
          "12:34:56.999 (trace) (T:77) CPPTypeName [F] this=[Global:]: msg",
          "12:34:56.999 (trace) (T:77) CPPTypeName [F] : msg" },
        { "F", nullptr, 9, Log::lvError,                                   // no file, no line number
          "12:34:56.999 (error) (T:77) [F] this=[Global:]: msg",
          "12:34:56.999 (error) (T:77) [F] : msg" },
        { nullptr, "f.cpp", 3, 7,                                          // no function; level 7
          "12:34:56.999 (Invalid) (T:77) f.cpp:3 this=[Global:]: msg",
          "12:34:56.999 (Invalid) (T:77) f.cpp:3 : msg" },
    };
    // clang-format on
    for (const LineCase& c : cases) {
        // Level 7 in the last row has no name and is written as "Invalid", but the line still
        // appears in full. Folders are cut off the file name at either kind of slash.
        TimedLine line(c.function, c.file, c.line, c.level);
        // stamp comes first because it belongs to TimedLine. The line is then formatted twice,
        // which also shows that formatting leaves its content unchanged.
        line.stamp(time, 77).setGlobalObject() << "msg";
        EXPECT_EQ(line.formatLine(true), c.withObject);
        EXPECT_EQ(line.formatLine(false), c.withoutObject);
    }
}

TEST_F(ObjectLogLineTest, TimeIsLocal)
{
    // A POSIX zone rule, whose sign runs against common use: CET-1 means one hour ahead of UTC.
    // Summer time lasts from the last Sunday in March to the last Sunday in October, ending at 3
    // o'clock. With the rule spelled out, the test needs no zone database.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-01-15 23:30:00.042 UTC is 00:30 the next day in Berlin, 2024-07-15 the same UTC time 01:30
    TimedLine winter(nullptr, nullptr, 0, Log::lvInfo);
    // The last six digits are microseconds: 042000 gives the .042 in the text.
    winter.stamp(1705361400042000ull, 1);
    TimedLine summer(nullptr, nullptr, 0, Log::lvInfo);
    summer.stamp(1721086200042000ull, 1);
    // Without file and function the line goes from the thread straight to the colon. The empty
    // message leaves the blank after the colon at the end.
    EXPECT_EQ(winter.formatLine(false), "00:30:00.042 (info) (T:1) : ");
    EXPECT_EQ(summer.formatLine(false), "01:30:00.042 (info) (T:1) : ");
}

TEST_F(ObjectLogLineTest, LevelNames)
{
    // The position in the array is the level's number, so trace is 0 and error is 4. The two
    // checks after the loop take the nearest numbers outside that range.
    const char* const names[] = { "trace", "debug", "info", "warning", "error" };
    for (int32_t level = 0; level < 5; ++level)
        EXPECT_STREQ(Log::levelName(level), names[level]);
    EXPECT_STREQ(Log::levelName(-1), "Invalid");
    EXPECT_STREQ(Log::levelName(5), "Invalid");
}

// The log sites under test. Those with a counter raise it inside the inserted expression, so it
// counts how many messages were really evaluated, not how many calls were made.
struct Widget {
    int FId = 7;
    void dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FId", FId); }

    void work(int& built) const { LOG_WARNING(this) << "working " << ++built; }
    // Takes the level at run time, so one site can be tried on both sides of the minimum.
    void workAt(int32_t level, int& built) const { LOG_AT(level, this) << ++built; }
    void inLambda() const
    {
        // Inside a lambda the compiler's own function name would be that of its call operator. The
        // test expects the enclosing method, inLambda, and the captured this as the object.
        auto report = [this] { LOG_INFO(this) << "from lambda"; };
        report();
    }
};

// A free function has no this to hand over, so it uses the global form, which writes "[Global:]"
// as the object.
void globalSite(int& built) { LOG_ERROR_GLOBAL() << "global " << ++built; }

// The capture gives time and thread as zeros and the source line as "L", so moving code in this
// file does not break the expected texts. The counter runs on across both sites, hence "working 1"
// and then "global 2".
TEST_F(ObjectLogLineTest, MacroLinesCarryFunctionFileAndObject)
{
    const Widget widget;
    int built = 0;
    widget.work(built);
    globalSite(built);
    widget.inLambda();
    EXPECT_EQ(FCapture.lines(),
        (std::vector<std::string> {
            "00:00:00.000 (warning) (T:0) ObjectLogLineTest.cpp:L [`anonymous-namespace'::Widget::work] "
            "this=[Widget: Id=7]: working 1",
            "00:00:00.000 (error) (T:0) ObjectLogLineTest.cpp:L [`anonymous-namespace'::globalSite] "
            "this=[Global:]: global 2",
            "00:00:00.000 (info) (T:0) ObjectLogLineTest.cpp:L [`anonymous-namespace'::Widget::inLambda] "
            "this=[Widget: Id=7]: from lambda",
        }));
}

// The message is the counter itself. Had the info line been evaluated and dropped later, the two
// kept lines would read 2 and 3 instead of 1 and 2.
TEST_F(ObjectLogLineTest, LinesBelowTheMinimumAreNotBuilt)
{
    const Widget widget;
    int built = 0;
    Log::minimumLevel = Log::lvWarning;
    widget.workAt(Log::lvInfo, built);
    widget.workAt(Log::lvWarning, built);
    widget.workAt(Log::lvError, built);
    EXPECT_EQ(built, 2); // the message of the info line was never evaluated
    EXPECT_EQ(FCapture.messages(), (std::vector<std::string> { "1", "2" }));
}

// Two filters lie in a row: the global minimum decides whether a line is built, the root's own
// minimum whether it is passed on. With the first at 0 and the second at error, the warning raises
// the counter to 1 and is dropped, and the error arrives with the text "2".
TEST_F(ObjectLogLineTest, RootMinimumDropsBuiltLines)
{
    const Widget widget;
    int built = 0;
    const auto root = Log::rootDispatcher();
    root->setMinimumLevel(Log::lvError);
    EXPECT_EQ(Log::minimumLevel, Log::lvError) << "the global minimum follows the root";
    // Set lower by hand, as the fuzz targets do to build every line: the root still drops
    // what it does not keep.
    Log::minimumLevel = 0;
    widget.workAt(Log::lvWarning, built);
    widget.workAt(Log::lvError, built);
    // The fixture's destructor resets only the global minimum, so the root's is put back here. The
    // checks before it are EXPECTs, which do not leave the test on failure, so this line is still
    // reached.
    root->setMinimumLevel(0);
    EXPECT_EQ(built, 2); // built, but only the error was handed on
    EXPECT_EQ(FCapture.messages(), (std::vector<std::string> { "2" }));
}

// built is 0, so the else branch has to run. If the macro expanded to an open if, the else would
// attach to that one, the outer condition would skip both, and nothing would be logged.
TEST_F(ObjectLogLineTest, MacroIsOneStatement)
{
    const Widget widget;
    int built = 0;
    // no braces: the macro must not take the else of the caller's if
    if (built == 1)
        LOG_INFO(&widget) << "not this";
    else
        LOG_INFO(&widget) << "this";
    EXPECT_EQ(FCapture.messages(), (std::vector<std::string> { "this" }));
}

TEST_F(ObjectLogLineTest, ThreadIdIsTheLoggingThreads)
{
    const Log::ObjectLogLine here("F", "f.cpp", 1, Log::lvInfo);
    uint32_t there = 0;
    // The line takes its thread's id while it is built inside the lambda. join waits for the
    // thread to end, so reading the variable afterwards is no data race. The main thread is still
    // running, so its id cannot have been given to the new one.
    std::thread([&] { there = Log::ObjectLogLine("F", "f.cpp", 1, Log::lvInfo).threadId(); }).join();
    EXPECT_NE(here.threadId(), 0u);
    EXPECT_NE(there, 0u);
    EXPECT_NE(here.threadId(), there);
}

} // namespace
