// Utils::demangledName: the compiler's readable spelling of a type, the input of the
// type-name reduction in object dumps.
#pragma once

#include <string>
#include <typeinfo>

namespace Utils {

/// The readable name of the type as the compiler spells it ("Utils::ExtentSet",
/// "std::vector<int, std::allocator<int> >"); the raw name when it cannot be demangled.
std::string demangledName(const std::type_info& type);

} // namespace Utils
