// LUA::LUACallback: a host function that Lua code calls through a registered global name.
#pragma once

#include "application/src/LUA/LUAValue.h"

#include <vector>

namespace LUA {

class LUACallback {
public:
    virtual ~LUACallback() = default;
    /// The arguments of one call in order; the answer is Lua's one result.
    virtual LUAValue call(const std::vector<LUAValue>& arguments) = 0;
};

} // namespace LUA
