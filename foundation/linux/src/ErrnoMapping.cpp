// ErrorCodes::Linux: the one errno to Windows-code table.
#include "foundation/linux/src/ErrnoMapping.h"

#include <cerrno>
#include <iterator>

namespace {
struct Row {
    int error;
    uint32_t code;
};

// The first row for a code gives the errno used for its text.
constexpr Row Table[] = {
    {ENOENT, 2},     {ENOTDIR, 3},    {EACCES, 5},  {EPERM, 5},    {EBUSY, 32},
    {ETXTBSY, 32},   {EINVAL, 87},    {ENOSPC, 112}, {EDQUOT, 112}, {EIO, 1117},
    {ENXIO, 21},     {ENODEV, 21},    {ENOMEDIUM, 21}, {ENOTTY, 50}, {ENOSYS, 50},
    {EOPNOTSUPP, 50}, {EEXIST, 80},   {EXDEV, 17},
};
} // namespace

uint32_t ErrorCodes::Linux::fromErrno(int error)
{
    if (error == 0)
        return 0;
    for (const Row& row : Table)
        if (row.error == error)
            return row.code;
    return ErrnoBase + static_cast<uint32_t>(error);
}

int ErrorCodes::Linux::toErrno(uint32_t code)
{
    if (code > ErrnoBase && code < ErrnoBase + 0x10000)
        return static_cast<int>(code - ErrnoBase);
    for (const Row& row : Table)
        if (row.code == code)
            return row.error;
    return 0;
}

uint32_t ErrorCodes::Linux::lastError()
{
    return fromErrno(errno);
}
