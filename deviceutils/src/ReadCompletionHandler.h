// DeviceUtils::ReadCompletionHandler: told of every block run the read cache read
// successfully, on a thread that asked the cache for a chunk, outside every cache lock.
#pragma once

#include <cstdint>

namespace DeviceUtils {

class ReadCompletionHandler {
public:
    virtual ~ReadCompletionHandler() = default;
    /// Blocks [first, first + count) of the source were read.
    virtual void readCompleted(uint64_t first, uint32_t count) = 0;
};

} // namespace DeviceUtils
