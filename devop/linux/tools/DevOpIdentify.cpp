// devop_identify PATH [--raw]: what the device operation manager finds on a drive, for checking
// it against hdparm, sg3-utils and nvme-cli on real hardware. Prints the device type, access
// method and drive number, then the IDENTIFY DEVICE words as hdparm --Istdin reads them (or,
// with --raw, the 512 bytes as sg_sat_identify -r writes them). Sends only what the manager
// sends: the probe and one IDENTIFY DEVICE.
#include "devop/linux/src/DeviceOperationManagerLinux.h"
#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/DeviceOperationManager.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--raw") != 0)) {
        std::fprintf(stderr, "usage: devop_identify PATH [--raw]\n");
        return 2;
    }
    const bool raw = argc == 3;
    auto impl = std::make_unique<DevOp::DeviceOperationManagerLinux>();
    const DevOp::DeviceOperationManagerLinux* platform = impl.get();
    DevOp::DeviceOperationManager manager(std::move(impl), argv[1], false, DevOp::amNotProbed);
    const ErrorCodes::EResult opened = manager.getPersistentResult();
    std::FILE* report = raw ? stderr : stdout;
    if (opened != ErrorCodes::resOK) {
        std::fprintf(report, "open: %s\n", ErrorCodes::resultName(opened));
        return 1;
    }
    std::fprintf(report, "device type %d access method %d drive number %d SMART only %d\n",
        int(manager.getDeviceType()), int(manager.getAccessMethod()), int(platform->getDeviceNumber()),
        int(manager.isSMARTOnly()));
    DevOp::ATACommandIdentifyDevice identify;
    const ErrorCodes::EResult result = manager.performOperation(identify);
    std::fprintf(report, "IDENTIFY DEVICE: %s status 0x%02x error 0x%02x\n", ErrorCodes::resultName(result),
        identify.getTFOutStatus(), identify.getTFOutError());
    if (result != ErrorCodes::resOK || identify.hasError())
        return 1;
    const uint8_t* data = identify.getDataBuffer();
    if (raw) {
        std::fwrite(data, 1, 512, stdout);
        return 0;
    }
    for (int word = 0; word < 256; ++word)
        std::printf("%04x%c", unsigned(data[2 * word] | data[2 * word + 1] << 8), word % 8 == 7 ? '\n' : ' ');
    return 0;
}
