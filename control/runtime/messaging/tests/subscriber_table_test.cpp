/*
 * Fills small subscriber tables through their free functions and checks return values, row order,
 * the count and the lifetime of the attachments the rows own. Removal closes a gap with the last
 * row, so several checks read rows back by index to pin the resulting order. Counting attachments
 * show the moment at which the table lets an object go. Their counter belongs to the test and has
 * to outlive the table.
 */
#include "control/runtime/messaging/subscriber_table.h"

#include <gtest/gtest.h>

#include "control/runtime/memory/tests/counted_heap_probe.h"

namespace qp {
namespace {

// Counts the attachments alive.
struct CountingAttachment : SubscriberAttachment {
    // Keeps a reference, so the counter must be declared before the table: the table goes first
    // and its attachments still write to the counter.
    explicit CountingAttachment(int& alive) : alive_(alive) { ++alive_; }
    ~CountingAttachment() override { --alive_; }
    int& alive_;
};

// The two remote rows share a host and differ in task; kOtherInstance repeats id 9 and the task of
// kRemote1 with instance 98, which catches a comparison by host id alone.
constexpr MessageAddress kA{{}, {4, 1}};
constexpr MessageAddress kB{{}, {5, 2}};
constexpr MessageAddress kRemote1{{9, 99}, {1, 1}};
constexpr MessageAddress kRemote2{{9, 99}, {2, 7}};
constexpr MessageAddress kOtherInstance{{9, 98}, {1, 1}};

TEST(SubscriberTable, AFullTableRefusesAndReleasesTheAttachment) {
    int alive = 0;
    {
        SubscriberTable table(2);
        EXPECT_TRUE(SubscriberTableAdd(table, 1, kA, CountedNew<CountingAttachment>(alive)));
        EXPECT_TRUE(SubscriberTableAdd(table, 1, kA, CountedNew<CountingAttachment>(alive)))
            << "an equal row can stand twice";
        EXPECT_FALSE(SubscriberTableAdd(table, 2, kB, CountedNew<CountingAttachment>(alive)));
        EXPECT_FALSE(SubscriberTableAddAll(table, kB));
        // Three attachments were made, so 2 shows that the refused one is already gone.
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(SubscriberTableCount(table), 2);
    }
    EXPECT_EQ(alive, 0) << "destroying the table releases every attachment";
}

TEST(SubscriberTable, RemovingARowMovesTheLastRowIntoItsPlace) {
    int alive = 0;
    SubscriberTable table(4);
    ASSERT_TRUE(SubscriberTableAdd(table, 10, kA, CountedNew<CountingAttachment>(alive)));
    ASSERT_TRUE(SubscriberTableAdd(table, 11, kB, nullptr));
    ASSERT_TRUE(SubscriberTableAdd(table, 12, kRemote1, CountedNew<CountingAttachment>(alive)));
    const void* moved = SubscriberTableRowAt(table, 2).attachment.Get();

    int32_t index = 0;
    SubscriberTableRemoveAt(table, index);
    EXPECT_EQ(index, -1) << "a walk that adds 1 looks at the moved row next";
    EXPECT_EQ(SubscriberTableCount(table), 2);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(SubscriberTableRowAt(table, 0).id, 12u);
    EXPECT_EQ(SubscriberTableRowAt(table, 0).subscriber, kRemote1);
    EXPECT_EQ(SubscriberTableRowAt(table, 0).attachment.Get(), moved);
    EXPECT_EQ(CountedHeapProbe::CountWord(moved), -2) << "one owner: the row it moved into";
    // The vacated place must hold no pointer, or it would be a second owner and keep the
    // attachment alive after its row is removed.
    EXPECT_EQ(SubscriberTableRowAt(table, 2).attachment.Get(), nullptr);

    // Index 5 lies past the two rows, so neither the index nor the count may change.
    index = 5;
    SubscriberTableRemoveAt(table, index);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(SubscriberTableCount(table), 2);
}

TEST(SubscriberTable, RemoveMatchesIdAndTheWholeAddress) {
    SubscriberTable table(8);
    ASSERT_TRUE(SubscriberTableAddAll(table, kA));
    ASSERT_TRUE(SubscriberTableAdd(table, 5, kB, nullptr));
    EXPECT_FALSE(SubscriberTableRemove(table, 5, kA)) << "an all-ids row is not a row of id 5";
    // Same host and slot as kB, but 3 in place of 2 in the task's second field.
    EXPECT_FALSE(SubscriberTableRemove(table, 5, {kB.host, {kB.task.slot, 3}}));
    EXPECT_FALSE(SubscriberTableRemoveAll(table, kB));
    EXPECT_EQ(SubscriberTableCount(table), 2);
    EXPECT_TRUE(SubscriberTableRemoveAll(table, kA));
    EXPECT_TRUE(SubscriberTableRemove(table, 5, kB));
    EXPECT_EQ(SubscriberTableCount(table), 0);
    EXPECT_FALSE(SubscriberTableRemove(table, 5, kB));
}

TEST(SubscriberTable, RemoveHostDropsEveryRowOfThatHostOnly) {
    SubscriberTable table(8);
    ASSERT_TRUE(SubscriberTableAdd(table, 1, kRemote1, nullptr));
    ASSERT_TRUE(SubscriberTableAdd(table, 2, kRemote2, nullptr));
    ASSERT_TRUE(SubscriberTableAdd(table, 3, kRemote1, nullptr));
    SubscriberTableRemoveHost(table, kRemote1.host);
    EXPECT_EQ(SubscriberTableCount(table), 0);

    ASSERT_TRUE(SubscriberTableAdd(table, 1, kRemote1, nullptr));
    ASSERT_TRUE(SubscriberTableAdd(table, 2, kA, nullptr));
    ASSERT_TRUE(SubscriberTableAdd(table, 3, kOtherInstance, nullptr));
    ASSERT_TRUE(SubscriberTableAdd(table, 4, kRemote2, nullptr));
    // Removing row 1 brings row 4 to the front (4, 2, 3); it matches too, and its removal brings
    // row 3 there (3, 2). A walk that skipped the moved row would leave row 4 behind.
    SubscriberTableRemoveHost(table, kRemote1.host);
    ASSERT_EQ(SubscriberTableCount(table), 2);
    EXPECT_EQ(SubscriberTableRowAt(table, 0).id, 3u);
    EXPECT_EQ(SubscriberTableRowAt(table, 1).id, 2u);
}

TEST(SubscriberTable, ResetKeepsAttachmentsUntilTheirRowsAreUsedAgain) {
    int alive = 0;
    SubscriberTable table(2);
    ASSERT_TRUE(SubscriberTableAdd(table, 1, kA, CountedNew<CountingAttachment>(alive)));
    SubscriberTableReset(table);
    EXPECT_EQ(SubscriberTableCount(table), 0);
    EXPECT_EQ(alive, 1);
    // The new row takes the first place again, and overwriting its old attachment with null
    // releases that object.
    ASSERT_TRUE(SubscriberTableAdd(table, 2, kB, nullptr));
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace qp
