// Utils::seedRandom, Utils::randomDraw.
#include "foundation/src/Utils/Random.h"

#include <optional>
#include <random>

namespace {
thread_local std::optional<std::mt19937> generator;

// A thread's first draw without a prior seedRandom fills the generator from four device words.
std::mt19937& threadGenerator()
{
    if (!generator) {
        std::random_device device;
        std::seed_seq seeds { device(), device(), device(), device() };
        generator.emplace(seeds);
    }
    return *generator;
}
} // namespace

void Utils::seedRandom(uint32_t seed)
{
    generator.emplace(seed);
}

uint32_t Utils::randomDraw()
{
    // The mask clears the top bit of the 32-bit output: 0x80000005 becomes 5.
    return threadGenerator()() & RandomMax;
}
