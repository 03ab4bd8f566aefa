// DeviceUtils::BlockReaderCacheRequest: a caller's request for one chunk. It lives on the
// caller's stack and travels to the reader thread as a pointer; the answer comes back
// under its own lock.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace DeviceUtils {

class BlockReaderCacheChunk;

struct BlockReaderCacheRequest {
    explicit BlockReaderCacheRequest(uint64_t index)
        : FIndex(index)
    {
    }

    /// Sets the answer and wakes the caller.
    void answer(ErrorCodes::EResult result, std::shared_ptr<BlockReaderCacheChunk> chunk)
    {
        const std::lock_guard lock(FLock);
        FResult = result;
        FChunk = std::move(chunk);
        FDone.store(true, std::memory_order_release);
        FAnswered.notify_one();
    }

    /// Blocks until answered. A chunk read takes well under a millisecond from memory, so the
    /// caller first watches the flag for a while: a thread put to sleep and woken again loses
    /// its turn on a busy machine, and the reader thread that wakes it may lose its own.
    void wait()
    {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t spin = 1; !FDone.load(std::memory_order_acquire); ++spin) {
            if (spin % 64 == 0 && std::chrono::steady_clock::now() - start > SpinTime)
                break;
        }
        // Taking the lock also waits until answer has let go of this request.
        std::unique_lock lock(FLock);
        FAnswered.wait(lock, [this] { return FDone.load(std::memory_order_relaxed); });
    }

    static constexpr std::chrono::microseconds SpinTime { 200 };

    uint64_t FIndex = 0;
    std::atomic<bool> FDone { false };
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::shared_ptr<BlockReaderCacheChunk> FChunk;
    std::mutex FLock;
    std::condition_variable FAnswered;
};

} // namespace DeviceUtils
