// TSL::RandomPermutation: every value below n exactly once, in an order that jumps over the
// whole range, in constant memory: the powers of a primitive root modulo a prime above n, less
// one, skipping the values at or above n. The last value is always 0.
#pragma once

#include <cstdint>

namespace TSL {

class RandomPermutation {
public:
    /// Reset for n = 1 (drawing from the generator, as every reset does).
    RandomPermutation();

    /// Starts over for the values 0 to n-1, with a multiplier drawn uniformly from the
    /// primitive roots modulo the prime, by a 64-bit generator seeded from PatternRandom.
    void reset(uint64_t n);
    /// The next value; at most n calls after a reset.
    uint64_t next();
    /// The smallest prime at or above value, 1 for values up to 1; the trial division
    /// never takes 2 or 3 (5 for values 2 to 5).
    static uint64_t nextPrime(uint64_t value);
    /// Whether g generates every non-zero residue modulo the prime p.
    static bool isPrimitiveRoot(uint64_t g, uint64_t p);

    /// The multiplier of the walk.
    uint64_t stride() const { return FStride; }
    uint64_t modulus() const { return FModulus; }
    /// For tests of a chosen multiplier (a primitive root of the modulus); starts over.
    void setStride(uint64_t stride)
    {
        FStride = stride;
        FCurrent = 1;
    }

private:
    uint64_t FStride = 1;
    uint64_t FCurrent = 1;
    uint64_t FCount = 0;
    uint64_t FModulus = 1;
};

} // namespace TSL
