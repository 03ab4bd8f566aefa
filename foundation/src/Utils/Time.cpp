/*
 * Reads the system clock and converts a single count of microseconds since 1970 to and from
 * calendar fields and text. Both breakdowns take the same path: the count is cut to whole seconds,
 * the C library splits these into a tm, and fromBrokenDown adds the milliseconds a tm cannot hold.
 * The text forms rest on these breakdowns, except toRFC822, which calls the library itself and
 * also reads the zone offset. The sleep and the tick counter at the end do not touch the stored
 * value.
 */
#include "foundation/src/Utils/Time.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

using namespace Utils;

namespace {

TimeComponents fromBrokenDown(const std::tm& tm, uint64_t unixTimeUS)
{
    TimeComponents components;
    components.year = tm.tm_year + 1900;
    components.month = tm.tm_mon;
    components.day = tm.tm_mday;
    components.hour = tm.tm_hour;
    components.minute = tm.tm_min;
    components.second = tm.tm_sec;
    // Taken from the full count, as tm ends at seconds: 1234567 us is 1234 ms, which leaves 234.
    components.millisecond = int32_t((unixTimeUS / 1000) % 1000);
    components.weekday = tm.tm_wday;
    return components;
}

// Every uint64 count of microseconds is a valid time_t count of seconds.
std::time_t toTimeT(uint64_t unixTimeUS) { return static_cast<std::time_t>(unixTimeUS / 1000000); }

} // namespace

uint64_t Time::now()
{
    std::timespec ts {};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0)
        return 0;
    // The nanoseconds are cut to milliseconds before scaling, so the last three decimal digits of
    // the result are 0.
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec / 1000000) * 1000;
}

uint64_t Time::setNow()
{
    FUnixTimeUS = now();
    return FUnixTimeUS;
}

TimeComponents Time::toUTCComponents() const
{
    const std::time_t seconds = toTimeT(FUnixTimeUS);
    std::tm tm {};
    if (!::gmtime_r(&seconds, &tm))
        return {};
    return fromBrokenDown(tm, FUnixTimeUS);
}

TimeComponents Time::toLocalComponents() const
{
    const std::time_t seconds = toTimeT(FUnixTimeUS);
    std::tm tm {};
    if (!::localtime_r(&seconds, &tm))
        return {};
    return fromBrokenDown(tm, FUnixTimeUS);
}

bool Time::fromUTCComponents(const TimeComponents& components)
{
    std::tm tm {};
    tm.tm_sec = components.second;
    tm.tm_min = components.minute;
    tm.tm_hour = components.hour;
    tm.tm_mday = components.day;
    tm.tm_mon = components.month;
    tm.tm_year = components.year - 1900;
    const std::time_t seconds = ::timegm(&tm);
    // timegm answers -1 for a failure and also for the last second of 1969; both are refused here.
    if (seconds < 0)
        return false;
    // The millisecond is added unchecked (a field of 1500 moves on 1.5 s), but the sum must
    // neither fall before 1970 nor wrap the unsigned value.
    constexpr int64_t MaxMilliseconds = int64_t(std::numeric_limits<uint64_t>::max() / 1000);
    // Keeps the multiplication below within int64_t. The extra second leaves room for a negative
    // millisecond field that brings the sum back into range.
    if (seconds > MaxMilliseconds / 1000 + 1)
        return false;
    const int64_t milliseconds = int64_t(seconds) * 1000 + components.millisecond;
    if (milliseconds < 0 || milliseconds > MaxMilliseconds)
        return false;
    FUnixTimeUS = uint64_t(milliseconds) * 1000;
    return true;
}

std::string Time::toUTCString(bool withMilliseconds) const
{
    return toUTCComponents().toString(true, withMilliseconds);
}

std::string Time::toLocalString(bool withDate, bool withMilliseconds) const
{
    return toLocalComponents().toString(withDate, withMilliseconds);
}

std::string Time::toRFC822() const
{
    static const char* const WeekdayNames[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const MonthNames[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    ::tzset();
    const std::time_t seconds = toTimeT(FUnixTimeUS);
    std::tm tm {};
    // With a zeroed tm the output is "Sun, 0 Jan 1900 00:00:00 -0000" rather than indeterminate
    // fields.
    if (!::localtime_r(&seconds, &tm))
        tm = std::tm {};
    // Minutes west of UTC, as the zone's bias counts them.
    const long minutesWest = -tm.tm_gmtoff / 60;
    // The sign is printed separately, so the digits come from the absolute value: an offset of
    // -12600 s gives 210 minutes west, printed as "-0330".
    const long absolute = minutesWest < 0 ? -minutesWest : minutesWest;
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof(buffer), "%s, %i %s %lli %02i:%02i:%02i %c%02li%02li",
        WeekdayNames[unsigned(tm.tm_wday) % 7], tm.tm_mday, MonthNames[unsigned(tm.tm_mon) % 12],
        static_cast<long long>(tm.tm_year) + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
        minutesWest < 0 ? '+' : '-', absolute / 60, absolute % 60);
    return std::string(buffer, length);
}

void Time::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FUnixTimeUS", FUnixTimeUS).member("GMT", toUTCString(true));
}

void Utils::sleepMs(uint32_t milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t Utils::tickCount()
{
    std::timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, about 49.7 days. Unsigned subtraction survives the wrap: 5 -
    // 4294967290 gives 11 ms.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000));
}
