/*
 * Checks how a waypoint travels between the program and a unit, with the connection driven against
 * a fake control and a recorder of its events. A test plants records or a failing call in host 2
 * of the fake, calls the connection, and then compares the stored records, the control calls made
 * and the events raised. Several tests also expect the control's current host to be 0 again after
 * the transfer, whether it succeeded or failed.
 */
#include <gtest/gtest.h>

#include "program/link/connection.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

using WaypointTransfer = LinkedFixture;

platform::Date When(int y, int mo, int d, int h, int mi, int s) {
    return platform::DateFromParts({y, mo, d, h, mi, s});
}

TEST_F(WaypointTransfer, SentAndReadBackEqual) {
    const platform::Date modified = When(2004, 2, 29, 12, 30, 15);
    link.DeleteAllWaypoints();
    // X is the longitude and Y the latitude, so the values must land in MLon and MLat and not the
    // other way round. Symbol index 7 is stored as 10007.
    link.SetWaypoint(12, true, true, 7, -5547312, 3491803, 120, "DOCK", modified, 0);
    EXPECT_EQ(events.waypoints_sent, (std::vector<std::pair<int16_t, bool>>{{12, true}}));
    const LinkControl::WaypointRecord& stored = control.hosts[2].waypoints.at(12);
    EXPECT_EQ(stored.MLat, 3491803);
    EXPECT_EQ(stored.MLon, -5547312);
    EXPECT_EQ(stored.SymbolID, 10007);
    EXPECT_EQ(stored.Name, "DOCK");
    // The stored time counts seconds from 1 January 2000. Up to 29 February 2004 that is 1520 days
    // or 131328000 seconds; 12 hours add 43200, which makes 131371200, and 12:30:15 adds the last
    // 1815.
    EXPECT_EQ(stored.JulianTime, 131371200 + 30 * 60 + 15);

    link.GetWaypoint(12, false);
    ASSERT_EQ(events.waypoints.size(), 1U);
    const WaypointArgs& w = events.waypoints[0];
    EXPECT_EQ(w.WaypointIndex, 12);
    EXPECT_TRUE(w.WaypointStatus);
    EXPECT_EQ(w.IconSymbol, 7);
    EXPECT_EQ(w.X, -5547312);
    EXPECT_EQ(w.Y, 3491803);
    EXPECT_EQ(w.Altitude, 120);
    EXPECT_EQ(w.NameText, "DOCK");
    EXPECT_EQ(platform::PartsOfDate(w.ModifiedDate), platform::PartsOfDate(modified));
    EXPECT_EQ(control.current, 0);
    for (const auto& c : control.calls) {
        // With 0 as the start position, rfind matches only at the front of the name, so this picks
        // the calls that begin with DS. Each must have run while the unit was the current host.
        if (c.name.rfind("DS", 0) == 0) {
            EXPECT_EQ(c.host, 2) << c.name;
        }
    }
}

TEST_F(WaypointTransfer, ADisabledSlotIsClearedAndStillReported) {
    // The slot is filled first so that its removal can be seen. The event then carries true,
    // because clearing the slot is what the call was asked to do.
    control.hosts[2].waypoints[4] = {};
    link.SetWaypoint(4, false, false, 3, 1, 2, 0, "X", platform::Date{}, 0);
    EXPECT_EQ(control.Args("DSDeleteWaypoint"), std::vector<int32_t>{4});
    EXPECT_EQ(control.Count("DSSetWaypoint"), 0);
    EXPECT_EQ(control.hosts[2].waypoints.count(4), 0U);
    EXPECT_EQ(events.waypoints_sent, (std::vector<std::pair<int16_t, bool>>{{4, true}}));
}

TEST_F(WaypointTransfer, ARefusedWaypointIsReported) {
    // No failing call is set yet, so this refusal comes from the number 1000 alone. Slot 5 below
    // is refused because the control call fails.
    link.SetWaypoint(1000, false, true, 0, 1, 2, 0, "FAR", platform::Date{}, 0);
    control.hosts[2].failing_call = "DSSetWaypoint";
    link.SetWaypoint(5, false, true, 0, 1, 2, 0, "FULL", platform::Date{}, 0);
    EXPECT_EQ(events.waypoints_sent, (std::vector<std::pair<int16_t, bool>>{{1000, false}, {5, false}}));
    EXPECT_EQ(control.current, 0);
}

