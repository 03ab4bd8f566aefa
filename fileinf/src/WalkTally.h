// Counts of format walks for the benchmarks that see each found file identified once and
// walked once while it is identified.
#pragma once

#include <cstdint>

namespace FileInf {

/// The walks that did not fail (Parser::walksDone) made on the calling thread so far.
uint64_t walksOnThisThread();

/// Files identified by FileInf::identify in the process so far, and the walks that did not fail
/// made while identifying them.
struct IdentificationTally {
    uint64_t FFiles = 0;
    uint64_t FWalks = 0;
};
IdentificationTally identificationTally();

} // namespace FileInf
