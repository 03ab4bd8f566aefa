// TSL::OperationRandomRead: the read tests that visit the steps in a random permutation.
#pragma once

#include "tsl/src/Operation/OperationPatternIO.h"
#include "tsl/src/Operation/RandomPermutation.h"

namespace TSL {

class OperationRandomRead : public OperationPatternIO {
public:
    void reset(uint64_t n) override { FPermutation.reset(n); }
    uint64_t next() override { return FPermutation.next(); }

protected:
    using OperationPatternIO::OperationPatternIO;

private:
    RandomPermutation FPermutation;
};

} // namespace TSL
