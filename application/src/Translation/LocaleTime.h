// The time and date texts of the user's locale, as the translated texts show them.
#pragma once

#include "foundation/src/Utils/TimeComponents.h"

#include <string>

namespace Translation {

struct LocaleTimeTexts {
    std::string FTime; // time of day without seconds
    std::string FDateLong; // weekday, day, month name and year
    std::string FDateShort; // the locale's numeric date
};

/// Formats the broken-down time (as given, no zone conversion) in the locale the environment
/// names for time texts; the "C" locale's forms when it names none or an unknown one.
LocaleTimeTexts formatLocaleTime(const Utils::TimeComponents& time);

} // namespace Translation
