/*
 * Checks the two limits a creation can run into, a full table and the size counter, and how
 * renames are charged. Two of the tests describe each family by a row holding a captureless
 * lambda, so that one loop can drive different creations through one signature. ChargeTo brings
 * the counter close to its limit beforehand, and DataStoreProbe reads it, so both the status and
 * the charge are compared. The last test needs no database: it hands option items straight to the
 * function that turns them into reset bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"

namespace qp {
namespace {

using testing::DatabaseTest;
using testing::Icon;
using testing::Waypoint;

// A creation into a full table is refused with number or index 0 and nothing
// changed.
TEST_F(DatabaseTest, EveryTableRefusesOneMore) {
    struct Case {
        const char* name;
        int32_t capacity;
        // Answers the status, the number or index given, and the count.
        uint32_t (*create)(DSDatabase&, uint16_t& number, uint16_t& count);
    };
    const Case cases[] = {
        {"waypoints", kMaxWaypoints,
         [](DSDatabase& db, uint16_t& number, uint16_t& count) {
             const uint32_t status = db.CreateWaypoint(Waypoint("W"), number);
             (void)db.GetNumWaypoints(count);
             return status;
         }},
        {"icons", kMaxIcons,
         [](DSDatabase& db, uint16_t& index, uint16_t& count) {
             // The count still holds the value from the call before, 0 on the first, so each icon
             // is made from a different number. Reading the count before the creation would not
             // change this, but resetting it would make all icons alike.
             const uint32_t status = db.AddIcon(Icon(static_cast<int32_t>(count)), index, 1);
             (void)db.GetNumIcons(count);
             return status;
         }},
        {"routes", kMaxRoutes,
         [](DSDatabase& db, uint16_t& number, uint16_t& count) {
             const uint32_t status = db.CreateRoute(number);
             (void)db.GetNumRoutes(count);
             return status;
         }},
        {"trails", kMaxTrails,
         [](DSDatabase& db, uint16_t& number, uint16_t& count) {
             const uint32_t status = db.CreateTrail(number);
             (void)db.GetNumTrails(count);
             return status;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t number = 0;
        uint16_t count = 0;
        // The tables are filled one after another and none is emptied, so the icons are added
        // while the waypoint table is already full. Numbers must come in order from 0, which the
        // check against i relies on.
        for (int32_t i = 0; i < c.capacity; ++i) {
            ASSERT_EQ(c.create(*db_, number, count), DSDatabase::kOk);
            ASSERT_EQ(number, i);
        }
        const int32_t counter = DataStoreProbe::SizeCounter(*db_);
        // 77 is neither a number the refusal may answer nor the last one given, so the 0 expected
        // below must have been written by the refused call itself.
        number = 77;
        EXPECT_EQ(c.create(*db_, number, count), DSDatabase::kTableFull);
        EXPECT_EQ(number, 0);
        EXPECT_EQ(count, c.capacity);
        EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
    }
    // All four tables are still full here, so the counter is the sum of the four families. The 1
    // added per waypoint is the single cell of its name "W"; new routes and trails have no name to
    // charge.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kMaxWaypoints * (kWaypointCharge + 1) + kMaxIcons * kIconCharge +
                                      kMaxRoutes * kRouteCharge + kMaxTrails * kTrailCharge);
}

// Each family's creation charges the counter: accepted when it brings the
// counter exactly to the limit, refused with nothing changed one byte before.
TEST_F(DatabaseTest, SizeCounterReachesItsLimitExactly) {
    struct Case {
        const char* name;
        int32_t charge;
        // The creation, after what it needs was made (trail 0 with a limit);
        // answers the status and the count it changes.
        uint32_t (*create)(DSDatabase&, uint16_t& count);
        // The count after a refusal: the ballast route is one of the routes.
        uint16_t count_when_refused;
    };
    // The charge must be the exact cost of what the lambda makes: the waypoint named "abc" costs
    // kWaypointCharge plus 3 for its three cells. The chunk case costs one whole chunk although
    // its 10 points are few.
    const Case cases[] = {
        {"icon", kIconCharge,
         [](DSDatabase& db, uint16_t& count) {
             uint16_t index = 0;
             const uint32_t status = db.AddIcon(Icon(1), index, 1);
             (void)db.GetNumIcons(count);
             return status;
         },
         0},
        {"waypoint", kWaypointCharge + 3,
         [](DSDatabase& db, uint16_t& count) {
             uint16_t number = 0;
             const uint32_t status = db.CreateWaypoint(Waypoint("abc"), number);
             (void)db.GetNumWaypoints(count);
             return status;
         },
         0},
        {"route", kRouteCharge,
         [](DSDatabase& db, uint16_t& count) {
             uint16_t number = 0;
             const uint32_t status = db.CreateRoute(number);
             (void)db.GetNumRoutes(count);
             return status;
         },
         1},
        {"trail", kTrailCharge,
         [](DSDatabase& db, uint16_t& count) {
             uint16_t number = 0;
             const uint32_t status = db.CreateTrail(number);
             (void)db.GetNumTrails(count);
             return status;
         },
         1},
        {"trail chunk", kTrailChunkCharge,
         [](DSDatabase& db, uint16_t& count) {
             const uint32_t status = db.AddTrailSection(0, testing::NumberedPoints(0, 10));
             (void)db.GetNumTrailPoints(0, count);
             return status;
         },
         0},
    };
    for (const Case& c : cases) {
        // With 0 the counter starts at the limit less the charge and the creation lands on the
        // limit. With 1 it starts one higher, so the same creation would end at the limit plus 1
        // and is refused.
        for (int32_t beyond : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << beyond << " byte beyond the limit");
            db_->DeleteAllRoutes();
            db_->DeleteAllTrails();
            db_->DeleteAllWaypoints();
            db_->DeleteAllIcons();
            uint16_t trail = 0;
            // Trail 0 is made for every case, not just for the chunk, which is why a refused trail
            // still leaves a count of 1. It has to exist before ChargeTo, because its own charge
            // would otherwise come on top of the chosen value.
            ASSERT_EQ(db_->CreateTrail(trail), DSDatabase::kOk);
            ASSERT_EQ(db_->SetMaxTrailSize(0, 100), DSDatabase::kOk);
            ChargeTo(kUserDataSizeLimit - c.charge + beyond);
            const int32_t counter = DataStoreProbe::SizeCounter(*db_);
            uint16_t count = 0;
            const uint32_t status = c.create(*db_, count);
            if (beyond == 0) {
                EXPECT_EQ(status, DSDatabase::kOk);
                EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kUserDataSizeLimit);
            } else {
                EXPECT_EQ(status, DSDatabase::kNoRoom);
                EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
                EXPECT_EQ(count, c.count_when_refused);
            }
        }
    }
}

// The name "abcd" has 4 cells and 2 bytes are left. Seven cells need 3 more and are refused, six
// need 2 and fit, and going from six to one gives 5 back. The second rename also shows that the
// refused one left the old name: measured from seven cells it would have lowered the counter.
TEST_F(DatabaseTest, RenamesAreChargedByTheirDifference) {
    uint16_t number = 0;
    ASSERT_EQ(db_->CreateWaypoint(Waypoint("abcd"), number), DSDatabase::kOk);
    ChargeTo(kUserDataSizeLimit - 2);
    // Two cells more fit exactly, three do not.
    EXPECT_EQ(db_->SetWaypoint(0, Waypoint("abcdefg"), 1), DSDatabase::kNoRoom);
    EXPECT_EQ(db_->SetWaypoint(0, Waypoint("abcdef"), 1), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kUserDataSizeLimit);
    EXPECT_EQ(db_->SetWaypoint(0, Waypoint("a"), 1), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kUserDataSizeLimit - 5);
}

TEST(FamilyResetBits, AnItemOfOption85WithAFirstByteOtherThan0ResetsEveryFamily) {
    struct Case {
        int32_t option_id;
        std::vector<uint8_t> bytes;
        uint16_t expected;
    };
    // Only the first byte counts, so {0xFF, 0} asks for the reset and {0, 1} does not. An item
    // without bytes asks for nothing, and neither do the neighbouring options 84 and 86.
    for (const Case& c : {Case{85, {1}, kResetAllFamilies}, Case{85, {0xFF, 0}, 127}, Case{85, {0, 1}, 0},
                          Case{85, {}, 0}, Case{86, {1}, 0}, Case{84, {1}, 0}}) {
        DSOptionItem item;
        // The data pointer of an empty vector may be null; copying 0 bytes from it still has to
        // succeed for the case without bytes.
        ASSERT_TRUE(ByteBlockFromData(item.Data, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
        item.Size = static_cast<int16_t>(c.bytes.size());
        EXPECT_EQ(FamilyResetBitsForOptionItem(c.option_id, item), c.expected) << "option " << c.option_id;
    }
    // The cases above fix the mask at 127, and this ties it to the seven named bits. A new family
    // bit added to the mask but not to this list makes the check fail.
    EXPECT_EQ(
        kResetOptions | kResetModes | kResetWaypoints | kResetIcons | kResetRoutes | kResetTrails | kResetCategories,
        kResetAllFamilies);
}

}  // namespace
}  // namespace qp
