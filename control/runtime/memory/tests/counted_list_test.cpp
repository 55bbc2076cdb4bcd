/*
 * Checks the counted list's links, element count and ownership by walking it in both directions
 * and recording which items are destroyed, in which order. The list holds counted references, so
 * an item lives on after leaving the list only if a test keeps its own pointer. The record is
 * cleared before a test, and the heap must be empty before and after it.
 */
#include "control/runtime/memory/counted_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/tests/counted_heap_probe.h"

namespace qp {
namespace {

std::vector<int> g_released;

struct Item : CountedListLinks<Item> {
    explicit Item(int v) : value(v) {}
    ~Item() { g_released.push_back(value); }
    int value;
};

class CountedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HeapUsage(), 0);
        g_released.clear();
    }
    void TearDown() override { EXPECT_EQ(HeapUsage(), 0) << "counted blocks leaked"; }

    static std::vector<int> Forward(const CountedList<Item>& list) {
        std::vector<int> values;
        for (Item* e = list.Next(nullptr); e != nullptr; e = list.Next(e)) {
            values.push_back(e->value);
        }
        return values;
    }
    // Inserts at the front, so an intact list gives the same vector as Forward; a difference
    // points to a wrong backward link.
    static std::vector<int> Backward(const CountedList<Item>& list) {
        std::vector<int> values;
        for (Item* e = list.Previous(nullptr); e != nullptr; e = list.Previous(e)) {
            values.insert(values.begin(), e->value);
        }
        return values;
    }
    // The local reference ends on return, leaving the list as sole owner. The returned raw pointer
    // is valid only until the list lets the item go.
    static Item* Add(CountedList<Item>& list, int v) {
        CountedPtr<Item> item = CountedNew<Item>(v);
        list.Append(item.Get());
        return item.Get();
    }
};

TEST_F(CountedListTest, AppendInsertAndWalkBothWays) {
    CountedList<Item> list;
    Item* two = Add(list, 2);
    Add(list, 4);
    CountedPtr<Item> one = CountedNew<Item>(1);
    list.InsertBefore(one.Get(), two);
    CountedPtr<Item> three = CountedNew<Item>(3);
    list.InsertBefore(three.Get(), list.Last());
    CountedPtr<Item> five = CountedNew<Item>(5);
    // A null position means the end, so this appends.
    list.InsertBefore(five.Get(), nullptr);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Backward(list), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.First(), one.Get());
    EXPECT_EQ(list.Last(), five.Get());
}

TEST_F(CountedListTest, TakeFirstHandsOverTheOnlyReference) {
    CountedList<Item> list;
    Add(list, 1);
    Add(list, 2);
    CountedPtr<Item> out;
    list.TakeFirst(out);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->value, 1);
    // -1 - 1: the list's reference has gone over to `out`, and no neighbour's link still counts as
    // an owner.
    EXPECT_EQ(CountedHeapProbe::CountWord(out.Get()), -2) << "only `out` holds it";
    EXPECT_FALSE(out->next);
    EXPECT_FALSE(list.First()->previous);
    // `out` still holds item 1, so overwriting it destroys that item, while item 2 survives in
    // `out`.
    list.TakeFirst(out);
    EXPECT_EQ(g_released, (std::vector<int>{1}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    // Taking from an empty list sets `out` to null, which releases item 2.
    list.TakeFirst(out);
    EXPECT_FALSE(out);
}

TEST_F(CountedListTest, UnlinkJoinsTheNeighboursAndClearsTheLinks) {
    CountedList<Item> list;
    Item* first = Add(list, 1);
    Item* middle = Add(list, 2);
    Item* last = Add(list, 3);
    // Without this second owner, Unlink would destroy the item and the checks on its links would
    // read freed memory.
    CountedPtr<Item> keep(middle);
    list.Unlink(middle);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{1, 3}));
    EXPECT_FALSE(middle->next);
    EXPECT_FALSE(middle->previous);
    EXPECT_EQ(CountedHeapProbe::CountWord(middle), -2);
    // The list is the sole owner of these two, so unlinking destroys them at once; item 2 is
    // missing from the record because `keep` holds it.
    list.Unlink(first);
    list.Unlink(last);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(g_released, (std::vector<int>{1, 3}));
}

TEST_F(CountedListTest, ClearReleasesEveryElementExactlyOnce) {
    CountedList<Item> list;
    Add(list, 1);
    Add(list, 2);
    Add(list, 3);
    list.Clear();
    // Clear lets go from the tail, so the last item appended is destroyed first.
    EXPECT_EQ(g_released, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    Add(list, 4);
    list.Destroy();
    EXPECT_EQ(g_released.size(), 4u);
}

// If an item's destruction released its successor, 100000 items would nest as many destructor
// calls and could exhaust the stack. The inner scope makes the list's destructor run before the
// count is checked.
TEST_F(CountedListTest, DestroyingALongListDoesNotRecurse) {
    {
        CountedList<Item> list;
        for (int i = 0; i < 100000; ++i) {
            Add(list, i);
        }
    }
    EXPECT_EQ(g_released.size(), 100000u);
}

}  // namespace
}  // namespace qp