TEST_F(WaypointTransfer, GettingAllReadsByPosition) {
    control.hosts[2].waypoints[3] = {1, 2, 0, "A", 0, 10001, 0};
    control.hosts[2].waypoints[40] = {5, 6, 7, "B", 86399, 10002, 1};
    // With true as second argument the number is a position counted from 0 in the unit's list.
    // Slots 3 and 40 are held, so position 1 is waypoint 40; its time of 86399 is the last second
    // of 1 January 2000.
    link.GetWaypoint(1, true);
    ASSERT_EQ(events.waypoints.size(), 1U);
    EXPECT_EQ(events.waypoints[0].WaypointIndex, 40);
    EXPECT_EQ(events.waypoints[0].NameText, "B");
    EXPECT_EQ(events.waypoints[0].WaypointType, 1);
    EXPECT_EQ(platform::PartsOfDate(events.waypoints[0].ModifiedDate), (platform::DateParts{2000, 1, 1, 23, 59, 59}));
    EXPECT_EQ(control.Args("DSGetWaypoint"), std::vector<int32_t>{40});
}

TEST_F(WaypointTransfer, MissingAndUnreadableWaypoints) {
    // A number the unit does not hold, and a position past its list: no read.
    link.GetWaypoint(9, false);
    link.GetWaypoint(3, true);
    EXPECT_EQ(control.Count("DSGetWaypoint"), 0);
    ASSERT_EQ(events.waypoints.size(), 2U);
    for (const WaypointArgs& w : events.waypoints) {
        EXPECT_FALSE(w.WaypointStatus);
        EXPECT_EQ(w.NameText, "");
        EXPECT_EQ(w.X, 0);
        EXPECT_EQ(w.ModifiedDate.serial, 0.0);
    }
    EXPECT_EQ(events.waypoints[0].WaypointIndex, 9);
    EXPECT_EQ(events.waypoints[1].WaypointIndex, 3);
    // Listed, but its record cannot be read: failure, date 0.
    control.hosts[2].waypoints[2] = {1, 2, 0, "A", 86400, 10001, 0};
    // The planted time of 86400 would read as 2 January 2000, so a date of 0 in the event shows
    // that it was not taken from the record.
    control.hosts[2].failing_call = "DSGetWaypoint";
    link.GetWaypoint(2, false);
    ASSERT_EQ(events.waypoints.size(), 3U);
    EXPECT_FALSE(events.waypoints[2].WaypointStatus);
    EXPECT_EQ(events.waypoints[2].ModifiedDate.serial, 0.0);
    EXPECT_EQ(control.current, 0);
}

// Codes above 10000 give the index as the rest, up to but not including kMaxUnitSymbols. The codes
// 94 and 198 both mean index 42, and 95 and 199 mean 43. The other codes tried, negative and very
// large ones among them, fall back to index 0.
TEST_F(WaypointTransfer, OldStyleSymbolCodes) {
    const struct {
        int32_t unit;
        int16_t index;
    } cases[] = {{10007, 7},  {94, 42},      {198, 42}, {95, 43},  {199, 43},
                 {150, 0},    {0, 0},        {-3, 0},   {9999, 0}, {10000 + kMaxUnitSymbols, 0},
                 {10043, 43}, {INT32_MAX, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Connection::WaypointSymbolIndexOf(c.unit), c.index) << c.unit;
        control.hosts[2].waypoints[1] = {0, 0, 0, "S", 0, c.unit, 0};
        events.waypoints.clear();
        link.GetWaypoint(1, false);
        ASSERT_EQ(events.waypoints.size(), 1U);
        EXPECT_EQ(events.waypoints[0].IconSymbol, c.index) << c.unit;
    }
}

TEST_F(WaypointTransfer, NothingMovesWithoutALink) {
    link.Disconnect();
    // Cleared after the disconnect, which may leave calls and events of its own, so that only the
    // three transfers below are judged.
    control.calls.clear();
    events.order.clear();
    link.SetWaypoint(0, true, true, 0, 0, 0, 0, "A", platform::Date{}, 0);
    link.GetWaypoint(0, true);
    link.DeleteAllWaypoints();
    EXPECT_TRUE(control.calls.empty());
    EXPECT_TRUE(events.order.empty());
}

}  // namespace
}  // namespace ktv::linktest
