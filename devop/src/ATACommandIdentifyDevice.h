// DevOp::ATACommandIdentifyDevice: ATA IDENTIFY DEVICE, one 512-byte sector read from the
// drive; the only ATA command the system sends.
#pragma once

#include "devop/src/ATACommand.h"

namespace DevOp {

class ATACommandIdentifyDevice : public ATACommand {
public:
    /// Command 0xEC, count 1, a 512-byte buffer, PIO data in, 28-bit, 10 seconds.
    ATACommandIdentifyDevice();

    bool isReadOnlyCommand() const override { return true; }
};

} // namespace DevOp
