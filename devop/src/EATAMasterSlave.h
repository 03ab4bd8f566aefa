// DevOp::EATAMasterSlave: which drive of an ATA channel a command addresses.
#pragma once

#include <cstdint>

namespace DevOp {

enum EATAMasterSlave : int32_t {
    msUndefined = 0,
    msMaster = 1,
    msSlave = 2,
};

} // namespace DevOp
