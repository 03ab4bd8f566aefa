// Log levels, their names, and the process-wide minimum level that every log site tests
// before it builds anything.
#pragma once

#include <atomic>
#include <cstdint>

namespace Log {

enum ELevel : int32_t {
    lvTrace = 0,
    lvDebug = 1,
    lvInfo = 2,
    lvWarning = 3,
    lvError = 4,
};

/// "trace", "debug", "info", "warning" or "error"; "Invalid" for any other value.
const char* levelName(int32_t level);

/// The level of the sink that receives lines before the application sets up its own:
/// warnings and errors.
inline constexpr int32_t DefaultMinimumLevel = lvWarning;

/// Lines below this level are not even built. It follows the lowest level that an attached
/// sink accepts (Log::followSinkLevels), starting at that of the first root. Atomic so that any
/// thread may read it while another sets it.
inline std::atomic<int32_t> minimumLevel { DefaultMinimumLevel };

/// The test a log site makes before it builds a line: one relaxed load and a compare.
inline bool isLevelEnabled(int32_t level) { return level >= minimumLevel.load(std::memory_order_relaxed); }

} // namespace Log
