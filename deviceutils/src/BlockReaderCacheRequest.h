// DeviceUtils::BlockReaderCacheRequest: a caller's request for one chunk. It lives on the
// caller's stack and travels to the reader thread as a pointer; the answer comes back
// under its own lock.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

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
        FDone = true;
        FAnswered.notify_one();
    }

    /// Blocks until answered.
    void wait()
    {
        std::unique_lock lock(FLock);
        FAnswered.wait(lock, [this] { return FDone; });
    }

    uint64_t FIndex = 0;
    bool FDone = false;
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::shared_ptr<BlockReaderCacheChunk> FChunk;
    std::mutex FLock;
    std::condition_variable FAnswered;
};

} // namespace DeviceUtils
