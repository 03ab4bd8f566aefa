// FileSystems::EChainStatus: how a cluster-chain walk ended.
#pragma once

#include <cstdint>

namespace FileSystems {

enum EChainStatus : int32_t {
    csEndOfChain = 0, // an end-of-chain value
    csAssumedContiguous = 1, // the first entry was free: the clusters after it were assumed
    csLoop = 2, // a cluster came round a second time
    csFreeInChain = 3, // a free entry after the first cluster
    csInvalidCluster = 4, // a link or the first cluster outside the clusters
    csUnreadable = 5, // the table sector holding a link could be read in no copy
};

} // namespace FileSystems
