// Readable texts for the Windows-style error codes that the platform layer keeps in
// objects (lastError values); see ErrorCodes::Linux for how errno values get there.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

/// The system's one-line message for the code, without its line end; empty when the
/// system has none.
std::string systemErrorText(int32_t code);

/// systemErrorText, " (", the code, ")". A negative code (an HRESULT) is written as its
/// 32-bit pattern in lower-case hexadecimal without prefix, any other in decimal.
std::string systemErrorDescription(int32_t code);

} // namespace Utils
