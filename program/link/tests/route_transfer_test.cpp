/*
 * Writes routes to a fake unit and reads them back over a link, checking what the unit holds
 * afterwards as well as the data calls that led there. The linked unit is host 2 and the local
 * host is 0; data calls must run with host 2 selected, and the selection must be back at 0 when a
 * transfer ends. SetRoute reports through routes_sent, as a route number and whether it was
 * written, while GetRoute reports through routes. The flag that both take changes how the number
 * is used: setting all creates new routes and getting all reads by position, otherwise the number
 * names a route on the unit.
 */
#include <gtest/gtest.h>

#include "program/link/connection.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

using RouteTransfer = LinkedFixture;
using Sent = std::vector<std::pair<int16_t, bool>>;
using Legs = std::vector<int16_t>;

// The unit was emptied first, so the created routes get 0 and 1 whatever numbers the caller
// passed. A null leg list is allowed and still gives a saved route with a name.
TEST_F(RouteTransfer, SettingAllCreatesRoutesWithLegsInOrder) {
    link.DeleteAllRoutes();
    const Legs legs = {12, 5, 9};
    link.SetRoute(7, true, "HOME", &legs);
    link.SetRoute(8, true, "OUT", nullptr);
    // The unit's own numbers are the ones reported.
    EXPECT_EQ(events.routes_sent, (Sent{{0, true}, {1, true}}));
    const auto& r = control.hosts[2].routes;
    ASSERT_EQ(r.size(), 2U);
    EXPECT_EQ(r.at(0).name, "HOME");
    EXPECT_EQ(r.at(0).legs, legs);
    EXPECT_FALSE(r.at(0).reverse);
    EXPECT_TRUE(r.at(0).saved);
    EXPECT_TRUE(r.at(1).legs.empty());
    EXPECT_EQ(control.Args("DSInsertRouteLeg"), (std::vector<int32_t>{12, 5, 9}));
    EXPECT_EQ(control.Args("DSSetRouteDirection"), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(control.current, 0);
    // A data call made while another host is selected would change that host's routes instead.
    for (const auto& c : control.calls) {
        if (c.name.rfind("DS", 0) == 0) {
            EXPECT_EQ(c.host, 2) << c.name;
        }
    }
}

// An empty name with no legs stands for an empty slot. Writing a single route then deletes what
// the slot held; when setting all there is nothing to create, so the link only selects the unit
// and goes back. Both count as sent.
TEST_F(RouteTransfer, AnEmptyRouteClearsItsSlotUnlessSettingAll) {
    control.hosts[2].routes[3] = {"OLD", {1, 2}, false, true};
    link.SetRoute(3, false, "", nullptr);
    EXPECT_EQ(control.Args("DSDeleteRoute"), std::vector<int32_t>{3});
    EXPECT_EQ(control.hosts[2].routes.count(3), 0U);
    control.calls.clear();
    link.SetRoute(4, true, "", nullptr);
    EXPECT_TRUE(control.calls.size() == 2 && control.calls[0].name == "SelectHost" &&
                control.calls[1].name == "SelectHost")
        << "no data call";
    EXPECT_EQ(events.routes_sent, (Sent{{3, true}, {4, true}}));
}

TEST_F(RouteTransfer, WithoutSettingAllTheUnitsRouteIsReplaced) {
    // A reversed route of four legs: the new one has only its own legs, in
    // its own order, and keeps the number.
    control.hosts[2].routes[5] = {"OLD", {1, 2, 3, 4}, true, true};
    control.hosts[2].routes[0] = {"FIRST", {9}, false, true};
    const Legs legs = {12, 5, 9};
    link.SetRoute(5, false, "NEW", &legs);
    EXPECT_EQ(events.routes_sent, (Sent{{5, true}}));
    const auto& r = control.hosts[2].routes.at(5);
    EXPECT_EQ(r.name, "NEW");
    EXPECT_EQ(r.legs, legs);
    EXPECT_FALSE(r.reverse);
    EXPECT_TRUE(r.saved);
    // The route is rewritten in place: creating a new one could give it another number, and route
    // 5 must stay 5.
    EXPECT_EQ(control.Count("DSCreateRoute"), 0);
    // Legs go from the last to the first, so that removing one does not shift the indexes of those
    // still to be removed.
    EXPECT_EQ(control.Args("DSDeleteRouteLeg"), (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(control.hosts[2].routes.at(0).legs, Legs{9}) << "other routes stay";

    // Written again with fewer legs: no leg of the first writing remains.
    const Legs shorter = {4};
    link.SetRoute(5, false, "NEW", &shorter);
    EXPECT_EQ(control.hosts[2].routes.at(5).legs, shorter);
}

// Number 6 does not exist on the unit, so the route is created; 0 is taken and the new route lands
// on 1.
TEST_F(RouteTransfer, WithoutSettingAllAMissingRouteIsMade) {
    control.hosts[2].routes[0] = {"FIRST", {9}, false, true};
    const Legs legs = {1, 2};
    link.SetRoute(6, false, "NEW", &legs);
    // The unit chooses the number; the one it chose is reported.
    EXPECT_EQ(events.routes_sent, (Sent{{1, true}}));
    EXPECT_EQ(control.hosts[2].routes.at(1).legs, legs);
}

TEST_F(RouteTransfer, RefusedWritesAreReported) {
    const Legs legs = {1, 2, 3};
    // Each step is refused in turn on a fresh, empty unit. Once the creation has succeeded the
    // unit's number, 0, is the one reported, even though a later step fails.
    for (const char* call : {"DSCreateRoute", "DSSetRouteName", "DSSetRouteDirection", "DSSaveRoute"}) {
        control.hosts[2] = FakeHost{};
        control.hosts[2].failing_call = call;
        events.routes_sent.clear();
        link.SetRoute(7, true, "R", &legs);
        ASSERT_EQ(events.routes_sent.size(), 1U) << call;
        EXPECT_FALSE(events.routes_sent[0].second) << call;
        // Refused at its creation, the route keeps the caller's number.
        EXPECT_EQ(events.routes_sent[0].first, std::string(call) == "DSCreateRoute" ? 7 : 0) << call;
        EXPECT_EQ(control.current, 0);
    }
    // More legs than the unit's route holds.
    control.hosts[2] = FakeHost{};
    // Three legs against room for two: the third insert is refused, and the write must stop before
    // the save.
    control.hosts[2].max_route_legs = 2;
    control.calls.clear();
    events.routes_sent.clear();
    link.SetRoute(0, true, "R", &legs);
    EXPECT_EQ(events.routes_sent, (Sent{{0, false}}));
    EXPECT_EQ(control.Count("DSSaveRoute"), 0) << "a refused route is not saved";
    // Legs the unit would not give up: the replaced route would keep them.
    control.hosts[2] = FakeHost{};
    control.hosts[2].routes[2] = {"OLD", {7, 8}, false, true};
    // The old legs 7 and 8 cannot be removed, so the write is reported as failed and the new legs
    // are not added behind them.
    control.hosts[2].failing_call = "DSDeleteRouteLeg";
    events.routes_sent.clear();
    link.SetRoute(2, false, "R", &legs);
    EXPECT_EQ(events.routes_sent, (Sent{{2, false}}));
    EXPECT_EQ(control.hosts[2].routes.at(2).legs, (Legs{7, 8}));
}

TEST_F(RouteTransfer, ReadBackEqual) {
    control.hosts[2].routes[2] = {"A", {4, 0, 7}, false, true};
    control.hosts[2].routes[9] = {"B", {}, false, true};
    link.GetRoute(2, false);
    // With the flag set, 1 is a position: the second route held is number 9, and 9 is what the
    // event carries.
    link.GetRoute(1, true);
    EXPECT_EQ(events.routes, (std::vector<RecordingEvents::RouteRead>{{2, "A", {4, 0, 7}}, {9, "B", {}}}));
    EXPECT_EQ(control.Args("DSGetRouteLeg"), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(control.current, 0);
}

// The receiver still gets one event for each request, with the number it asked for, an empty name
// and no legs. The unit is not asked for the name of a route it does not have.
TEST_F(RouteTransfer, AMissingRouteIsEmpty) {
    link.GetRoute(4, false);
    link.GetRoute(0, true);
    EXPECT_EQ(events.routes, (std::vector<RecordingEvents::RouteRead>{{4, "", {}}, {0, "", {}}}));
    EXPECT_EQ(control.Count("DSGetRouteName"), 0);
}

TEST_F(RouteTransfer, ALegTheUnitCannotGiveEndsTheList) {
    control.hosts[2].routes[1] = {"A", {3, 4}, false, true};
    // The unit claims 30000 legs but holds two. Legs 0 and 1 are read, the request for leg 2 fails
    // and ends the loop, which makes three calls instead of 30000.
    control.hosts[2].route_leg_count = 30000;
    link.GetRoute(1, false);
    ASSERT_EQ(events.routes.size(), 1U);
    EXPECT_EQ(events.routes[0].waypoints, (Legs{3, 4}));
    EXPECT_EQ(control.Count("DSGetRouteLeg"), 3);
}

TEST_F(RouteTransfer, TheReceiverReadsTheWaypointsWithTheLocalHostCurrent) {
    control.hosts[2].routes[1] = {"A", {3}, false, true};
    control.hosts[2].waypoints[3] = {10, 20, 0, "W", 0, 10001, 0};
    std::vector<int16_t> current_at_event;
    // The handler starts another transfer from inside the event. That works because GetRoute has
    // put the selection back to the local host before it raises the event, and GetWaypoint selects
    // the unit and goes back by itself.
    events.on_route = [&](const RecordingEvents::RouteRead& r) {
        current_at_event.push_back(control.current);
        for (const int16_t w : r.waypoints) {
            link.GetWaypoint(w, false);
        }
    };
    link.GetRoute(1, false);
    EXPECT_EQ(current_at_event, std::vector<int16_t>{0});
    ASSERT_EQ(events.waypoints.size(), 1U);
    EXPECT_EQ(events.waypoints[0].NameText, "W");
    EXPECT_EQ(control.current, 0);
}

TEST_F(RouteTransfer, NothingMovesWithoutALink) {
    link.Disconnect();
    // Cleared after the disconnect, so that only calls made by the three transfers would show.
    // Without a link not even SelectHost may be called, and no event is raised.
    control.calls.clear();
    events.order.clear();
    const Legs legs = {1};
    link.SetRoute(0, true, "A", &legs);
    link.GetRoute(0, true);
    link.DeleteAllRoutes();
    EXPECT_TRUE(control.calls.empty());
    EXPECT_TRUE(events.order.empty());
}

}  // namespace
}  // namespace ktv::linktest
