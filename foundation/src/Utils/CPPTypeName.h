// Utils::reduceTypeName: the short form of a compiler type name that heads object dumps
// ("Utils::ExtentSet" becomes ExtentSet, a vector of extents vector<Extent>).
#pragma once

#include <string>
#include <string_view>

namespace Utils {

/// Drops the keywords class, struct and enum, the calling convention, every qualifier
/// ending in "::" (anonymous namespaces included), trailing default template arguments
/// (allocator, char_traits, less), and names the narrow and wide basic_string and
/// basic_stringstream string, wstring, stringstream and wstringstream. A name that does not
/// parse is answered unchanged, after an error line.
std::string reduceTypeName(std::string_view compilerName);

/// True when the closing text matches the opening one: "(" ")", "<" ">", "[" "]" and the
/// quotes "`" "'". An opening text that opens nothing is reported and matches nothing.
bool isMatchedOpenClose(std::string_view open, std::string_view close);

} // namespace Utils
