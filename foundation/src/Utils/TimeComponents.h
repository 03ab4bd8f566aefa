// Utils::TimeComponents: a point in time broken down into calendar fields, in UTC or local
// time, and its text form used by log lines and reports.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

struct TimeComponents {
    int32_t year = 0; // full year, such as 2024
    int32_t month = 0; // 0..11
    int32_t day = 0; // 1..31
    int32_t hour = 0; // 0..23
    int32_t minute = 0; // 0..59
    int32_t second = 0; // 0..59, 60 for a leap second
    int32_t millisecond = 0; // 0..999
    int32_t weekday = 0; // 0 Sunday .. 6 Saturday

    /// "YYYY/MM/DD " (month counted from 1) when withDate, then "HH:MM:SS", then ".mmm"
    /// when withMilliseconds.
    std::string toString(bool withDate, bool withMilliseconds) const;

    bool operator==(const TimeComponents&) const = default;
};

} // namespace Utils
