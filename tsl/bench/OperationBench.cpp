// tsl_operation_bench NODE KIND BLOCKS_PER_REQUEST [MAX_MB] [IMAGE]: runs one operation kind (its
// number: a diagnostic or benchmark, 12 backup into IMAGE, 13 a zero wipe, 15 restore from IMAGE)
// on a block device through the guarded access, as the operation thread does, and prints the
// wall time, the operation's own elapsed I/O time and both rates, to set beside fio and dd
// (tsl/bench/run_operation_bench.sh).
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include "devices/src/DeviceManager.h"
#include "devices/src/PhysicalDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tsl_operation_bench NODE KIND BLOCKS_PER_REQUEST [MAX_MB]\n");
        return 2;
    }
    const std::string node = argv[1];
    const auto kind = TSL::EOperationKind(std::atoi(argv[2]));
    auto manager = Devices::DeviceManager::create();
    if (manager->rescanDevices() != ErrorCodes::resOK)
        return 1;
    Devices::PhysicalDevice* device = nullptr;
    for (uint32_t i = 0; i < manager->getPhysicalDeviceCount(); ++i)
        if (node == manager->getPhysicalDevice(i)->getUniquePath())
            device = manager->getPhysicalDevice(i);
    if (!device) {
        std::fprintf(stderr, "tsl_operation_bench: %s is no disk the device list shows\n", node.c_str());
        return 1;
    }
    TSL::TSLPhysicalDevice wrapper(device);
    auto access = DeviceAccess::create();
    DeviceIdentity identity;
    if (access->identify(node, identity) != ErrorCodes::resOK)
        return 1;
    std::unique_ptr<TSL::Operation> operation;
    const std::string imagePath = argc > 5 ? argv[5] : "";
    if (kind == TSL::okRepairBackup || kind == TSL::okRepairRestore) {
        std::unique_ptr<TSL::OperationBackupRestore> copy;
        if (kind == TSL::okRepairBackup)
            copy = std::make_unique<TSL::OperationBackup>(wrapper.getIdentifier(), identity);
        else
            copy = std::make_unique<TSL::OperationRestore>(wrapper.getIdentifier(), identity);
        copy->FFileName = imagePath;
        operation = std::move(copy);
    } else if (kind == TSL::okRepairWipe) {
        operation = std::make_unique<TSL::OperationWipe>(wrapper.getIdentifier(), identity);
    } else if (auto pattern = TSL::createPatternOperation(kind, wrapper.getIdentifier(), identity)) {
        pattern->FBlocksPerOperation = uint32_t(std::atoi(argv[3]));
        pattern->FMaxMB = argc > 4 ? std::atoi(argv[4]) : 5000;
        operation = std::move(pattern);
    } else {
        std::fprintf(stderr, "tsl_operation_bench: kind %d is not run here\n", int(kind));
        return 2;
    }
    TSL::OperationPatternIO::setSettleMilliseconds(0);
    const DeviceAccess::Outcome opened = access->open(node, identity, TSL::isWriteOperation(kind));
    if (opened.Result != ErrorCodes::resOK) {
        std::fprintf(stderr, "tsl_operation_bench: %s\n", opened.Message.c_str());
        return 1;
    }
    (void)operation->prepare(&wrapper);
    TSL::OperationStatus status = operation->getStatus();
    status.FState = TSL::osRunning;
    operation->setStatus(status);
    const auto begin = std::chrono::steady_clock::now();
    while (operation->tick(opened.Handle)) { }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    operation->finish();
    access->close(opened.Handle);
    status = operation->getStatus();
    const double bytes = double(status.FIOByteCount);
    const double own = double(status.FElapsed) / 1e6;
    std::printf("%s: result %d, %.0f bytes, wall %.3f s (%.1f MB/s), own %.3f s (%.1f MB/s)\n",
        TSL::operationKindName(kind), int(status.FResult), bytes, wall, bytes / wall / 1e6, own,
        own > 0 ? bytes / own / 1e6 : 0.0);
    return status.FResult == ErrorCodes::resOK ? 0 : 1;
}
