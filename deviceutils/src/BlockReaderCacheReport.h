// DeviceUtils::BlockReaderCacheReport: one finished read of the cache's reader thread,
// waiting to be delivered to the owner's handlers.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace DeviceUtils {

struct BlockReaderCacheReport {
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    /// In the source's block size.
    uint64_t FFirstBlock = 0;
    uint32_t FBlockCount = 0;
};

} // namespace DeviceUtils
