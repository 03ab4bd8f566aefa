// DeviceUtils::Stopwatch: measures one wait on the steady clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace DeviceUtils {

class Stopwatch {
public:
    void start() { FStart = std::chrono::steady_clock::now(); FStop = FStart; }
    void stop() { FStop = std::chrono::steady_clock::now(); }
    /// Nanoseconds from start to stop; 0 when stop did not come after start.
    uint64_t elapsedNanoseconds() const;

private:
    std::chrono::steady_clock::time_point FStart {};
    std::chrono::steady_clock::time_point FStop {};
};

} // namespace DeviceUtils
