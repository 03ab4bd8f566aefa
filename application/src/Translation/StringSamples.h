// Translation::StringSamples: the variable sets a string ID was asked with, oldest first.
#pragma once

#include "application/src/VariableSet.h"

#include <deque>

namespace Translation {

struct StringSamples {
    std::deque<VariableSet> FSamples;
};

} // namespace Translation
