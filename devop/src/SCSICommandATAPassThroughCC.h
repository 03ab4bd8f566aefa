// DevOp::SCSICommandATAPassThroughCC: an ATA command wrapped in the vendor pass-through 0xCC of
// some USB bridges. Kept for dumps and tests: the device operation manager never sends it,
// since unknown vendor CDBs hang or reset other bridges.
#pragma once

#include "devop/src/ATACommand.h"
#include "devop/src/SCSICommand.h"

namespace DevOp {

class SCSICommandATAPassThroughCC : public SCSICommand {
public:
    /// `command` is not owned and must outlive the wrapper.
    explicit SCSICommandATAPassThroughCC(ATACommand& command);

    void prepare() override;
    void executionCompleted() override;
    void executionFailed() override;

private:
    ATACommand& FATACommand;
};

} // namespace DevOp
