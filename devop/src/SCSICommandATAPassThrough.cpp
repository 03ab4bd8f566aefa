#include "devop/src/SCSICommandATAPassThrough.h"

#include "devop/src/ATAPassThroughResult.h"

using namespace DevOp;

SCSICommandATAPassThrough::SCSICommandATAPassThrough(ATACommand& command)
    : SCSICommand(sccATAPassThrough16, command.getDataDirection(), cs16)
    , FATACommand(command)
{
}

void SCSICommandATAPassThrough::prepare()
{
    const ATACommand& ata = FATACommand;
    setTimeout(ata.getTimeout());
    uint8_t protocol = 0;
    uint8_t flags = 0;
    // T_LENGTH 3 (length in the STPSIU) when the buffer is not what the count register says.
    const bool lengthDiffers = ata.getDataBufferSectors() != ata.getTFInCount();
    switch (ata.getDataDirection()) {
    case ddNone:
        protocol = ata.getCommandCode() == accDeviceReset ? 0x12 : 0x06;
        flags = 0x24;
        break;
    case ddIn:
        protocol = ata.isDMA() ? 0x14 : 0x08;
        flags = lengthDiffers ? 0x0F : 0x0E;
        break;
    case ddOut:
        protocol = ata.isDMA() ? 0x16 : 0x0A;
        flags = lengthDiffers ? 0x07 : 0x06;
        break;
    }
    if (ata.is48Bit())
        protocol |= 0x01;
    setCDB8(0, sccATAPassThrough16);
    setCDB8(1, protocol);
    setCDB8(2, flags);
    const ATACommand::Registers& current = ata.tfInCurrent();
    const ATACommand::Registers& previous = ata.tfInPrevious();
    for (size_t r = ATACommand::trFeatures; r <= ATACommand::trLBAHigh; ++r) {
        setCDB8(3 + 2 * r, previous[r]);
        setCDB8(4 + 2 * r, current[r]);
    }
    setCDB8(13, current[ATACommand::trDevice]);
    setCDB8(14, current[ATACommand::trCommand]);
    setCDB8(15, 0);
    ATAPassThroughResult::prepareData(*this, ata);
}

void SCSICommandATAPassThrough::executionCompleted()
{
    ATAPassThroughResult::complete(*this, FATACommand, true);
}

void SCSICommandATAPassThrough::executionFailed() { setDataBufferSize(0); }
