/*
 * Checks the generator's sequence against fixed values, its seeding, its range and its use from
 * several threads. The state is shared by the whole process, so each test calls RandomInit first;
 * otherwise its results would depend on the draws made before it.
 */
#include "control/runtime/streams/random_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/thread/thread.h"
#include "testsupport/runtime_state_scope.h"

namespace qp {
namespace {

std::vector<int32_t> Draw(int n) {
    std::vector<int32_t> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(RandomNext());
    }
    return values;
}

// The first sum wraps to 0xF7D3837B, which is -137133189; the shift rounds down, giving -68566595.
TEST(RandomGenerator, StartsFromThePublishedTable) {
    RandomInit();
    // (0x5DA1F342 + 0x9A319039) shifted right arithmetically, and on.
    EXPECT_EQ(Draw(5), (std::vector<int32_t>{-68566595, 143302914, 1027100827, -194273346, 755253631}));
}

TEST(RandomGenerator, SeedingMixesInOneDrawOfThePreviousState) {
    RandomInit();
    RandomSeed(12345);
    EXPECT_EQ(Draw(3), (std::vector<int32_t>{-243107751, -757825937, 299027788}));

    RandomInit();
    RandomSeed(12345);
    const std::vector<int32_t> first = Draw(20);
    RandomInit();
    RandomSeed(12345);
    EXPECT_EQ(Draw(20), first) << "same state, same seed, same sequence";
    RandomInit();
    (void)RandomNext();
    // The seed is the same as before, but one extra draw has moved the state that seeding mixes
    // in.
    RandomSeed(12345);
    EXPECT_NE(Draw(20), first) << "the earlier draw changed the seeding";
}

// Shifting a signed 32-bit sum right by one halves its range to -2^30 .. 2^30 - 1; a logical shift
// would never give a negative value.
TEST(RandomGenerator, ValuesKeepTheirSignAfterTheShift) {
    RandomInit();
    bool negative = false;
    for (int32_t v : Draw(1000)) {
        EXPECT_GE(v, -(1 << 30));
        EXPECT_LT(v, 1 << 30);
        negative = negative || v < 0;
    }
    EXPECT_TRUE(negative);
}

TEST(RandomGenerator, ThreadsDrawUnderTheKernelLock) {
    testsupport::RuntimeStateScope runtime;
    RandomInit();
    // The reference is drawn by one thread; 4000 is the total of the four threads' 1000 draws.
    const std::vector<int32_t> expected = Draw(4000);
    RandomInit();
    std::vector<std::vector<int32_t>> drawn(4);
    std::vector<std::unique_ptr<platform::Thread>> threads;
    // The vector already has its four elements, so each reference stays valid while its thread
    // fills it.
    for (auto& mine : drawn) {
        threads.push_back(std::make_unique<platform::Thread>());
        ASSERT_TRUE(threads.back()->Start("draw", [&mine] { mine = Draw(1000); }));
    }
    // The results may be read only after the threads have ended.
    for (auto& t : threads) {
        t->Join();
    }
    std::vector<int32_t> all;
    for (auto& mine : drawn) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    // Which thread gets which value varies from run to run, so both sides are sorted. An
    // unprotected draw could repeat or lose a value, and the sorted lists would differ.
    std::sort(all.begin(), all.end());
    std::vector<int32_t> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted) << "every value of the sequence was drawn exactly once";
}

}  // namespace
}  // namespace qp
