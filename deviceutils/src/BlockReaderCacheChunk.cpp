#include "deviceutils/src/BlockReaderCacheChunk.h"

#include "deviceutils/src/BlockReaderCacheNew.h"

using namespace DeviceUtils;

BlockReaderCacheChunk::BlockReaderCacheChunk(BlockReaderCacheEntry& entry)
    : FEntry(&entry)
{
    const std::lock_guard lock(entry.FLock);
    ++entry.FUseCount;
    ++entry.FReferenceCount;
}

BlockReaderCacheChunk::~BlockReaderCacheChunk()
{
    const std::lock_guard lock(FEntry->FLock);
    if (--FEntry->FReferenceCount == 0)
        FEntry->FCache->markReleased(*FEntry);
}
