// DevOp::ATAPassThroughResult: what the two SCSI wrappers of an ATA command share: the data
// buffer before the request, and the registers and data after it.
#pragma once

namespace DevOp {

class ATACommand;
class SCSICommand;

class ATAPassThroughResult {
public:
    /// Sizes the wrapper's buffer to the ATA buffer; for data out copies the ATA data in.
    static void prepareData(SCSICommand& wrapper, const ATACommand& command);
    /// Moves the returned registers (or status 0x81 on a sense key other than the register
    /// return) and, for data in, the read data into the ATA command; releases the wrapper's
    /// buffer. `registerReturn`: CHECK CONDITION with RECOVERED ERROR carries the registers
    /// that CK_COND asked for (SAT ATA PASS-THROUGH (16) only).
    static void complete(SCSICommand& wrapper, ATACommand& command, bool registerReturn);
};

} // namespace DevOp
