#include "tsl/src/Operation/RandomPermutation.h"

#include "tsl/src/Operation/PatternRandom.h"

#include <cmath>
#include <vector>

namespace TSL {

namespace {

    uint64_t mulMod(uint64_t a, uint64_t b, uint64_t m) { return uint64_t((unsigned __int128)a * b % m); }

    uint64_t powMod(uint64_t base, uint64_t exponent, uint64_t m)
    {
        uint64_t result = 1 % m;
        base %= m;
        for (; exponent; exponent >>= 1) {
            if (exponent & 1)
                result = mulMod(result, base, m);
            base = mulMod(base, base, m);
        }
        return result;
    }

    std::vector<uint64_t> primeFactors(uint64_t value)
    {
        std::vector<uint64_t> factors;
        for (uint64_t d = 2; d * d <= value; d += (d == 2 ? 1 : 2)) {
            if (value % d != 0)
                continue;
            factors.push_back(d);
            while (value % d == 0)
                value /= d;
        }
        if (value > 1)
            factors.push_back(value);
        return factors;
    }

    // splitmix64: a full 64-bit draw, so that multipliers above 2^32 are as likely as small ones.
    uint64_t draw(uint64_t& state)
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

} // namespace

RandomPermutation::RandomPermutation() { reset(1); }

bool RandomPermutation::isPrimitiveRoot(uint64_t g, uint64_t p)
{
    if (p < 3)
        return p == 2 && g % 2 == 1;
    if (g % p == 0)
        return false;
    for (uint64_t q : primeFactors(p - 1))
        if (powMod(g, (p - 1) / q, p) == 1)
            return false;
    return true;
}

void RandomPermutation::reset(uint64_t n)
{
    FCount = n;
    FCurrent = 1;
    // One seed still gives one order: the generator's state comes from PatternRandom.
    uint64_t state = 0;
    for (int i = 0; i < 5; ++i)
        state = (state << 15) | uint64_t(PatternRandom::next());
    FModulus = nextPrime(n + 1);
    FStride = 1;
    if (FModulus < 5)
        return;
    // The primitive roots are dense enough (about one in ten below 2^64) that a few draws
    // find one; the factors of p - 1 are found once.
    const std::vector<uint64_t> factors = primeFactors(FModulus - 1);
    for (;;) {
        const uint64_t g = 2 + uint64_t((unsigned __int128)draw(state) * (FModulus - 3) >> 64);
        bool root = true;
        for (uint64_t q : factors) {
            if (powMod(g, (FModulus - 1) / q, FModulus) == 1) {
                root = false;
                break;
            }
        }
        if (root) {
            FStride = g;
            return;
        }
    }
}

uint64_t RandomPermutation::next()
{
    if (FCount == 0 || FModulus < 2)
        return 0;
    // g^k runs through every residue 1 to p-1 once before it comes back to 1 at k = p-1;
    // less one, that is every value 0 to p-2 (p-2 >= n), the last being 0.
    do
        FCurrent = mulMod(FCurrent, FStride, FModulus);
    while (FCurrent - 1 >= FCount);
    return FCurrent - 1;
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
