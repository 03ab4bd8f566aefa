#include "devop/src/SCSICommandATAPassThroughCC.h"

#include "devop/src/ATAPassThroughResult.h"

using namespace DevOp;

SCSICommandATAPassThroughCC::SCSICommandATAPassThroughCC(ATACommand& command)
    : SCSICommand(sccPseudoATAPassThrough, command.getDataDirection(), cs10)
    , FATACommand(command)
{
}

void SCSICommandATAPassThroughCC::prepare()
{
    setCDB8(0, sccPseudoATAPassThrough);
    setCDB8(1, 0);
    const ATACommand::Registers& current = FATACommand.tfInCurrent();
    for (size_t r = 0; r < current.size(); ++r)
        setCDB8(2 + r, current[r]);
    setCDB8(9, 0);
    ATAPassThroughResult::prepareData(*this, FATACommand);
}

void SCSICommandATAPassThroughCC::executionCompleted()
{
    ATAPassThroughResult::complete(*this, FATACommand, false);
}

void SCSICommandATAPassThroughCC::executionFailed() { setDataBufferSize(0); }
