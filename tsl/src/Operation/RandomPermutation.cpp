#include "tsl/src/Operation/RandomPermutation.h"

#include "tsl/src/Operation/PatternRandom.h"

#include <cmath>

namespace TSL {

RandomPermutation::RandomPermutation() { reset(1); }

void RandomPermutation::reset(uint64_t n)
{
    FCount = n;
    FCurrent = 0;
    const uint64_t a = uint64_t(PatternRandom::next() % 13 + 1);
    const uint64_t b = uint64_t(PatternRandom::next() % 7 + 1);
    const uint64_t c = uint64_t(PatternRandom::next() % 5 + 1);
    // Only the low 32 bits of the products stay, so the stride is below 2^32 for any n.
    FStride = uint32_t((n * a + b) * n + c);
    FModulus = nextPrime(n + 1);
    if (FStride % FModulus == 0)
        ++FStride;
}

uint64_t RandomPermutation::next()
{
    if (FCount == 0)
        return 0;
    // The modulus is a prime above n and the stride no multiple of it, so the walk visits
    // every residue once before it repeats; the sum stays in 64 bits (both parts below 2^63).
    do
        FCurrent = (FCurrent + FStride % FModulus) % FModulus;
    while (FCurrent >= FCount);
    return FCurrent;
}

uint64_t RandomPermutation::nextPrime(uint64_t value)
{
    for (uint64_t x = value;; ++x) {
        if (x % 2 == 0 || x % 3 == 0)
            continue;
        const uint64_t limit = uint64_t(std::sqrt(double(x)) + 1);
        bool prime = true;
        for (uint64_t d = 5; d < limit; d += 6) {
            if (x % d == 0 || x % (d + 2) == 0) {
                prime = false;
                break;
            }
        }
        if (prime)
            return x;
    }
}

} // namespace TSL
