// DevOp::EDeviceType: the command set through which an opened device is reached.
#pragma once

#include <cstdint>

namespace DevOp {

enum EDeviceType : int32_t {
    dtNone = 0,                // no way of commanding the device was found
    dtVolume = 1,              // a partition or a mapped (dm, md) volume
    dtATA = 2,                 // ATA commands through the ATA ioctls, or SMART requests only
    dtSCSI = 3,                // SCSI commands only
    dtATAOverSCSI = 4,         // ATA commands wrapped in SCSI ATA PASS-THROUGH
    dtNVMEStorageQuery = 5,    // an NVMe drive answering the admin Identify
    dtAsmediaNVMEOverSCSI = 6, // NVMe behind a USB bridge with the Asmedia INQUIRY signature
    dtNVMEOverSCSI = 7,        // NVMe behind a SCSI translation naming NVMe in its INQUIRY
};

} // namespace DevOp
