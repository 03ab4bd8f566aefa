// The portable half of the controller's system information: expanding path variables in a
// text, the version texts, the names of an OS suite mask. The controller supplies the values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Application {

/// Variable name to value; names are exact and case-sensitive.
using PathVariables = std::map<std::string, std::string, std::less<>>;

/// Replaces each "%NAME%" whose NAME has a non-empty value. The search continues after an
/// inserted value (values are not expanded again); a name that is no variable leaves its closing
/// "%" to open the next name, so that "%x%APPROOTPATH%" still expands the variable.
std::string expandPathVariables(std::string_view text, const PathVariables& variables);

/// "major.minor" and "major.minor.patch.build".
struct VersionTexts {
    std::string FShort;
    std::string FLong;
};
/// The texts of a product version; all-zero (no version known) gives "0.0" and "0.0.0.0".
VersionTexts versionTexts(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build);

/// The texts of this build's product version (the project's version).
VersionTexts programVersionTexts();

/// The four 16-bit parts of a packed OS version from the most significant, joined by ".".
std::string packedVersionText(uint64_t version);

/// A release text such as "6.1.0-18-amd64" packed as four 16-bit parts from the most
/// significant: its leading numbers separated by dots, at most four; missing parts are 0. The
/// parts end at the first other character; a number over 65535 ends them before it.
uint64_t packedVersion(std::string_view release);

/// The names of the set bits of a suite mask joined by blanks, bits without a name appended
/// as "0x%04x".
std::string suiteMaskNames(uint32_t mask);

} // namespace Application
