// DevOp::SCSICommandATAPassThrough: an ATA command wrapped in SAT ATA PASS-THROUGH (16), with
// the returned registers and data moved back into the ATA command.
#pragma once

#include "devop/src/ATACommand.h"
#include "devop/src/SCSICommand.h"

namespace DevOp {

class SCSICommandATAPassThrough : public SCSICommand {
public:
    /// `command` is not owned and must outlive the wrapper.
    explicit SCSICommandATAPassThrough(ATACommand& command);

    /// Builds the CDB and sizes (for data out: fills) the data buffer from the ATA command.
    void prepare() override;
    /// Moves the returned registers, or an error status, and the read data into the ATA command.
    void executionCompleted() override;
    void executionFailed() override;

private:
    ATACommand& FATACommand;
};

} // namespace DevOp
