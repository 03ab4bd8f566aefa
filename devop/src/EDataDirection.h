// DevOp::EDataDirection: the data phase of a pass-through command.
#pragma once

#include <cstdint>

namespace DevOp {

enum EDataDirection : int32_t {
    ddNone = 0, // no data phase
    ddOut = 1,  // host to device
    ddIn = 2,   // device to host
};

} // namespace DevOp
