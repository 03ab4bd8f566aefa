// Utils::systemErrorText on Linux: strerror_r of the errno behind the code.
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Utils/SystemError.h"

#include <cstring>

std::string Utils::systemErrorText(int32_t code)
{
    if (code <= 0)
        return {};
    const int error = ErrorCodes::Linux::toErrno(static_cast<uint32_t>(code));
    if (error == 0)
        return {};
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    std::string result = text ? text : "";
    if (result.rfind("Unknown error", 0) == 0)
        return {};
    result = result.substr(0, result.find_first_of("\r\n"));
    return result;
}
