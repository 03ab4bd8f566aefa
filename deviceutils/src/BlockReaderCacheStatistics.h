// DeviceUtils::BlockReaderCacheStatistics: the read cache's counters. Callers and the reader
// thread bump them without a common lock, so each counter is atomic and a report taken while
// they run is approximate.
#pragma once

#include <atomic>
#include <cstdint>

namespace DeviceUtils {

struct BlockReaderCacheStatistics {
    void clear();

    /// Hits that handed out a chunk nobody had used yet.
    std::atomic<uint64_t> FChunksUsed { 0 };
    /// Chunks evicted without ever being used.
    std::atomic<uint64_t> FChunksUnused { 0 };
    std::atomic<uint64_t> FRequests { 0 };
    std::atomic<uint64_t> FImmediateHits { 0 };
    std::atomic<uint64_t> FDelayedHits { 0 };
    std::atomic<uint64_t> FMisses { 0 };
    /// Nanoseconds.
    std::atomic<uint64_t> FWaitTime { 0 };
    std::atomic<uint32_t> FWaits { 0 };
    std::atomic<uint32_t> FReadAheadGroups { 0 };
};

} // namespace DeviceUtils
