// TSL::OperationSequentialRead: the read tests that visit the steps in ascending order.
#pragma once

#include "tsl/src/Operation/OperationPatternIO.h"

namespace TSL {

class OperationSequentialRead : public OperationPatternIO {
public:
    void reset(uint64_t) override { FCounter = 0; }
    uint64_t next() override { return FCounter++; }

protected:
    using OperationPatternIO::OperationPatternIO;

private:
    uint64_t FCounter = 0;
};

} // namespace TSL
