/*
 * Turns the two clock readings into nanoseconds, ruling out negatives before the unsigned cast.
 */
#include "deviceutils/src/Stopwatch.h"

using namespace DeviceUtils;

uint64_t Stopwatch::elapsedNanoseconds() const
{
    if (FStop <= FStart)
        return 0;
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(FStop - FStart).count());
}
