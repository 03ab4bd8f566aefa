// Translation::formatLocaleTime through the C library's locale data (nl_langinfo_l,
// strftime_l) of the locale the environment names.
#include "application/src/Translation/LocaleTime.h"

#include <clocale>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace Translation::Linux {

namespace {

    // Owns one locale object for the length of a formatting call, leaving the process's global
    // locale untouched. Copying is deleted because two owners would free it twice.
    class LocaleHandle {
    public:
        LocaleHandle()
        {
            // The empty name takes the locale from the environment. That fails if the named locale
            // is not installed, and "C" then steps in.
            FLocale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", locale_t(nullptr));
            if (!FLocale)
                FLocale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", locale_t(nullptr));
        }
        ~LocaleHandle()
        {
            if (FLocale)
                freelocale(FLocale);
        }
        LocaleHandle(const LocaleHandle&) = delete;
        LocaleHandle& operator=(const LocaleHandle&) = delete;
        locale_t get() const { return FLocale; }

    private:
        locale_t FLocale = locale_t(nullptr);
    };

    // strftime_l returns 0 when the text does not fit, and the result is then empty rather than
    // cut.
    std::string format(const std::string& pattern, const std::tm& time, locale_t locale)
    {
        if (pattern.empty())
            return {};
        char buffer[512];
        const size_t length = strftime_l(buffer, sizeof buffer, pattern.c_str(), &time, locale);
        return std::string(buffer, length);
    }

    void replaceAll(std::string& text, const std::string& from, const std::string& to)
    {
        // The search resumes behind the inserted text, so a replacement that contains the searched
        // text is not replaced again.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    // Removes a conversion and the separator in front of it ("%H:%M:%S" loses ":%S").
    void removeConversion(std::string& pattern, const std::string& conversion)
    {
        for (size_t at = pattern.find(conversion); at != std::string::npos; at = pattern.find(conversion)) {
            size_t begin = at;
            if (begin > 0 && std::strchr(":.,- ", pattern[begin - 1]))
                --begin;
            pattern.erase(begin, at + conversion.size() - begin);
        }
    }

    // Compound conversions are spelled out first, since seconds hidden in %T or %r could not be
    // removed: "%T" becomes "%H:%M:%S", then "%H:%M". %T comes after %r because the 12-hour format
    // put in for %r may itself hold it.
    std::string timePattern(locale_t locale)
    {
        std::string pattern = nl_langinfo_l(T_FMT, locale);
        replaceAll(pattern, "%X", "%H:%M:%S");
        replaceAll(pattern, "%r", nl_langinfo_l(T_FMT_AMPM, locale));
        replaceAll(pattern, "%T", "%H:%M:%S");
        removeConversion(pattern, "%OS");
        removeConversion(pattern, "%S");
        return pattern;
    }

    // The locale's form of the date command without its time and zone, with full names.
    std::string longDatePattern(locale_t locale)
    {
        // With "%a %b %e %H:%M:%S %Z %Y", the removals leave "%a %b %e %Y", and the full names
        // then give "%A %B %-d %Y". %c is replaced beforehand because it would bring the time back
        // in.
        std::string pattern = nl_langinfo_l(_DATE_FMT, locale);
        replaceAll(pattern, "%c", "%a %x");
        for (const char* conversion : { "%r", "%T", "%X", "%R", "%H", "%I", "%l", "%k", "%M", "%S", "%p", "%P", "%Z",
                 "%z" })
            removeConversion(pattern, conversion);
        replaceAll(pattern, "%a", "%A");
        replaceAll(pattern, "%b", "%B");
        replaceAll(pattern, "%h", "%B");
        replaceAll(pattern, "%e", "%-d");
        replaceAll(pattern, "  ", " ");
        // Removed conversions can leave separators at the ends; if nothing else remains, a fixed
        // day, month and year order is used.
        while (!pattern.empty() && std::strchr(" ,:", pattern.back()))
            pattern.pop_back();
        while (!pattern.empty() && pattern.front() == ' ')
            pattern.erase(0, 1);
        return pattern.empty() ? std::string("%A %-d %B %Y") : pattern;
    }

} // namespace

} // namespace Translation::Linux

Translation::LocaleTimeTexts Translation::formatLocaleTime(const Utils::TimeComponents& components)
{
    using namespace Translation::Linux;
    LocaleTimeTexts texts;
    const LocaleHandle locale;
    if (!locale.get())
        return texts;
    std::tm time {};
    // tm_year counts from 1900, so 2024 becomes 124. tm_mon counts from 0, and the month is passed
    // on unchanged, so components.month must do so too.
    time.tm_year = components.year - 1900;
    time.tm_mon = components.month;
    time.tm_mday = components.day;
    time.tm_hour = components.hour;
    time.tm_min = components.minute;
    time.tm_sec = components.second;
    // Nothing here derives the weekday from the date: %A prints what components.weekday says,
    // counted from 0 for Sunday.
    time.tm_wday = components.weekday;
    time.tm_isdst = -1;
    texts.FTime = format(timePattern(locale.get()), time, locale.get());
    texts.FDateShort = format("%x", time, locale.get());
    texts.FDateLong = format(longDatePattern(locale.get()), time, locale.get());
    return texts;
}
