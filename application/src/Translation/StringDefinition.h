// Translation::StringDefinition: a string ID the program asked for and the variable names it
// offered with it.
#pragma once

#include <set>
#include <string>

namespace Translation {

struct StringDefinition {
    std::string FID;
    std::set<std::string> FVariables;
};

} // namespace Translation
