// backup_bench SOURCE TARGET: copies SOURCE (an image file or a block device) into TARGET
// with the device backup and prints the time and rate, to compare with
// `dd if=SOURCE of=TARGET bs=512K conv=fsync` on the same file system and cache state.
#include "discrec/src/BackupThread.h"

#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: backup_bench SOURCE TARGET\n");
        return 2;
    }
    const std::string source = argv[1];
    KN::Korvane engine;
    KN::DeviceRef* device = nullptr;
    if (source.rfind("/dev/", 0) != 0) {
        if (engine.addVirtualDevice(source, 512, 0, 0) != ErrorCodes::resOK
            || engine.rescanDevices() != ErrorCodes::resOK)
            return 1;
        device = engine.getVirtualDeviceCount() ? engine.getVirtualDevice(0) : nullptr;
    } else {
        if (engine.rescanDevices() != ErrorCodes::resOK)
            return 1;
        for (uint32_t i = 0; !device && i < engine.getPhysicalDeviceCount(); ++i)
            if (std::strcmp(engine.getPhysicalDevice(i)->getUniquePath(), source.c_str()) == 0)
                device = engine.getPhysicalDevice(i);
        for (uint32_t i = 0; !device && i < engine.getLogicalDeviceCount(); ++i)
            if (std::strcmp(engine.getLogicalDevice(i)->getUniquePath(), source.c_str()) == 0)
                device = engine.getLogicalDevice(i);
    }
    if (!device) {
        std::fprintf(stderr, "backup_bench: %s is no device or image file the engine lists\n", source.c_str());
        return 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    BackupThread thread(device, argv[2]);
    thread.start();
    thread.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double bytes = double(device->getBlockCount()) * device->getBlockSize();
    std::printf("result %d, %.0f bytes in %.3f s, %.1f MB/s\n", int(thread.getResult()), bytes, seconds,
        bytes / seconds / 1e6);
    return thread.getResult() == ErrorCodes::resOK ? 0 : 1;
}
