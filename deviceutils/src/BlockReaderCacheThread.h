// DeviceUtils::BlockReaderCacheThread: the read cache's reader thread.
#pragma once

#include "foundation/src/Threads/Thread.h"

namespace DeviceUtils {

class BlockReaderCacheNew;

class BlockReaderCacheThread : public Threads::Thread {
public:
    explicit BlockReaderCacheThread(BlockReaderCacheNew& cache);
    /// Joins the thread; the cache has set its stop flag before.
    ~BlockReaderCacheThread() override;

    int32_t execute() override;

private:
    BlockReaderCacheNew& FCache; // not owned; owns this thread
};

} // namespace DeviceUtils
