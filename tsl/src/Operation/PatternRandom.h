// TSL::PatternRandom: the per-thread pseudo-random generator of the access patterns and the
// written data, the classic linear congruential one (values 0 to 32767), so that one seed gives
// one order and one buffer on every machine.
#pragma once

#include <cstdint>

namespace TSL::PatternRandom {

void seed(uint32_t value);
/// state = state * 214013 + 2531011; bits 16 to 30 of the new state.
int32_t next();

} // namespace TSL::PatternRandom
