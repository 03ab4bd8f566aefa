// Time values: calendar breakdown, building from UTC fields and the text forms, the local
// forms checked against date(1) in zones with and without daylight saving.
#include "foundation/src/Utils/Time.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using Utils::Time;
using Utils::TimeComponents;

namespace {

// Months count from 0 and days from 1, so 29 February 2000 is (2000, 1, 29). Weekdays count from 0
// for Sunday; the default suits input values, where the weekday is ignored.
TimeComponents components(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int weekday = 0)
{
    return TimeComponents { year, month, day, hour, minute, second, millisecond, weekday };
}

// Sets TZ for this process and reloads the zone rules; restores the previous setting.
class ScopedTimeZone {
public:
    // Changes the environment of the whole process, so no other thread may read the environment or
    // convert local times meanwhile, and scopes must end in reverse order of their creation.
    explicit ScopedTimeZone(const std::string& zone)
    {
        if (const char* previous = std::getenv("TZ")) {
            FHadPrevious = true;
            // Copied because the pointer from getenv may become invalid with the following setenv.
            FPrevious = previous;
        }
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    // The zone rules are reloaded after TZ is put back; otherwise later tests could go on with the
    // rules of this scope.
    ~ScopedTimeZone()
    {
        if (FHadPrevious)
            ::setenv("TZ", FPrevious.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells an unset TZ from one set to an empty string: the first is restored by removing the
    // variable, the second by setting it again.
    bool FHadPrevious = false;
    std::string FPrevious;
};

// The C library does not report an unknown zone but quietly works as if it were UTC, so a missing
// zone file must be noticed before local times are compared. UTC itself needs no file.
bool zoneInstalled(const std::string& zone)
{
    return zone == "UTC" || std::filesystem::exists("/usr/share/zoneinfo/" + zone);
}

// Runs date(1) once over all times (milliseconds since 1970) and answers one output line each.
std::vector<std::string> runDate(
    const std::string& zone, bool utc, const std::vector<uint64_t>& milliseconds, const std::string& format)
{
    // A random part in the file name keeps test processes running side by side from writing to the
    // same file.
    std::random_device entropy;
    const auto input
        = std::filesystem::temp_directory_path() / ("kn_time_test_" + std::to_string(entropy()) + ".txt");
    {
        // The inner block closes the stream, and so flushes the file, before date opens it.
        std::ofstream out(input);
        for (uint64_t ms : milliseconds) {
            char line[64];
            // The "@seconds" form is independent of the zone. The fraction is padded to three
            // digits because 1705312327045 must become "@1705312327.045"; an unpadded ".45" would
            // mean 450 milliseconds.
            std::snprintf(line, sizeof(line), "@%llu.%03llu\n", (unsigned long long)(ms / 1000),
                (unsigned long long)(ms % 1000));
            out << line;
        }
    }
    // TZ is set for the child process alone. LC_ALL=C fixes the English day and month names that
    // the RFC 822 comparison needs, and the quotes keep a format with blanks in one argument.
    const std::string command = "TZ='" + zone + "' LC_ALL=C date " + (utc ? "-u " : "") + "-f '"
        + input.string() + "' '+" + format + "'";
    std::vector<std::string> lines;
    // When the command cannot be started the result stays empty, and when date fails lines are
    // missing; callers must compare the number of lines with the number of times before they
    // index.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe)) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(input);
    return lines;
}

// Times (milliseconds since 1970) that cover the epoch, first days of months, January and
// July, leap days and the moments around daylight-saving changes of the zones below.
const std::vector<uint64_t> SampleMilliseconds = {
    0, 1, 999,
    946684800250, // 2000-01-01 00:00:00.250
    951782400000, // 2000-02-29
    1704067200000, // 2024-01-01 00:00:00
    1704153599999, // 2024-01-01 23:59:59.999
    1705312327045, // 2024-01-15 09:52:07.045
    1719792000000, // 2024-07-01 00:00:00
    1721046727500, // 2024-07-15 12:32:07.500
    1711846799000, // 2024-03-31 00:59:59 (Berlin switches at 01:00 UTC)
    1711846800000,
    1710054000000, // 2024-03-10 07:00:00 (New York switches)
    1730613599000, // 2024-11-03 05:59:59
    1730613600000,
    1712415600000, // 2024-04-06 15:00:00 (Lord Howe leaves daylight saving, half an hour)
    1728142200000, // 2024-10-05 15:30:00 (Lord Howe enters it)
    2147483647000, // the last second of a 32-bit time_t
    2147483648000,
    4102444800000, // 2100-01-01
    253402300799999, // 9999-12-31 23:59:59.999
};

// Chosen for different offset rules: Kolkata lies half an hour off the full hours, Lord Howe
// shifts by half an hour in summer, and Etc/GMT-1 is, despite its sign, one hour east of UTC.
const char* const Zones[] = { "UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
    "Australia/Lord_Howe", "Etc/GMT-1", "Europe/London" };

} // namespace

TEST(TimeTest, UTCBreakdownOfKnownValues)
{
    struct Case {
        uint64_t value;
        TimeComponents expected;
        const char* text;
    };
    // Values are microseconds since 1970. 1500123 is 1 second, 500 milliseconds and 123
    // microseconds; the last part is dropped, not rounded. 951782399999999 is one microsecond
    // before the leap day and so must still read 28 February, 23:59:59.999.
    const Case cases[] = {
        { 0, components(1970, 0, 1, 0, 0, 0, 0, 4), "1970/01/01 00:00:00.000" },
        { 1500123, components(1970, 0, 1, 0, 0, 1, 500, 4), "1970/01/01 00:00:01.500" },
        { 946684800250000, components(2000, 0, 1, 0, 0, 0, 250, 6), "2000/01/01 00:00:00.250" },
        { 951782399999999, components(2000, 1, 28, 23, 59, 59, 999, 1), "2000/02/28 23:59:59.999" },
        { 951782400000000, components(2000, 1, 29, 0, 0, 0, 0, 2), "2000/02/29 00:00:00.000" },
    };
    for (const Case& c : cases) {
        const Time time(c.value);
        EXPECT_EQ(time.toUTCComponents(), c.expected) << c.value;
        EXPECT_EQ(time.toUTCString(true), c.text);
    }
    // Cuts off the fraction: 1.500123 seconds give 1, not 2.
    EXPECT_EQ(Time(1500123).toSeconds(), 1u);
    Time fromMs;
    fromMs.fromMilliseconds(1234);
    EXPECT_EQ(fromMs.value(), 1234000u);
}

TEST(TimeTest, LargestValueStillBreaksDown)
{
    const Time time(UINT64_MAX);
    const TimeComponents c = time.toUTCComponents();
    EXPECT_GT(c.year, 500000);
    // UINT64_MAX / 1000 is 18446744073709551 milliseconds, whose last three digits give 551.
    EXPECT_EQ(c.millisecond, int((UINT64_MAX / 1000) % 1000));
    // runDate takes milliseconds, hence the division; the 615 microseconds lost by it do not show
    // in the text anyway.
    const auto expected = runDate("UTC", true, { UINT64_MAX / 1000 }, "%Y/%m/%d %H:%M:%S.%3N");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(time.toUTCString(true), expected[0]);
}

TEST(TimeTest, FromUTCComponents)
{
    struct Case {
        const char* name;
        TimeComponents input;
        bool accepted;
        uint64_t value; // when accepted
    };
    // Fields outside their usual range are carried over, not refused: 32 January becomes 1
    // February, day 0 of March 29 February, month -1 December 1999, and 1990 milliseconds add a
    // second. Refusal depends on the resulting moment alone, which must not lie before 1970 or
    // beyond 64 bits of microseconds. The limit falls between milliseconds 551 and 552:
    // 18446744073709551000 still fits, 18446744073709552000 does not.
    const Case cases[] = {
        { "Year2000WithMilliseconds", components(2000, 0, 1, 0, 0, 0, 250), true, 946684800250000 },
        { "Epoch", components(1970, 0, 1, 0, 0, 0, 0), true, 0 },
        { "Day32OfJanuaryIsFebruaryFirst", components(2000, 0, 32, 0, 0, 0, 0), true, 949363200000000 },
        { "Day0IsLastDayOfPreviousMonth", components(2000, 2, 0, 0, 0, 0, 0), true, 951782400000000 },
        { "MonthMinusOneIsDecember", components(2000, -1, 1, 0, 0, 0, 0), true, 944006400000000 },
        { "WeekdayIgnored", components(2000, 0, 1, 0, 0, 0, 0, 3), true, 946684800000000 },
        { "MillisecondsBeyond999CarryOver", components(2000, 0, 1, 0, 0, 0, 1990), true, 946684801990000 },
        { "LeapSecondNormalised", components(2016, 11, 31, 23, 59, 60, 0), true, 1483228800000000 },
        { "Before1970", components(1969, 11, 31, 23, 59, 59, 0), false, 0 },
        { "NegativeMillisecondsBeforeEpoch", components(1970, 0, 1, 0, 0, 0, -1), false, 0 },
        { "BeyondTheUnsignedRange", components(2147483647, 0, 1, 0, 0, 0, 0), false, 0 },
        { "LastMillisecondInRange", components(586524, 0, 19, 8, 1, 49, 551), true, 18446744073709551000u },
        { "OneMillisecondBeyondTheRange", components(586524, 0, 19, 8, 1, 49, 552), false, 0 },
    };
    for (const Case& c : cases) {
        // A start value other than 0 shows that a refused call leaves the old time untouched; with
        // 0, a reset would go unnoticed.
        Time time(42);
        EXPECT_EQ(time.fromUTCComponents(c.input), c.accepted) << c.name;
        EXPECT_EQ(time.value(), c.accepted ? c.value : 42u) << c.name;
    }
}

TEST(TimeTest, UTCComponentsRoundTrip)
{
    // The fixed seed makes every run test the same 2000 values, so a failure can be repeated.
    std::mt19937_64 random(5);
    for (int i = 0; i < 2000; ++i) {
        // The modulus is the first millisecond of the year 10000. Multiplying by 1000 gives whole
        // milliseconds in microseconds; a finer value could not come back, because the components
        // hold nothing below a millisecond.
        const uint64_t value = (random() % 253402300800000ull) * 1000; // whole milliseconds to year 9999
        const TimeComponents c = Time(value).toUTCComponents();
        Time back;
        ASSERT_TRUE(back.fromUTCComponents(c)) << value;
        EXPECT_EQ(back.value(), value);
    }
}

TEST(TimeTest, ComponentsText)
{
    struct Case {
        TimeComponents input;
        bool withDate;
        bool withMilliseconds;
        const char* text;
    };
    // The text adds 1 to the month, which is why all-zero components print month 01 beside year
    // 0000 and day 00. Formatting does not check whether the fields form a real date.
    const Case cases[] = {
        { components(2024, 0, 5, 12, 3, 7, 45), false, true, "12:03:07.045" },
        { components(2024, 0, 5, 12, 3, 7, 45), false, false, "12:03:07" },
        { components(2024, 0, 5, 12, 3, 7, 45), true, false, "2024/01/05 12:03:07" },
        { components(2024, 11, 31, 23, 59, 59, 999), true, true, "2024/12/31 23:59:59.999" },
        { TimeComponents {}, true, true, "0000/01/00 00:00:00.000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.input.toString(c.withDate, c.withMilliseconds), c.text);
}

TEST(TimeTest, RFC822ZoneOffsets)
{
    struct Case {
        const char* zone;
        uint64_t milliseconds;
        const char* text;
    };
    // The expected texts have no milliseconds and no leading zero on the day. One moment, 09:52:07
    // UTC, gives 10:52:07 in Berlin, 04:52:07 in New York and 15:22:07 in Kolkata, each with its
    // own offset.
    const Case cases[] = {
        { "Etc/GMT-1", 0, "Thu, 1 Jan 1970 01:00:00 +0100" }, // an hour east, no daylight saving
        { "UTC", 1719792000000, "Mon, 1 Jul 2024 00:00:00 -0000" },
        { "Europe/Berlin", 1705312327045, "Mon, 15 Jan 2024 10:52:07 +0100" },
        { "Europe/Berlin", 1721046727500, "Mon, 15 Jul 2024 14:32:07 +0200" },
        { "America/New_York", 1705312327045, "Mon, 15 Jan 2024 04:52:07 -0500" },
        { "Asia/Kolkata", 1705312327045, "Mon, 15 Jan 2024 15:22:07 +0530" },
    };
    for (const Case& c : cases) {
        if (!zoneInstalled(c.zone)) {
            // GTEST_SKIP returns from the test function, so the remaining cases are not run
            // either, unlike the comparison with date below, which passes over the one zone.
            GTEST_SKIP() << "time zone " << c.zone << " is not installed";
        }
        // Lives for one round of the loop, so TZ is restored before the next zone is set.
        ScopedTimeZone zone(c.zone);
        Time time;
        time.fromMilliseconds(c.milliseconds);
        EXPECT_EQ(time.toRFC822(), c.text) << c.zone;
    }
}

// The local forms and the UTC form of many times in several zones, against date(1).
TEST(TimeTest, TextFormsMatchDate)
{
    for (const char* zoneName : Zones) {
        if (!zoneInstalled(zoneName)) {
            std::printf("time zone %s is not installed; skipped\n", zoneName);
            continue;
        }
        // date is asked before this process changes its own TZ; runDate hands the zone to the
        // child itself.
        const auto rfc = runDate(zoneName, false, SampleMilliseconds, "%a, %-d %b %Y %H:%M:%S %z");
        // The weekday is appended to the text because the Time strings do not contain it; %w
        // counts from 0 for Sunday, as TimeComponents does.
        const auto local = runDate(zoneName, false, SampleMilliseconds, "%Y/%m/%d %H:%M:%S.%3N %w");
        const auto utc = runDate(zoneName, true, SampleMilliseconds, "%Y/%m/%d %H:%M:%S.%3N %w");
        // Stops the test if date failed or skipped a line, since the loop below pairs lines and
        // samples by index.
        ASSERT_EQ(rfc.size(), SampleMilliseconds.size()) << "date(1) did not answer for " << zoneName;
        ASSERT_EQ(local.size(), SampleMilliseconds.size());
        ASSERT_EQ(utc.size(), SampleMilliseconds.size());

        ScopedTimeZone zone(zoneName);
        for (size_t i = 0; i < SampleMilliseconds.size(); ++i) {
            Time time;
            time.fromMilliseconds(SampleMilliseconds[i]);
            // The zero offset is written "-0000" (local time that equals UTC).
            std::string expectedRfc = rfc[i];
            // Looks at the last five characters, where the offset stands. London in January 2024
            // changes from "+0000" to "-0000", while its July offset "+0100" stays as it is.
            if (expectedRfc.size() >= 5 && expectedRfc.compare(expectedRfc.size() - 5, 5, "+0000") == 0)
                expectedRfc.replace(expectedRfc.size() - 5, 1, "-");
            EXPECT_EQ(time.toRFC822(), expectedRfc) << zoneName << " " << SampleMilliseconds[i];

            const TimeComponents l = time.toLocalComponents();
            EXPECT_EQ(time.toLocalString(true, true) + " " + std::to_string(l.weekday), local[i])
                << zoneName << " " << SampleMilliseconds[i];
            // Takes the eight characters after the first blank: "2024/01/15 10:52:07.045 1" gives
            // "10:52:07".
            EXPECT_EQ(time.toLocalString(false, false), local[i].substr(local[i].find(' ') + 1, 8));

            const TimeComponents u = time.toUTCComponents();
            EXPECT_EQ(time.toUTCString(true) + " " + std::to_string(u.weekday), utc[i]);
            // The first 19 characters are date and time without the milliseconds, as in
            // "2024/01/15 09:52:07".
            EXPECT_EQ(time.toUTCString(false), utc[i].substr(0, 19));
        }
    }
}

TEST(TimeTest, DaylightSavingChangesTheOffset)
{
    if (!zoneInstalled("America/New_York"))
        GTEST_SKIP() << "time zone America/New_York is not installed";
    // Both times are converted under one zone setting, so the offset has to be worked out for each
    // moment; one offset kept for the whole process would fail here.
    ScopedTimeZone zone("America/New_York");
    Time january, july;
    january.fromMilliseconds(1705312327045);
    july.fromMilliseconds(1721046727500);
    const std::string a = january.toRFC822(), b = july.toRFC822();
    EXPECT_EQ(a.substr(a.size() - 5), "-0500");
    EXPECT_EQ(b.substr(b.size() - 5), "-0400");
}

TEST(TimeTest, ClockReadsWholeMillisecondsOfTheSystemTime)
{
    using namespace std::chrono;
    // The two direct clock readings enclose both Time readings, which gives before <= value <=
    // direct <= after. This holds as long as the system clock is not set back during the test.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    Time time;
    const uint64_t value = time.setNow();
    const uint64_t direct = Time::now();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();

    EXPECT_EQ(value, time.value());
    // Time counts microseconds but the clock is read in milliseconds, so the last three digits are
    // 0. For the same reason the comparisons with before and after divide by 1000.
    EXPECT_EQ(value % 1000, 0u);
    EXPECT_EQ(direct % 1000, 0u);
    EXPECT_GE(value / 1000, uint64_t(before));
    EXPECT_LE(value, direct);
    EXPECT_LE(direct / 1000, uint64_t(after));
}

TEST(TimeTest, TickCountDoesNotRunBackwards)
{
    const uint32_t first = Utils::tickCount();
    Utils::sleepMs(0); // gives up the time slice and returns
    const uint32_t second = Utils::tickCount();
    // The unsigned difference allows for a wrap of the counter: from 0xFFFFFFFF to 1 it is 2. A
    // step back by one would give 0xFFFFFFFF, which lies in the upper half and fails.
    EXPECT_LT(uint32_t(second - first), 0x80000000u);
}

TEST(TimeTest, DumpShowsTheValueAndItsUTCText)
{
    std::ostringstream out;
    {
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(Time(1500123));
    }
    // The raw value keeps all its microseconds, while the text beside it ends at the milliseconds,
    // so 1500123 shows as .500.
    EXPECT_EQ(out.str(), "[Time: UnixTimeUS=1500123 GMT='1970/01/01 00:00:01.500']");
}
