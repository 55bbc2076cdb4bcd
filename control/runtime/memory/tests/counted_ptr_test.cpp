/*
 * Checks how counted pointers and counted arrays take, pass on and drop ownership. Count words are
 * read directly, where k owners show as -1 - k, and destructors record what was destroyed and in
 * which order. The fixture resets those records and the id sequence, so expected ids start at 0 in
 * each test, and it requires an empty heap before and after.
 */
#include "control/runtime/memory/counted_ptr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/tests/counted_heap_probe.h"

namespace qp {
namespace {

int g_destroyed = 0;
std::vector<int> g_destroy_order;

// Ids follow construction order, so the destroy order can be compared with it. The destructor also
// makes arrays of this type carry an element count.
struct Tracked {
    Tracked() : id(next_id++) {}
    ~Tracked() {
        ++g_destroyed;
        g_destroy_order.push_back(id);
    }
    int id;
    static inline int next_id = 0;
};

// Both destructors add to the same counter, so a Derived destroyed completely counts 2, and one
// destroyed only as a Base would count 1.
struct Base {
    virtual ~Base() { ++g_destroyed; }
    int32_t value = 0;
};

struct Derived : Base {
    ~Derived() override { ++g_destroyed; }
    double extra = 1.5;
};

class CountedPtrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HeapUsage(), 0);
        g_destroyed = 0;
        g_destroy_order.clear();
        Tracked::next_id = 0;
    }
    void TearDown() override { EXPECT_EQ(HeapUsage(), 0) << "counted blocks leaked"; }
};

TEST_F(CountedPtrTest, CopiesAddOwnersAndTheLastOneDeletes) {
    CountedPtr<Tracked> a = CountedNew<Tracked>();
    EXPECT_EQ(CountedHeapProbe::CountWord(a.Get()), -2);
    {
        CountedPtr<Tracked> b(a);
        CountedPtr<Tracked> c;
        c = b;
        // Three owners, a, b and c: -1 - 3.
        EXPECT_EQ(CountedHeapProbe::CountWord(a.Get()), -4);
    }
    EXPECT_EQ(CountedHeapProbe::CountWord(a.Get()), -2);
    a = nullptr;
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(CountedPtrTest, AssigningTheHeldPointerChangesNoCount) {
    CountedPtr<Tracked> a = CountedNew<Tracked>();
    CountedPtr<Tracked> b = a;
    a = b;
    // Assigning the raw pointer it already holds adds no owner, so a and b still make -3.
    a = a.Get();
    EXPECT_EQ(CountedHeapProbe::CountWord(a.Get()), -3);
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(CountedPtrTest, AssigningAnotherPointerReleasesTheOldOne) {
    CountedPtr<Tracked> a = CountedNew<Tracked>();
    CountedPtr<Tracked> b = CountedNew<Tracked>();
    Tracked* second = b.Get();
    // The first object loses its sole owner and dies; the second now has a and b.
    a = b;
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(a.Get(), second);
    EXPECT_EQ(CountedHeapProbe::CountWord(second), -3);
    CountedPtr<Tracked> moved(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);
    // A move hands the reference over: `moved` replaces a as owner, so the count stays at two
    // owners.
    EXPECT_EQ(CountedHeapProbe::CountWord(second), -3);
}

TEST_F(CountedPtrTest, ABaseReleasesThroughTheVirtualDestructor) {
    CountedPtr<Derived> derived = CountedNew<Derived>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(derived.Get()) % 8, 0u);
    CountedPtr<Base> base = derived;
    derived = nullptr;
    EXPECT_EQ(g_destroyed, 0);
    base = nullptr;
    EXPECT_EQ(g_destroyed, 2);
}

// Two 4-byte words precede the elements, the count word and then the element count, which keeps
// the first element 8-byte aligned. The elements are destroyed from first to last.
TEST_F(CountedPtrTest, ArraysWithDestructorsCarryTheirCount) {
    CountedPtr<Tracked> array = CountedArrayNew<Tracked>(3);
    ASSERT_TRUE(array);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Get()) % 8, 0u);
    const auto* words = reinterpret_cast<const int32_t*>(array.Get());
    EXPECT_EQ(words[-1], 3) << "the element count stands before the first element";
    EXPECT_EQ(words[-2], -2) << "and the count word before it";
    EXPECT_EQ(CountedArrayAt(array.Get(), 2)->id, 2);
    array = nullptr;
    EXPECT_EQ(g_destroy_order, (std::vector<int>{0, 1, 2}));
}

TEST_F(CountedPtrTest, AnEmptyArrayStillCarriesItsCountAndIsFreed) {
    CountedPtr<Tracked> array = CountedArrayNew<Tracked>(0);
    // Zero elements still give a real block and a non-null pointer, so null is left to mean
    // failure in CountedArrayTryNew.
    ASSERT_TRUE(array);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(array.Get())[-1], 0);
    EXPECT_GT(HeapUsage(), 0);
    array = nullptr;
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(HeapUsage(), 0);
}

// Elements without a destructor need no element count for deletion, so the count word stands
// directly before the data. Ten bytes and that word make 14, and 14 + 11 rounds down to a 24-byte
// block.
TEST_F(CountedPtrTest, PlainArraysArePlainBlocks) {
    CountedPtr<uint8_t> bytes = CountedArrayNew<uint8_t>(10);
    EXPECT_EQ(CountedHeapProbe::CountWord(bytes.Get()), -2);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(bytes.Get())[-1], -2) << "no element count";
    EXPECT_EQ(HeapUsage(), static_cast<int32_t>(HeapRequestSize(10 + 4)));
    CountedPtr<double> doubles = CountedArrayNew<double>(4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(doubles.Get()) % 8, 0u);
}

TEST_F(CountedPtrTest, TooLargeArraysFromOutsideFailCleanly) {
    EXPECT_FALSE(CountedArrayTryNew<uint8_t>(kHeapRegionSize));
    // 0x40000000 elements of 4 bytes are 2^32 bytes, which is 0 in 32 bits; a wrapped size would
    // wrongly succeed with a tiny block.
    EXPECT_FALSE(CountedArrayTryNew<uint32_t>(0x40000000u));
    // 0xFFFFFFFF elements of 4 bytes give 0xFFFFFFFC in 32 bits, and adding the 4-byte element
    // count would wrap that to 0.
    EXPECT_FALSE(CountedArrayTryNew<Tracked>(0xFFFFFFFFu));
    EXPECT_TRUE(CountedArrayTryNew<uint8_t>(1000));
}

}  // namespace
}  // namespace qp
