// DevOp::SCSICommandInquiry: SCSI INQUIRY, the standard data or a vital product data page.
#pragma once

#include "devop/src/SCSICommand.h"

namespace DevOp {

class SCSICommandInquiry : public SCSICommand {
public:
    /// Standard INQUIRY with an allocation length and buffer of 1024 bytes: 12 00 00 04 00 00.
    SCSICommandInquiry();

    /// Page code into CDB byte 2; EVPD set exactly when the page is not 0.
    void setPageCode(uint8_t page);
    uint8_t getPageCode() const { return getCDB8(2); }
    /// The allocation length into CDB bytes 3 and 4, and a data buffer of that size.
    bool setAllocationLength(uint16_t length);
};

} // namespace DevOp
