// The per-thread generator: seeding repeats a sequence, threads do not share one.
#include "foundation/src/Utils/Random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(RandomTest, SameSeedSameSequenceWithinRange)
{
    // Seeds anew on each call, so the values depend on the seed alone and not on earlier draws.
    auto draw = [](uint32_t seed) {
        Utils::seedRandom(seed);
        std::vector<uint32_t> values;
        for (int i = 0; i < 8; ++i)
            values.push_back(Utils::randomDraw());
        return values;
    };
    const auto first = draw(1234);
    EXPECT_EQ(first, draw(1234));
    EXPECT_NE(first, draw(1235));
    for (uint32_t value : first)
        EXPECT_LE(value, Utils::RandomMax);
}

TEST(RandomTest, SeedingOneThreadLeavesAnotherAlone)
{
    Utils::seedRandom(7);
    const uint32_t expected = Utils::randomDraw();
    Utils::seedRandom(7);
    // The other thread has seeded and drawn before the main thread draws again. With a shared
    // generator that draw would continue the sequence of seed 99.
    std::thread other([] {
        Utils::seedRandom(99);
        (void)Utils::randomDraw();
    });
    other.join();
    EXPECT_EQ(Utils::randomDraw(), expected);
}
