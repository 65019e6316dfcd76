/*
 * Exercises the two generators only through Randomize, Random and Count. The checks are that empty
 * draws change nothing, that Count grows by each byte drawn, and that reseeding one generator
 * repeats its stream while two generators differ. Seed bytes past sixteen are folded onto the
 * first ones, output spreads evenly, and threads may draw at once. Every test builds its own
 * generator, so no state is shared between tests.
 */
#include "CRRNG.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

// Fills a zero-initialised buffer through the offset-and-length overload of Random, drawing from
// offset 0.
TBytes Draw(TScRandom& random, std::size_t size)
{
    TBytes bytes(size, 0);
    random.Random(bytes, 0, size);
    return bytes;
}

TEST(RandomLFSR, DrawingNothingChangesNothing)
{
    TScRandomLFSR random;
    random.Randomize(TBytes{1, 2, 3});
    const std::uint32_t count = random.Count();
    TBytes bytes(4, 0xAB);
    random.Random(bytes.data(), 0);
    // A negative length counts as a draw of nothing: no byte is written and Count stays put.
    random.Random(bytes.data(), -5);
    random.Random(bytes, 2, 0);
    EXPECT_EQ(bytes, TBytes(4, 0xAB));
    EXPECT_EQ(random.Count(), count);

    // The next draw is the one that would have come without the empty calls.
    const TBytes next = Draw(random, 16);
    // Reseeding with the same seed restarts the stream, so equal output proves the empty calls did
    // not advance it.
    random.Randomize(TBytes{1, 2, 3});
    EXPECT_EQ(Draw(random, 16), next);
}

TEST(RandomLFSR, CountGrowsByEveryByteDrawn)
{
    TScRandomLFSR random;
    const std::uint32_t start = random.Count();
    Draw(random, 8);
    Draw(random, 5);
    // 8 + 5 = 13 bytes drawn in all.
    EXPECT_EQ(random.Count(), start + 13);
}

TEST(RandomLFSR, TheSameSeedGivesTheSameOutputWithinOneGenerator)
{
    TScRandomLFSR random;
    const TBytes seed = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    random.Randomize(seed);
    const TBytes first = Draw(random, 40);
    // The extra draw shows that reseeding resets the stream whatever was drawn in between.
    Draw(random, 7);
    random.Randomize(seed);
    EXPECT_EQ(Draw(random, 40), first);
    // Another seed, another stream.
    random.Randomize(TBytes{1});
    EXPECT_NE(Draw(random, 40), first);
}

TEST(RandomLFSR, SeedBytesPastTheRegisterAreAddedOntoTheFirstOnes)
{
    TScRandomLFSR random;
    TBytes longSeed(20, 0);
    for (std::size_t i = 0; i < longSeed.size(); ++i)
        longSeed[i] = static_cast<std::uint8_t>(0xF0 + i);
    // With bytes 0xF0 + i (the cast wraps byte 16 to 0x00), folded[0] = 0xF0 + 0x00 = 0xF0,
    // folded[1] = 0xF1 + 0x01 = 0xF2 and folded[3] = 0xF3 + 0x03 = 0xF6; bytes 4 to 15 are
    // unchanged.
    TBytes folded(longSeed.begin(), longSeed.begin() + 16);
    for (std::size_t i = 16; i < longSeed.size(); ++i)
        folded[i - 16] = static_cast<std::uint8_t>(folded[i - 16] + longSeed[i]);

    random.Randomize(longSeed);
    const TBytes fromLong = Draw(random, 32);
    random.Randomize(folded);
    EXPECT_EQ(Draw(random, 32), fromLong);
    // An offset selects where the seed starts.
    TBytes shifted = folded;
    shifted.insert(shifted.begin(), {0xAA, 0xBB});
    // Offset 2 skips the two prepended bytes, so the 16 bytes read are exactly folded.
    random.Randomize(shifted.data(), 2, 16);
    EXPECT_EQ(Draw(random, 32), fromLong);
}

TEST(RandomLFSR, GeneratorsAreKeyedIndependently)
{
    // Each generator's protection key comes from the system, so equal seeds still differ.
    TScRandomLFSR a;
    TScRandomLFSR b;
    a.Randomize(TBytes{42});
    b.Randomize(TBytes{42});
    EXPECT_NE(Draw(a, 32), Draw(b, 32));
}

TEST(RandomLFSR, OutputLooksUniform)
{
    TScRandomLFSR random;
    const TBytes bytes = Draw(random, 64 * 1024);
    std::size_t counts[256] = {};
    for (const std::uint8_t b : bytes)
        ++counts[b];
    // 256 expected per value; a working generator stays well inside these bounds.
    for (std::size_t v = 0; v < 256; ++v) {
        // 65536 draws over 256 values expect 256 each.
        EXPECT_GT(counts[v], 150U) << v;
        EXPECT_LT(counts[v], 380U) << v;
    }
}

TEST(RandomLFSR, SeveralThreadsMayDrawAtOnce)
{
    TScRandomLFSR random;
    const std::uint32_t start = random.Count();
    std::vector<std::thread> threads;
    std::vector<TBytes> results(4);
    for (std::size_t t = 0; t < results.size(); ++t) {
        // Each thread appends only to its own results[t], so the vector of results needs no lock.
        threads.emplace_back([&random, &results, t] {
            for (int i = 0; i < 200; ++i) {
                const TBytes bytes = Draw(random, 24);
                results[t].insert(results[t].end(), bytes.begin(), bytes.end());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads × 200 draws × 24 bytes = 19200 bytes.
    EXPECT_EQ(random.Count(), start + 4 * 200 * 24);
    std::set<TBytes> distinct(results.begin(), results.end());
    // Four distinct 4800-byte streams mean no two threads were handed the same sequence.
    EXPECT_EQ(distinct.size(), results.size());
}

TEST(RandomBase, ProducesProtectedBytesAndCountsThem)
{
    TScRandom random;
    random.Randomize(TBytes{1, 2, 3, 4, 5});
    const TBytes first = Draw(random, 20);
    random.Randomize(TBytes{1, 2, 3, 4, 5});
    EXPECT_EQ(Draw(random, 20), first);
    // 20 + 20 = 40: reseeding this generator does not reset its Count.
    EXPECT_EQ(random.Count(), 40U);
    EXPECT_NE(first, TBytes(20, 0));
}

} // namespace
