/*
 * Drives routes through DSDatabase, from numbering and leg edits to their records in the log. An
 * edit changes the entry in memory and clears its Saved flag; SaveRoute then writes a record and
 * the entry refers to it by RecordOffset. The tests check legs, names and statuses through the
 * public calls, and use DataStoreProbe for the flag, the offset and the size counter. Restarting
 * or filling the log then shows which state survives: a route that has a record falls back to what
 * was last saved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"

namespace qp {
namespace {

using testing::Text;

// The helpers expect kOk from every call they make, so they are meant for routes that exist;
// asking for the legs of a missing route fails the test.
class RouteTest : public testing::DatabaseTest {
protected:
    // A new route with these legs.
    int16_t MakeRoute(const std::vector<uint16_t>& legs) {
        uint16_t number = 0;
        EXPECT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
        for (uint16_t waypoint : legs) {
            // Inserting at the current count appends, so the legs end up in the order of the list.
            uint16_t count = 0;
            EXPECT_EQ(db_->GetNumRouteLegs(static_cast<int16_t>(number), count), DSDatabase::kOk);
            EXPECT_EQ(db_->InsertRouteLeg(static_cast<int16_t>(number), static_cast<int16_t>(count), waypoint),
                      DSDatabase::kOk);
        }
        return static_cast<int16_t>(number);
    }

    std::vector<uint16_t> Legs(int16_t route) {
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumRouteLegs(route, count), DSDatabase::kOk);
        std::vector<uint16_t> legs;
        for (int16_t i = 0; i < count; ++i) {
            uint16_t waypoint = 0;
            EXPECT_EQ(db_->GetRouteLeg(route, i, waypoint), DSDatabase::kOk);
            legs.push_back(waypoint);
        }
        return legs;
    }

    // An index is a position among the existing routes in number order, not the number itself.
    // With routes 0, 2 and 3, index 1 is route 2.
    std::vector<uint16_t> RoutesByIndex() {
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumRoutes(count), DSDatabase::kOk);
        return testing::ListByIndex<uint16_t>(
            count, [&](int16_t i, uint16_t& number) { return db_->GetRouteNum(i, number); },
            [&](uint16_t number, uint16_t& index) { return db_->GetRouteIndex(static_cast<int16_t>(number), index); });
    }

    // The entry is dereferenced unchecked, and a missing route has a null entry, so the route must
    // exist.
    uint8_t Saved(int16_t route) { return DataStoreProbe::RouteEntry(*db_, route)->Saved; }
};

TEST_F(RouteTest, NumbersAndIndexes) {
    uint16_t number = 9;
    for (uint16_t expected : {0, 1, 2}) {
        ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
        EXPECT_EQ(number, expected);
    }
    // The lowest free number is handed out, so the gap at 1 is filled before 3 is used.
    db_->DeleteRoute(1);
    ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(RoutesByIndex(), (std::vector<uint16_t>{0, 1, 2}));

    uint16_t out = 9;
    EXPECT_EQ(db_->GetRouteNum(3, out), DSDatabase::kNotFound);
    // A failed lookup overwrites the output with 0, so only the status tells it from a real route
    // 0.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(db_->GetRouteIndex(3, out), DSDatabase::kNotFound);
    EXPECT_EQ(db_->GetRouteIndex(100, out), DSDatabase::kNotFound);

    // A number entered between others moves the later ones up.
    for (int32_t i = 3; i <= 7; ++i) {
        ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
    }
    db_->DeleteRoute(5);
    db_->DeleteRoute(1);
    EXPECT_EQ(RoutesByIndex(), (std::vector<uint16_t>{0, 2, 3, 4, 6, 7}));
    // The two new routes fill the gaps at 1 and then 5; number holds the second result.
    ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
    ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(RoutesByIndex(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    uint16_t index = 0;
    ASSERT_EQ(db_->GetRouteIndex(7, index), DSDatabase::kOk);
    EXPECT_EQ(index, 7);
}

TEST_F(RouteTest, LegInsertionStatuses) {
    const int16_t route = MakeRoute({10, 11, 12});
    struct Case {
        int16_t route;
        int16_t leg;
        uint32_t status;
        std::vector<uint16_t> legs;
    };
    // The cases build on one another, each list including the insertions before it. With three
    // legs, position 3 appends and 4 is already out of range; a refused insertion leaves the legs
    // as they were.
    for (const Case& c : {
             Case{5, 0, DSDatabase::kNotFound, {10, 11, 12}},
             Case{-1, 0, DSDatabase::kNotFound, {10, 11, 12}},
             Case{route, 4, DSDatabase::kBadNumber, {10, 11, 12}},
             Case{route, -1, DSDatabase::kBadNumber, {10, 11, 12}},
             Case{route, 3, DSDatabase::kOk, {10, 11, 12, 99}},
             Case{route, 0, DSDatabase::kOk, {99, 10, 11, 12, 99}},
             Case{route, 2, DSDatabase::kOk, {99, 10, 99, 11, 12, 99}},
         }) {
        SCOPED_TRACE(::testing::Message() << "route " << c.route << " leg " << c.leg);
        EXPECT_EQ(db_->InsertRouteLeg(c.route, c.leg, 99), c.status);
        EXPECT_EQ(Legs(route), c.legs);
    }

    const int16_t full = MakeRoute(std::vector<uint16_t>(kMaxRouteLegs, 7));
    // Saved first, so that the check at the end can show that refused insertions do not mark the
    // route as changed.
    ASSERT_EQ(db_->SaveRoute(full), DSDatabase::kOk);
    for (int16_t leg = 0; leg <= kMaxRouteLegs; ++leg) {
        EXPECT_EQ(db_->InsertRouteLeg(full, leg, 8), DSDatabase::kRouteFull) << "leg " << leg;
    }
    // Positions up to the append position report a full route, but one beyond it is a bad number:
    // the range decides before the fullness does.
    EXPECT_EQ(db_->InsertRouteLeg(full, kMaxRouteLegs + 1, 8), DSDatabase::kBadNumber);
    EXPECT_EQ(Saved(full), 1);
}

TEST_F(RouteTest, LegDeletionAndLookups) {
    const int16_t route = MakeRoute({1, 2, 3});
    ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    // Position 3 equals the leg count. It is valid for an insertion but not for a deletion, which
    // needs an existing leg.
    for (int16_t leg : {int16_t{3}, int16_t{-1}}) {
        db_->DeleteRouteLeg(route, leg);
    }
    db_->DeleteRouteLeg(50, 0);
    EXPECT_EQ(Legs(route), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(Saved(route), 1);
    db_->DeleteRouteLeg(route, 1);
    EXPECT_EQ(Legs(route), (std::vector<uint16_t>{1, 3}));
    // A deletion that takes effect clears the flag, unlike the ignored ones above.
    EXPECT_EQ(Saved(route), 0);

    uint16_t waypoint = 0;
    EXPECT_EQ(db_->GetRouteLeg(50, 0, waypoint), DSDatabase::kNotFound);
    // Both failures, an unknown route and a leg past the end, set the output to kNoLeg.
    EXPECT_EQ(waypoint, DSDatabase::kNoLeg);
    EXPECT_EQ(db_->GetRouteLeg(route, 2, waypoint), DSDatabase::kNotFound);
    EXPECT_EQ(waypoint, DSDatabase::kNoLeg);
    uint16_t count = 9;
    EXPECT_EQ(db_->GetNumRouteLegs(50, count), DSDatabase::kNotFound);
    EXPECT_EQ(count, 0);
}

TEST_F(RouteTest, ReverseTurnsTheLegsAroundInPlace) {
    struct Case {
        std::vector<uint16_t> legs;
        std::vector<uint16_t> reversed;
    };
    for (const Case& c : {Case{{5, 7, 9}, {9, 7, 5}}, Case{{1, 2, 3, 4}, {4, 3, 2, 1}}, Case{{6}, {6}}, Case{{}, {}}}) {
        const int16_t route = MakeRoute(c.legs);
        ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
        ASSERT_EQ(db_->SetRouteDirection(route, 1), DSDatabase::kOk);
        EXPECT_EQ(Legs(route), c.reversed);
        // A change of direction marks the route unsaved even when it has one leg or none and the
        // order looks the same.
        EXPECT_EQ(Saved(route), 0);
        ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
        // Setting the direction it already has must not turn the legs back, nor mark the route
        // unsaved.
        ASSERT_EQ(db_->SetRouteDirection(route, 1), DSDatabase::kOk);
        EXPECT_EQ(Legs(route), c.reversed);
        EXPECT_EQ(Saved(route), 1);
        uint8_t reverse = 0;
        ASSERT_EQ(db_->GetRouteDirection(route, reverse), DSDatabase::kOk);
        EXPECT_EQ(reverse, 1);
        ASSERT_EQ(db_->SetRouteDirection(route, 0), DSDatabase::kOk);
        EXPECT_EQ(Legs(route), c.legs);
    }
    // Legs inserted while reversed go into the turned-around order.
    const int16_t route = MakeRoute({5, 7, 9});
    ASSERT_EQ(db_->SetRouteDirection(route, 1), DSDatabase::kOk);
    // The legs read 9, 7, 5 here, so the insertion gives 11, 9, 7, 5. Turning back moves 11 to the
    // end.
    ASSERT_EQ(db_->InsertRouteLeg(route, 0, 11), DSDatabase::kOk);
    ASSERT_EQ(db_->SetRouteDirection(route, 0), DSDatabase::kOk);
    EXPECT_EQ(Legs(route), (std::vector<uint16_t>{5, 7, 9, 11}));
    EXPECT_EQ(db_->SetRouteDirection(99, 1), DSDatabase::kNotFound);
    uint8_t reverse = 0;
    EXPECT_EQ(db_->GetRouteDirection(99, reverse), DSDatabase::kNotFound);
}

TEST_F(RouteTest, NamesAndTheirCharge) {
    const int16_t route = MakeRoute({});
    ASSERT_EQ(db_->SetRouteName(route, Text("Coast")), DSDatabase::kOk);
    // The charge is a fixed amount for the route plus one for each of the five letters.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kRouteCharge + 5);
    ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    const int32_t offset = DataStoreProbe::RouteEntry(*db_, route)->RecordOffset;
    // The same name again leaves the route saved: nothing more is written.
    ASSERT_EQ(db_->SetRouteName(route, Text("Coast")), DSDatabase::kOk);
    EXPECT_EQ(Saved(route), 1);
    ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::RouteEntry(*db_, route)->RecordOffset, offset);
    CellString name;
    ASSERT_EQ(db_->GetRouteName(route, name), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("Coast")));

    // A missing route gives a different status for setting a name than for getting one.
    EXPECT_EQ(db_->SetRouteName(42, Text("X")), DSDatabase::kBadNumber);
    EXPECT_EQ(db_->GetRouteName(42, name), DSDatabase::kNotFound);
    // The failed lookup empties the output, which still held "Coast" from the call before.
    EXPECT_EQ(CellStringLength(name), 0);
    db_->DeleteRoute(route);
    // Deleting returns the whole charge, name included, and erases the stored record as well.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
    EXPECT_FALSE(StoredAt(offset));
    EXPECT_TRUE(CompactionWoken());
}

TEST_F(RouteTest, SaveWritesOnlyAnUnsavedRouteAndReplacesItsRecord) {
    const int16_t route = MakeRoute({1, 2});
    EXPECT_EQ(db_->SaveRoute(7), DSDatabase::kBadNumber);
    // An offset of -1 means that the route has no record yet.
    EXPECT_EQ(DataStoreProbe::RouteEntry(*db_, route)->RecordOffset, -1);
    ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    const int32_t first = DataStoreProbe::RouteEntry(*db_, route)->RecordOffset;
    // An unchanged write position shows that the second save appended nothing.
    const int32_t write_position = DataStoreProbe::LogWritePosition(db_->Store());
    ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::LogWritePosition(db_->Store()), write_position);

    ASSERT_EQ(db_->InsertRouteLeg(route, 2, 3), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    const int32_t second = DataStoreProbe::RouteEntry(*db_, route)->RecordOffset;
    // The changed route gets a new record at a new offset, and the old record is erased, which
    // wakes the compaction.
    EXPECT_TRUE(StoredAt(second));
    EXPECT_FALSE(StoredAt(first));
    EXPECT_TRUE(CompactionWoken());
}

TEST_F(RouteTest, OnlySavedRoutesSurviveARestart) {
    const int16_t saved = MakeRoute({4, 5, 6});
    ASSERT_EQ(db_->SetRouteName(saved, Text("Saved")), DSDatabase::kOk);
    ASSERT_EQ(db_->SetRouteDirection(saved, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveRoute(saved), DSDatabase::kOk);
    // Made after the save, so the restart must lose this leg.
    ASSERT_EQ(db_->InsertRouteLeg(saved, 0, 9), DSDatabase::kOk);
    const int16_t unsaved = MakeRoute({1});
    Reopen();
    EXPECT_EQ(RoutesByIndex(), std::vector<uint16_t>{static_cast<uint16_t>(saved)});
    EXPECT_EQ(DataStoreProbe::RouteEntry(*db_, unsaved), nullptr);
    // The legs come back in the reversed order they were saved in, and the direction flag with
    // them, so they are not turned a second time.
    EXPECT_EQ(Legs(saved), (std::vector<uint16_t>{6, 5, 4}));
    uint8_t reverse = 0;
    ASSERT_EQ(db_->GetRouteDirection(saved, reverse), DSDatabase::kOk);
    EXPECT_EQ(reverse, 1);
    EXPECT_EQ(Saved(saved), 1);
    // The counter is rebuilt from the stored route alone. Its three legs add nothing to the
    // charge; only the five letters of the name do.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kRouteCharge + 5);
}

TEST_F(RouteTest, FullLogKeepsANewRouteAndRestoresASavedOne) {
    const int16_t stored = MakeRoute({1, 2});
    ASSERT_EQ(db_->SetRouteName(stored, Text("Stored")), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveRoute(stored), DSDatabase::kOk);
    // Both edits stay in memory only, so the record still holds the old name and legs when the log
    // fills up.
    ASSERT_EQ(db_->SetRouteName(stored, Text("Changed name")), DSDatabase::kOk);
    ASSERT_EQ(db_->InsertRouteLeg(stored, 0, 3), DSDatabase::kOk);
    const int16_t fresh = MakeRoute({7, 8});
    ASSERT_EQ(db_->SetRouteName(fresh, Text("Fresh")), DSDatabase::kOk);
    FillLog();

    // Never stored: it stays, unsaved, whole.
    EXPECT_EQ(db_->SaveRoute(fresh), DSDatabase::kNoRoom);
    ASSERT_NE(DataStoreProbe::RouteEntry(*db_, fresh), nullptr);
    EXPECT_EQ(Saved(fresh), 0);
    EXPECT_EQ(Legs(fresh), (std::vector<uint16_t>{7, 8}));

    // Stored before: it shows its stored state again.
    EXPECT_EQ(db_->SaveRoute(stored), DSDatabase::kNoRoom);
    // The save failed, yet the flag is set: the entry has been put back to match its record, and
    // the edits are gone.
    EXPECT_EQ(Saved(stored), 1);
    EXPECT_EQ(Legs(stored), (std::vector<uint16_t>{1, 2}));
    CellString name;
    ASSERT_EQ(db_->GetRouteName(stored, name), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("Stored")));
    // Both routes count, with 6 letters for "Stored" and 5 for "Fresh". The 12 letters of the
    // dropped name must no longer be charged.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 2 * kRouteCharge + 6 + 5);
}

}  // namespace
}  // namespace qp
