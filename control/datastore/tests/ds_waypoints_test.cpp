/*
 * Checks how DSDatabase keeps waypoints and icons, from the calls a client makes down to the
 * records they leave in the log. A waypoint has a number that stays with it and a separate order
 * index, while an icon is known by its position, which can change when another is deleted. Changes
 * go to the log at once, so the tests take record offsets from DataStoreProbe and ask StoredAt
 * whether old and new records are there. The size counter is compared with the expected charges,
 * also with a full log and with two threads creating entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"
#include "testsupport/runtime_state_scope.h"

namespace qp {
namespace {

using testing::DatabaseTest;
using testing::Icon;
using testing::Text;
using testing::Waypoint;

using WaypointTest = DatabaseTest;
using IconTest = DatabaseTest;

// Walks the order index and maps each number back to its index, so an order list and a reverse
// lookup that disagree fail in whichever test calls this. Without waypoints the result is empty.
std::vector<uint16_t> WaypointsByIndex(DSDatabase& db) {
    uint16_t count = 0;
    EXPECT_EQ(db.GetNumWaypoints(count), DSDatabase::kOk);
    std::vector<uint16_t> numbers;
    for (int16_t i = 0; i < count; ++i) {
        uint16_t number = 0;
        EXPECT_EQ(db.GetWaypointNum(i, number), DSDatabase::kOk);
        uint16_t index = 0;
        EXPECT_EQ(db.GetWaypointIndex(static_cast<int16_t>(number), index), DSDatabase::kOk);
        EXPECT_EQ(index, i) << "the order index of waypoint " << number;
        numbers.push_back(number);
    }
    return numbers;
}

// The symbols tell the icons apart, so the result shows which icon sits at which index.
std::vector<uint32_t> IconSymbols(DSDatabase& db) {
    uint16_t count = 0;
    EXPECT_EQ(db.GetNumIcons(count), DSDatabase::kOk);
    std::vector<uint32_t> symbols;
    for (int16_t i = 0; i < count; ++i) {
        DSIcon icon;
        EXPECT_EQ(db.GetIcon(i, icon), DSDatabase::kOk);
        symbols.push_back(icon.SymbolID);
    }
    return symbols;
}

TEST_F(WaypointTest, CreationTakesTheLowestFreeNumber) {
    struct Case {
        int32_t present;
        int16_t deleted;
        uint16_t expected;
    };
    // Each case creates numbers 0 to present - 1, deletes one and creates one more: with 5 present
    // and 2 deleted, the new waypoint gets 2. The first case has nothing to delete, and its -1
    // must be ignored.
    for (const Case& c : {Case{0, -1, 0}, Case{5, 2, 2}, Case{10, 5, 5}, Case{3, 0, 0}, Case{4, 3, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.present << " present, " << c.deleted << " deleted");
        db_->DeleteAllWaypoints();
        uint16_t number = 0;
        for (int32_t i = 0; i < c.present; ++i) {
            ASSERT_EQ(db_->CreateWaypoint(Waypoint("W"), number), DSDatabase::kOk);
            ASSERT_EQ(number, i);
        }
        db_->DeleteWaypoint(c.deleted);
        ASSERT_EQ(db_->CreateWaypoint(Waypoint("New"), number), DSDatabase::kOk);
        EXPECT_EQ(number, c.expected);
        // The gap is filled: the numbers run from 0 without a hole.
        std::vector<uint16_t> numbers;
        // One deletion and one creation leave the count at present. With none present the creation
        // still leaves one, hence the lower bound of 1.
        for (uint16_t i = 0; i < std::max(c.present, 1); ++i) {
            numbers.push_back(i);
        }
        EXPECT_EQ(WaypointsByIndex(*db_), numbers);
    }
}

TEST_F(WaypointTest, SetWaypointByNumber) {
    // 1000 and -1 lie outside the numbers allowed, and the counter shows that a refused call
    // charges nothing.
    EXPECT_EQ(db_->SetWaypoint(1000, Waypoint("A"), 1), DSDatabase::kBadNumber);
    EXPECT_EQ(db_->SetWaypoint(-1, Waypoint("A"), 1), DSDatabase::kBadNumber);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);

    ASSERT_EQ(db_->SetWaypoint(500, Waypoint("Five hundred"), 1), DSDatabase::kOk);
    // Number and index are separate: the sole waypoint has number 500 but index 0.
    uint16_t index = 9;
    ASSERT_EQ(db_->GetWaypointIndex(500, index), DSDatabase::kOk);
    EXPECT_EQ(index, 0);
    uint16_t number = 0;
    ASSERT_EQ(db_->GetWaypointNum(0, number), DSDatabase::kOk);
    EXPECT_EQ(number, 500);

    ASSERT_EQ(db_->SetWaypoint(7, Waypoint("Seven"), 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetWaypoint(3, Waypoint("Three"), 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetWaypoint(5, Waypoint("Five"), 1), DSDatabase::kOk);
    // The order list is sorted by number and not by time of creation, so 500, 7, 3, 5 read back as
    // 3, 5, 7, 500. An insertion can therefore shift the index of waypoints already there.
    EXPECT_EQ(WaypointsByIndex(*db_), (std::vector<uint16_t>{3, 5, 7, 500}));
}

TEST_F(WaypointTest, MissingWaypointsAndIndexes) {
    ASSERT_EQ(db_->SetWaypoint(4, Waypoint("Four", 10, 20), 1), DSDatabase::kOk);
    // The fields get stale values, so the comparison with a new DSWaypoint below shows that a
    // failed get resets its out argument.
    DSWaypoint out = Waypoint("stale", 1, 2);
    out.Altitude = 5;
    out.SymbolID = 6;
    out.JulianTime = 7;
    out.WaypointType = 8;
    for (int16_t number : {int16_t{3}, int16_t{-1}, int16_t{1000}}) {
        DSWaypoint copy = out;
        EXPECT_EQ(db_->GetWaypoint(number, copy), DSDatabase::kNotFound);
        DSWaypoint empty;
        EXPECT_TRUE(copy.IsEqual(empty));
        uint16_t index = 9;
        EXPECT_EQ(db_->GetWaypointIndex(number, index), DSDatabase::kNotFound);
        EXPECT_EQ(index, 0);
    }
    // With one waypoint present, index 1 is the first past the end.
    for (int16_t index : {int16_t{-1}, int16_t{1}}) {
        uint16_t number = 9;
        EXPECT_EQ(db_->GetWaypointNum(index, number), DSDatabase::kNotFound);
        EXPECT_EQ(number, 0);
    }
    DSWaypoint copy;
    ASSERT_EQ(db_->GetWaypoint(4, copy), DSDatabase::kOk);
    EXPECT_TRUE(copy.IsEqual(Waypoint("Four", 10, 20)));
}

TEST_F(WaypointTest, EveryChangeIsWrittenThroughAndReplacesItsRecord) {
    ASSERT_EQ(db_->SetWaypoint(8, Waypoint("Dock"), 1), DSDatabase::kOk);
    const int32_t first = DataStoreProbe::WaypointEntry(*db_, 8)->RecordOffset;
    EXPECT_TRUE(StoredAt(first));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kWaypointCharge + 4);
    (void)CompactionWoken();

    ASSERT_EQ(db_->SetWaypoint(8, Waypoint("Harbour"), 1), DSDatabase::kOk);
    const int32_t second = DataStoreProbe::WaypointEntry(*db_, 8)->RecordOffset;
    // A change is written as a new record at another offset and the old record is erased, so an
    // offset read before a change must not be used after it.
    EXPECT_NE(second, first);
    EXPECT_TRUE(StoredAt(second));
    EXPECT_FALSE(StoredAt(first));
    EXPECT_TRUE(CompactionWoken());
    // The charge for the name is replaced, not added to: the 4 of "Dock" gives way to the 7 of
    // "Harbour".
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kWaypointCharge + 7);

    db_->DeleteWaypoint(8);
    EXPECT_FALSE(StoredAt(second));
    EXPECT_TRUE(CompactionWoken());
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
    EXPECT_EQ(DataStoreProbe::WaypointEntry(*db_, 8), nullptr);
}

TEST_F(WaypointTest, DeletionsKeepTheOrderListAndIgnoreBadNumbers) {
    for (int16_t n : {2, 4, 6, 8}) {
        ASSERT_EQ(db_->SetWaypoint(n, Waypoint("W"), 1), DSDatabase::kOk);
    }
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);
    for (int16_t n : {int16_t{-1}, int16_t{3}, int16_t{1000}}) {
        db_->DeleteWaypoint(n);
    }
    // Deleting a number that is missing or out of range must discharge nothing, or the counter
    // would drift below what is stored.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
    db_->DeleteWaypoint(4);
    EXPECT_EQ(WaypointsByIndex(*db_), (std::vector<uint16_t>{2, 6, 8}));

    const int32_t offset = DataStoreProbe::WaypointEntry(*db_, 6)->RecordOffset;
    db_->DeleteAllWaypoints();
    EXPECT_EQ(WaypointsByIndex(*db_), std::vector<uint16_t>{});
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
    EXPECT_FALSE(StoredAt(offset));
    uint16_t number = 9;
    ASSERT_EQ(db_->CreateWaypoint(Waypoint("Again"), number), DSDatabase::kOk);
    EXPECT_EQ(number, 0);
}

TEST_F(WaypointTest, DeletingAWaypointLeavesRouteLegs) {
    ASSERT_EQ(db_->SetWaypoint(3, Waypoint("W"), 1), DSDatabase::kOk);
    uint16_t route = 0;
    ASSERT_EQ(db_->CreateRoute(route), DSDatabase::kOk);
    ASSERT_EQ(db_->InsertRouteLeg(0, 0, 3), DSDatabase::kOk);
    // Legs hold a waypoint's number and the deletion leaves them alone, so a leg can name a
    // waypoint that no longer exists. Code that follows a leg has to be ready for kNotFound.
    db_->DeleteWaypoint(3);
    uint16_t leg = 0;
    ASSERT_EQ(db_->GetRouteLeg(0, 0, leg), DSDatabase::kOk);
    EXPECT_EQ(leg, 3);
}

TEST_F(WaypointTest, FullLog) {
    ASSERT_EQ(db_->SetWaypoint(1, Waypoint("Old", 1, 1), 1), DSDatabase::kOk);
    FillLog();
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);

    // A new waypoint is not made.
    uint16_t number = 9;
    EXPECT_EQ(db_->CreateWaypoint(Waypoint("New"), number), DSDatabase::kNoRoom);
    // A refused creation sets the number to 0, which is also a valid number, so the status has to
    // be read first.
    EXPECT_EQ(number, 0);
    EXPECT_EQ(db_->SetWaypoint(2, Waypoint("New"), 1), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::WaypointEntry(*db_, 2), nullptr);
    EXPECT_EQ(WaypointsByIndex(*db_), std::vector<uint16_t>{1});
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);

    // A changed one keeps its new values until the next start.
    EXPECT_EQ(db_->SetWaypoint(1, Waypoint("Newer", 2, 2), 1), DSDatabase::kNoRoom);
    DSWaypoint out;
    ASSERT_EQ(db_->GetWaypoint(1, out), DSDatabase::kOk);
    EXPECT_TRUE(out.IsEqual(Waypoint("Newer", 2, 2)));
    // "Newer" is two letters longer than "Old": the counter follows the values in memory even
    // though the write failed.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter + 2);

    // The old record stays in the log because no new one could replace it, so the restart brings
    // back the old name, position and charge.
    Reopen();
    ASSERT_EQ(db_->GetWaypoint(1, out), DSDatabase::kOk);
    EXPECT_TRUE(out.IsEqual(Waypoint("Old", 1, 1)));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
}

// A creation's search for a free number and its entry happen under one hold
// of the lock.
TEST_F(WaypointTest, ConcurrentCreationsGetDifferentNumbers) {
    testsupport::RuntimeStateScope runtime;
    constexpr int32_t kEach = 200;
    // Each thread appends to its own vector, and both are read after the joins, so the test needs
    // no lock of its own.
    std::vector<uint16_t> numbers[2];
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 2; ++t) {
        // t is copied because the loop changes it while the threads run. The rest is captured by
        // reference and outlives them thanks to the joins.
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kEach; ++i) {
                uint16_t number = 0;
                uint16_t index = 0;
                if (db_->CreateWaypoint(Waypoint(t == 0 ? "A" : "BB"), number) == DSDatabase::kOk) {
                    numbers[t].push_back(number);
                }
                (void)db_->AddIcon(Icon(i), index, 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<uint16_t> all = numbers[0];
    all.insert(all.end(), numbers[1].begin(), numbers[1].end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 2u * kEach);
    // No equal neighbours after sorting means 400 different numbers, and a largest of 399 then
    // leaves just 0 to 399 without a gap.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.back(), 2 * kEach - 1);
    // Waypoints and icons share one counter, so an update lost between the threads would show. The
    // 3 is the two name lengths together, 1 for "A" and 2 for "BB", added 200 times.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kEach * (2 * kWaypointCharge + 3) + 2 * kEach * kIconCharge);
    uint16_t icons = 0;
    ASSERT_EQ(db_->GetNumIcons(icons), DSDatabase::kOk);
    EXPECT_EQ(icons, 2 * kEach);
}

TEST_F(IconTest, DeletionMovesTheLastIconIntoTheGap) {
    uint16_t index = 9;
    for (uint32_t symbol : {10u, 11u, 12u}) {
        ASSERT_EQ(db_->AddIcon(Icon(static_cast<int32_t>(symbol), symbol), index, 1), DSDatabase::kOk);
        EXPECT_EQ(index, symbol - 10);
    }
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 3 * kIconCharge);
    const int32_t first = DataStoreProbe::IconEntry(*db_, 0)->RecordOffset;
    db_->DeleteIcon(0);
    // An icon's index is its position: deleting index 0 of 10, 11, 12 moves 12 there and leaves 11
    // at 1. Whoever holds an icon index has to look it up again after a deletion.
    EXPECT_EQ(IconSymbols(*db_), (std::vector<uint32_t>{12, 11}));
    EXPECT_FALSE(StoredAt(first));
    EXPECT_TRUE(CompactionWoken());

    // Two icons remain, so 2 is the first index past the end.
    for (int16_t bad : {int16_t{-1}, int16_t{2}}) {
        db_->DeleteIcon(bad);
        DSIcon icon = Icon(5, 5);
        EXPECT_EQ(db_->GetIcon(bad, icon), DSDatabase::kNotFound);
        EXPECT_TRUE(icon.IsEqual(DSIcon{}));
    }
    EXPECT_EQ(IconSymbols(*db_), (std::vector<uint32_t>{12, 11}));

    // The icon in the last position is deleted here, so no other has to move.
    db_->DeleteIcon(1);
    EXPECT_EQ(IconSymbols(*db_), std::vector<uint32_t>{12});
    const int32_t last = DataStoreProbe::IconEntry(*db_, 0)->RecordOffset;
    db_->DeleteAllIcons();
    EXPECT_EQ(IconSymbols(*db_), std::vector<uint32_t>{});
    EXPECT_FALSE(StoredAt(last));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
}

TEST_F(IconTest, FullLogAddsNothing) {
    uint16_t index = 0;
    ASSERT_EQ(db_->AddIcon(Icon(1), index, 1), DSDatabase::kOk);
    FillLog();
    // The 9 shows that a refused addition overwrites the index. The 0 it leaves is also the index
    // of the icon already there, so the status decides.
    index = 9;
    EXPECT_EQ(db_->AddIcon(Icon(2), index, 1), DSDatabase::kNoRoom);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(IconSymbols(*db_).size(), 1u);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kIconCharge);
}

}  // namespace
}  // namespace qp
