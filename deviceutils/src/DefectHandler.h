// DeviceUtils::DefectHandler: told of every block run the read cache could not read, on a
// thread that asked the cache for a chunk, outside every cache lock.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace DeviceUtils {

class DefectHandler {
public:
    virtual ~DefectHandler() = default;
    /// Blocks [first, first + count) of the source could not be read; resNotReady means the
    /// device has gone.
    virtual void defectDetected(ErrorCodes::EResult result, uint64_t first, uint32_t count) = 0;
};

} // namespace DeviceUtils
