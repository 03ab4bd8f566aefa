// Utils::Time: the one representation of a point in time, as unsigned microseconds since
// 1970-01-01 00:00:00 UTC, with its calendar breakdown and text forms; plus the thread sleep
// and the millisecond tick counter used for time-outs.
#pragma once

#include "foundation/src/Utils/TimeComponents.h"

#include <compare>
#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class Time {
public:
    Time() = default;
    explicit Time(uint64_t unixTimeUS)
        : FUnixTimeUS(unixTimeUS)
    {
    }

    /// The current system time in microseconds since 1970, in whole milliseconds.
    static uint64_t now();

    /// Sets the value to the current system time and returns it.
    uint64_t setNow();

    void fromMilliseconds(uint64_t milliseconds) { FUnixTimeUS = milliseconds * 1000; }
    uint64_t toSeconds() const { return FUnixTimeUS / 1000000; }

    uint64_t value() const { return FUnixTimeUS; }
    void setValue(uint64_t unixTimeUS) { FUnixTimeUS = unixTimeUS; }

    /// The breakdown in UTC; every field 0 when the value cannot be broken down.
    TimeComponents toUTCComponents() const;
    /// The breakdown in local time under the time-zone rules the process has loaded;
    /// every field 0 when the value cannot be broken down.
    TimeComponents toLocalComponents() const;

    /// Sets the value from UTC fields (out-of-range fields are normalised, weekday is
    /// ignored). Answers false and keeps the value when the time lies before 1970 or
    /// beyond what the value can hold.
    bool fromUTCComponents(const TimeComponents& components);

    std::string toUTCString(bool withMilliseconds) const;
    std::string toLocalString(bool withDate, bool withMilliseconds) const;

    /// "Thu, 1 Jan 1970 01:00:00 +0100": local time after reloading the time-zone settings,
    /// with the zone as the offset from UTC ("-0000" at offset zero).
    std::string toRFC822() const;

    /// "FUnixTimeUS" and "GMT", the UTC text with milliseconds.
    void dumpMembers(Log::ObjectDumper& dumper) const;

    auto operator<=>(const Time&) const = default;

private:
    uint64_t FUnixTimeUS = 0;
};

/// Suspends the calling thread for that many milliseconds; 0 gives up the rest of the
/// time slice.
void sleepMs(uint32_t milliseconds);

/// Milliseconds of a monotonic clock, wrapping at 32 bits: compare two readings only by
/// their unsigned difference.
uint32_t tickCount();

} // namespace Utils
