// LUA::LUAValue: one value passed between Lua and a host callback.
#pragma once

#include <cstdint>
#include <string>

namespace LUA {

enum ELUAValueType : int32_t {
    lvtNil = 0,
    lvtText = 1,
    lvtInteger = 2,
    lvtReal = 3,
};

/// Only the field of the type is meaningful.
struct LUAValue {
    ELUAValueType FType = lvtNil;
    std::string FText;
    int32_t FInteger = 0;
    float FReal = 0;

    static LUAValue text(std::string value)
    {
        LUAValue result;
        result.FType = lvtText;
        result.FText = std::move(value);
        return result;
    }
};

} // namespace LUA
