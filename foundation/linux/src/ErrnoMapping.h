// ErrorCodes::Linux: errno values in the Windows error-code space, so that lastError values
// mean the same everywhere and ErrorCodes::fromWin32Error stays the one mapping.
#pragma once

#include <cstdint>

namespace ErrorCodes::Linux {

/// errno values without a Windows counterpart are kept as ErrnoBase + errno.
constexpr uint32_t ErrnoBase = 0x20000000;

/// The Windows code for an errno value (0 stays 0).
uint32_t fromErrno(int error);

/// The errno value behind a Windows code; 0 when there is none.
int toErrno(uint32_t code);

/// fromErrno of the calling thread's errno.
uint32_t lastError();

} // namespace ErrorCodes::Linux
