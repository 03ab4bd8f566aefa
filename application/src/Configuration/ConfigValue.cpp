/*
 * One setting that holds an integer, a text or a float, with FType telling which member counts.
 * The setters go through reset, so the members of the other types are always at their empty
 * values, and the getters convert from the current type on each call. The conversions do not fail:
 * input that cannot be converted gives 0, and integers out of range stop at the 32-bit limits.
 */
#include "application/src/Configuration/ConfigValue.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace Configuration {

namespace {
    // atoi's reading: leading white space, an optional sign, the digits up to the first other
    // character; 0 without digits. Saturates where atoi would be undefined.
    int32_t leadingInteger(const std::string& text)
    {
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        int64_t value = 0;
        // A negative number may reach 2147483648, one more than a positive one, so the limit is
        // kept in 64 bits.
        const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                       : int64_t(std::numeric_limits<int32_t>::max());
        // Clamping at each digit keeps the product far below the 64-bit range however long the
        // text is: "99999999999" ends as 2147483647.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min(limit, value * 10 + (text[i] - '0'));
        return int32_t(negative ? -value : value);
    }

    int32_t truncated(float value)
    {
        if (std::isnan(value))
            return 0;
        // The largest int32_t has no exact float, so the test uses 2^31; converting a float
        // outside the range would be undefined.
        if (value >= 2147483648.0f)
            return std::numeric_limits<int32_t>::max();
        if (value <= -2147483648.0f)
            return std::numeric_limits<int32_t>::min();
        return int32_t(value);
    }
}

ConfigValue::ConfigValue(std::string name)
    : FName(std::move(name))
{
}

int32_t ConfigValue::getInt() const
{
    switch (FType) {
    case vtInteger:
        return FInteger;
    case vtString:
        return leadingInteger(FText);
    case vtFloat:
        return truncated(FFloat);
    default:
        return 0;
    }
}

std::string ConfigValue::getString() const
{
    switch (FType) {
    case vtInteger:
        return std::to_string(FInteger);
    case vtFloat: {
        std::ostringstream text;
        // The classic locale gives a "." and no digit grouping, whatever locale the program has
        // set.
        text.imbue(std::locale::classic());
        text << FFloat;
        return text.str();
    }
    // Serves the unset type too, whose FText is empty because reset clears it.
    default:
        return FText;
    }
}

float ConfigValue::getFloat() const
{
    switch (FType) {
    case vtFloat:
        return FFloat;
    case vtInteger:
        return float(FInteger);
    // Text is not parsed here: an entry holding the text "1.5" gives 0, though getInt reads 1 from
    // it.
    default:
        return 0;
    }
}

void ConfigValue::setInt(int32_t value)
{
    reset();
    FType = vtInteger;
    FInteger = value;
}

void ConfigValue::setString(std::string text)
{
    reset();
    FType = vtString;
    FText = std::move(text);
}

void ConfigValue::setFloat(float value)
{
    reset();
    FType = vtFloat;
    FFloat = value;
}

void ConfigValue::reset()
{
    FType = vtUnset;
    FText.clear();
    FInteger = 0;
    FFloat = 0;
}

void ConfigValue::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FName", FName);
    dumper.member("FType", FType);
    dumper.member("FText", FText);
    dumper.member("FInteger", FInteger);
    dumper.member("FFloat", double(FFloat));
}

} // namespace Configuration
