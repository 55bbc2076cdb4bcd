// A unit call whose status says the unit was not reached or did not answer:
// the unit is let go as a lost one, and the call raises no event of its own,
// least of all a refusal or a record made of what the failed call left.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/runtime/messaging/kernel_result.h"
#include "program/link/connection.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

using UnitLost = LinkedFixture;

TEST_F(UnitLost, AnUnreachableUnitIsLetGoAndNoRecordEventComes) {
    struct Call {
        const char* failing;
        std::function<void(Connection&)> call;
    };
    const std::vector<Call> calls = {
        {"DSSetWaypoint", [](Connection& c) { c.SetWaypoint(3, false, true, 0, 1, 2, 0, "W", platform::Date{}, 0); }},
        {"DSGetWaypoint", [](Connection& c) { c.GetWaypoint(0, true); }},
        {"DSAddIcon", [](Connection& c) { c.SetIcon(0, true, 1, 2, 0); }},
        {"DSGetIcon", [](Connection& c) { c.GetIcon(0); }},
        {"DSSaveTrail", [](Connection& c) { c.SetTrail(0, "T", true, {{1, 2, true}}); }},
        {"DSSaveRoute", [](Connection& c) {
             const std::vector<int16_t> legs = {0};
             c.SetRoute(0, true, "R", &legs);
         }},
    };
    const int32_t statuses[] = {qp::kResultNoSuchMailbox, qp::kResultTimedOut, qp::kResultHostLost,
                                qp::kResultHostNotReachable};
    for (const Call& c : calls) {
        for (const int32_t status : statuses) {
            const std::string row = std::string(c.failing) + " " + std::to_string(status);
            control.hosts[2] = FakeHost{};
            control.hosts[2].waypoints[0] = LinkControl::WaypointRecord{};
            control.hosts[2].icons = {{1, 2, 10000}};
            control.hosts[2].failing_call = c.failing;
            control.hosts[2].failing_status = status;
            control.calls.clear();
            events = RecordingEvents{};
            link.NWNewHost(2);
            events.order.clear();
            c.call(link);
            EXPECT_EQ(events.units_lost, 1) << row;
            EXPECT_FALSE(link.Connected()) << row;
            EXPECT_EQ(events.order, std::vector<int>{1}) << row;
            EXPECT_TRUE(events.waypoints_sent.empty() && events.waypoints.empty() && events.icons.empty() &&
                        events.icons_sent.empty() && events.trails_sent.empty() && events.routes_sent.empty())
                << row;
            // Let go alone: its own link closed, the others kept.
            EXPECT_EQ(control.Args("CloseHostLink"), std::vector<int32_t>{2}) << row;
            EXPECT_EQ(control.Count("NetworkDisconnect"), 0) << row;
            EXPECT_EQ(control.current, 0) << row;
            // A call without a unit says at once that no answer will come.
            c.call(link);
            EXPECT_EQ(events.units_lost, 2) << row;
        }
    }
}

}  // namespace
}  // namespace ktv::linktest
