// Utils: the per-thread pseudo-random generator that stands where the runtime's rand()
// would be; glibc's rand() is one generator for the whole process.
#pragma once

#include <cstdint>

namespace Utils {

/// Largest value randomDraw answers.
constexpr uint32_t RandomMax = 0x7FFFFFFF;

/// Seeds the calling thread's generator.
void seedRandom(uint32_t seed);

/// Next value 0..RandomMax of the calling thread's generator. A thread that never seeded
/// starts from an unpredictable seed, so names drawn from it are not guessable.
uint32_t randomDraw();

} // namespace Utils
