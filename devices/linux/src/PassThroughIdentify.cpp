#include "devices/linux/src/PassThroughIdentify.h"

#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/DeviceOperationManager.h"

#include <algorithm>

namespace Devices::Linux {

IdentifySource passThroughIdentify()
{
    return [](const std::string& node, std::array<uint8_t, 512>& data) {
        // The manager opens the node read-only and sends nothing but the identity questions.
        DevOp::DeviceOperationManager manager(node);
        if (manager.getPersistentResult() != ErrorCodes::resOK)
            return manager.getPersistentResult();
        DevOp::ATACommandIdentifyDevice identify;
        const ErrorCodes::EResult result = manager.performOperation(identify);
        if (result != ErrorCodes::resOK)
            return result;
        // An aborted IDENTIFY comes back as an answer with the error bit; its buffer holds nothing.
        if (identify.hasError() || identify.hasDeviceFault())
            return ErrorCodes::resIOError;
        if (identify.getDataBufferSize() < data.size())
            return ErrorCodes::resIOError;
        std::copy_n(identify.getDataBuffer(), data.size(), data.begin());
        return ErrorCodes::resOK;
    };
}

} // namespace Devices::Linux
