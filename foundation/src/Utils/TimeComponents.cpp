#include "foundation/src/Utils/TimeComponents.h"

#include <cstdio>

using namespace Utils;

std::string TimeComponents::toString(bool withDate, bool withMilliseconds) const
{
    // Wide enough for any value in every field; the month is widened so that +1 cannot overflow.
    char buffer[96];
    int length = 0;
    if (withDate)
        length += std::snprintf(buffer + length, sizeof(buffer) - length, "%04i/%02lli/%02i ", int(year),
            static_cast<long long>(month) + 1, int(day));
    length += std::snprintf(
        buffer + length, sizeof(buffer) - length, "%02i:%02i:%02i", int(hour), int(minute), int(second));
    if (withMilliseconds)
        length += std::snprintf(buffer + length, sizeof(buffer) - length, ".%03i", int(millisecond));
    return std::string(buffer, length);
}
