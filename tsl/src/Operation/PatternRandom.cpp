/*
 * Steps a 32-bit state kept per thread, so seeding one thread leaves the others' sequences
 * unchanged.
 */
#include "tsl/src/Operation/PatternRandom.h"

namespace TSL::PatternRandom {

namespace {

    thread_local uint32_t state = 1;

} // namespace

void seed(uint32_t value) { state = value; }

int32_t next()
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; from state 1 it gives
    // 2745024, and next returns 41.
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFFu);
}

} // namespace TSL::PatternRandom
