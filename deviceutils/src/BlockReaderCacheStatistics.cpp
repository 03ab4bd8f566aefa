/*
 * Zeroes the read cache's counters one by one, so counts bumped meanwhile may survive.
 */
#include "deviceutils/src/BlockReaderCacheStatistics.h"

using namespace DeviceUtils;

void BlockReaderCacheStatistics::clear()
{
    FChunksUsed = 0;
    FChunksUnused = 0;
    FRequests = 0;
    FImmediateHits = 0;
    FDelayedHits = 0;
    FMisses = 0;
    FWaitTime = 0;
    FWaits = 0;
    FReadAheadGroups = 0;
}
