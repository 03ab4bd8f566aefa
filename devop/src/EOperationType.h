// DevOp::EOperationType: which kind of pass-through command an operation carries.
#pragma once

#include <cstdint>

namespace DevOp {

enum EOperationType : int32_t {
    otATACommand = 0,
    otSCSICommand = 1,
};

} // namespace DevOp
