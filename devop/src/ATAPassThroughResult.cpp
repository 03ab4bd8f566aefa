/*
 * Carries an ATA command's data and results across the SCSI request that wraps it. prepareData
 * runs before the request and complete after it. complete sorts the returned sense into a register
 * return, a SCSI failure, no answer or plain registers, then copies read data back and empties the
 * wrapper's buffer.
 */
#include "devop/src/ATAPassThroughResult.h"

#include "devop/src/ATACommand.h"
#include "devop/src/SCSICommand.h"
#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstring>

using namespace DevOp;

namespace {

void takeRegisters(ATACommand& command, const SCSISense& sense)
{
    const SCSISense::ATARegisters& block = sense.getATARegisters();
    // The first seven bytes of the block are the current registers in task-file order, the rest
    // the previous ones.
    std::copy(block.begin(), block.begin() + 7, command.tfOutCurrent().begin());
    std::copy(block.begin() + 7, block.end(), command.tfOutPrevious().begin());
}

} // namespace

void ATAPassThroughResult::prepareData(SCSICommand& wrapper, const ATACommand& command)
{
    if (!wrapper.setDataBufferSize(command.getDataBufferSize()))
        return;
    // For data in there is nothing to send, so only the size matters.
    if (command.getDataDirection() == ddOut && command.getDataBufferSize() != 0)
        std::memcpy(wrapper.getDataBuffer(), command.getDataBuffer(), command.getDataBufferSize());
}

void ATAPassThroughResult::complete(SCSICommand& wrapper, ATACommand& command, bool registerReturn)
{
    SCSISense& sense = wrapper.sense();
    // Tested before the general sense key check, which would otherwise treat the requested
    // registers as a failure and overwrite the status. The registers are copied out before the
    // sense is reset.
    if (registerReturn && sense.getStatus() == ssCheckCondition && sense.getKey() == skRecoveredError) {
        takeRegisters(command, sense);
        sense.reset();
    } else if (sense.getKey() != skNoSense) {
        LOG_WARNING(&wrapper) << Log::fieldName("FATACommand") << command << " returned sense " << sense;
        // No registers are taken here, so a status is made up: 0x81 has bit 0 set, which makes
        // hasError true.
        command.tfOutCurrent()[ATACommand::trStatus] = 0x81;
    } else if (sense.getRaw().empty()) {
        // The returned registers keep their earlier values; on a fresh command they are zero and
        // hasError is false.
        if (registerReturn)
            LOG_DEBUG(&wrapper) << Log::fieldName("FATACommand") << command << " returned no sense";
        else
            LOG_WARNING(&wrapper) << Log::fieldName("FATACommand") << command << " returned no sense";
    } else {
        takeRegisters(command, sense);
        if (command.hasError())
            LOG_WARNING(&wrapper) << Log::fieldName("FATACommand") << command << " returned ATA error "
                                  << int(command.tfOutCurrent()[ATACommand::trError]) << " status "
                                  << int(command.getTFOutStatus());
    }
    if (command.getDataDirection() == ddIn && wrapper.getDataBufferSize() != 0 && command.getDataBuffer()) {
        // The smaller size bounds the copy, in case either buffer was resized since prepareData.
        const uint32_t bytes = std::min(wrapper.getDataBufferSize(), command.getDataBufferSize());
        std::memcpy(command.getDataBuffer(), wrapper.getDataBuffer(), bytes);
    }
    wrapper.setDataBufferSize(0);
}
