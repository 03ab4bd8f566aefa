// TSL::OperationWipe: overwrites every block of a device (kind okRepairWipe): once with zero
// bytes, once with pseudo-random bytes, or twice with pseudo-random bytes, new ones every tick.
#pragma once

#include "tsl/src/Operation/OperationIO.h"

namespace TSL {

class OperationWipe : public OperationIO {
public:
    explicit OperationWipe(std::string deviceIdentifier, DeviceIdentity identity = {});

    ErrorCodes::EResult prepare(TSLDevice* device) override;
    bool tick(int handle) override;
    void finish() override;

    uint64_t getPosition() const { return FPosition; }
    int32_t getPassIndex() const { return FPassIndex; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

    EWipeMethod FWipeMethod = wmZero;

private:
    uint64_t FPosition = 0;
    int32_t FPassIndex = 0;
};

} // namespace TSL
