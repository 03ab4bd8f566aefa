#include "devop/src/ATACommandIdentifyDevice.h"

using namespace DevOp;

ATACommandIdentifyDevice::ATACommandIdentifyDevice()
{
    // One sector never fails to allocate in practice; a failure leaves no buffer, which
    // every sender refuses.
    setDataBufferSectors(1);
    tfInCurrent()[trCount] = 1;
}
