#include "devop/src/SCSICommandInquiry.h"

using namespace DevOp;

SCSICommandInquiry::SCSICommandInquiry()
    : SCSICommand(sccInquiry, ddIn, cs6)
{
    setAllocationLength(1024);
}

void SCSICommandInquiry::setPageCode(uint8_t page)
{
    setCDB8(2, page);
    setCDBBit(1, 0, page != 0);
}

bool SCSICommandInquiry::setAllocationLength(uint16_t length)
{
    if (!setDataBufferSize(length))
        return false;
    setCDB16(3, length);
    return true;
}
