// TSL::OperationButterflyRead: the read tests that visit the steps alternately from both ends
// towards the middle (0, n-1, 1, n-2, ...).
#pragma once

#include "tsl/src/Operation/OperationPatternIO.h"

namespace TSL {

class OperationButterflyRead : public OperationPatternIO {
public:
    void reset(uint64_t n) override
    {
        FCount = n;
        FCounter = 0;
    }
    uint64_t next() override
    {
        const uint64_t i = FCounter++;
        return i % 2 == 0 ? i / 2 : FCount - 1 - i / 2;
    }

protected:
    using OperationPatternIO::OperationPatternIO;

private:
    uint64_t FCount = 0;
    uint64_t FCounter = 0;
};

} // namespace TSL
