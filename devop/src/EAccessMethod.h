// DevOp::EAccessMethod: the pass-through method that answered the probe, or a preset.
#pragma once

#include <cstdint>

namespace DevOp {

enum EAccessMethod : int32_t {
    amNotProbed = 0, // also the value of a volume
    amATADirect = 1,
    amATAIndirect = 2,
    amSCSI = 3,
    amATAOverSCSI = 4,
    amNVMEStorageQuery = 5,
    amNVMEOverSCSI = 6,
    amAsmediaNVMEOverSCSI = 7,
    // 8 and 9 exist only as presets and select ATA over SCSI like 4.
    amNone = 10, // SMART requests only, or nothing at all
};

} // namespace DevOp
