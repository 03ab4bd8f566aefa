// Utils: checks of host names, IP addresses and port numbers typed into settings.
#pragma once

#include <cstddef>
#include <string_view>

namespace Utils {

/// Longest text that isHostName accepts: a DNS name of 253 characters and its final point.
constexpr size_t MaxHostNameLength = 254;

/// Dotted: one or more labels each followed by ".", then an optional run of letters
/// ("example.", "example.com"). Otherwise: one label, then any number of parts of "." and a
/// letter followed by letters and "-" ("localhost", "host.example"). A label starts with a
/// letter or digit and goes on with letters, digits and "-". False for a text longer than MaxHostNameLength.
bool isHostName(std::string_view text, bool dotted);

/// IPv4: four decimal numbers 0-255 separated by "." (runs of "." count as one; a number
/// may have leading blanks and a sign). IPv6: eight groups of one to four hexadecimal
/// digits separated by ":" (runs of ":" count as one; no "::" shorthand).
bool isIPAddress(std::string_view text, bool acceptIPv4 = true, bool acceptIPv6 = true);

/// After trim, a decimal number 1-65535 and nothing else.
bool isPort(std::string_view text);

} // namespace Utils
