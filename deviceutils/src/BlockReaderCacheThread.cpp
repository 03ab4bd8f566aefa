/*
 * Runs the owning cache's main loop on a separate thread, which the destructor asks to stop and
 * then joins.
 */
#include "deviceutils/src/BlockReaderCacheThread.h"

#include "deviceutils/src/BlockReaderCacheNew.h"

using namespace DeviceUtils;

BlockReaderCacheThread::BlockReaderCacheThread(BlockReaderCacheNew& cache)
    : FCache(cache)
{
    setName("BlockReaderCacheThread");
}

BlockReaderCacheThread::~BlockReaderCacheThread()
{
    requestStop();
    wait();
}

int32_t BlockReaderCacheThread::execute()
{
    FCache.threadMain();
    return 0;
}
