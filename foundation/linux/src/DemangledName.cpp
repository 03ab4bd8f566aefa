// Utils::demangledName for g++ (Itanium C++ ABI names).
#include "foundation/src/Utils/DemangledName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

std::string Utils::demangledName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its answer with malloc, so std::free has to release it; any failure
    // falls back to the mangled name.
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !readable)
        return type.name();
    return readable.get();
}
