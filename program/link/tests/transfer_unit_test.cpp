// Connection over the real control, linked with a test unit that keeps a real
// data store, over loopback TCP and over a pseudo-terminal pair: the unit's
// product information is read, and waypoints, routes, icons and trails sent to
// it come back equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/timebase/timebase.h"
#include "program/link/connection.h"
#include "program/link/tests/control_link_fixture.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/pty_pair.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv::linktest {
namespace {

std::vector<TrailPoint> Points(size_t n, int32_t seed) {
    std::vector<TrailPoint> out;
    for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<int32_t>(i);
        out.push_back({seed + k * 37 - 5000, -seed + k * 11, i % 9 != 0});
    }
    return out;
}

struct WaypointCase {
    int16_t number;
    int16_t symbol;
    int32_t x, y, altitude;
    std::string name;
    platform::DateParts modified;
    int32_t type;
};

class TransferUnit : public ControlLinkFixture {
protected:
    void TearDown() override {
        link.Disconnect();
        control->NetworkRemoveComPort(2);
        (void)unit.Quit();
        ControlLinkFixture::TearDown();
    }

    void StartUnit(std::vector<std::string> environment = {}) {
        environment.push_back("QP_LINK_UNIT_DIR=" + unit_dir.Path());
        ASSERT_TRUE(unit.Start(QP_LINK_UNIT_HOST, environment));
        ASSERT_EQ(unit.Ask("wait-ds " + std::to_string(kWaitMs)), "ok");
    }

    // The unit has come in, and its product information and name have been
    // read as its data store and test component registered.
    void ExpectTheUnitIn() {
        ASSERT_TRUE(DeliverUntil([&] { return link.Connected(); }));
        EXPECT_NE(link.RemoteHostHandle, 0);
        ASSERT_TRUE(DeliverUntil([&] { return !events.infos.empty() && !events.names.empty(); }));
        EXPECT_TRUE(events.errors.empty());
        const ProductInformationArgs& info = events.infos.back();
        EXPECT_EQ(info.ProductID, 100);
        EXPECT_EQ(info.NumWpts, 1000);
        EXPECT_EQ(info.NumRoutes, 100);
        EXPECT_EQ(info.NumTrails, 100);
        EXPECT_EQ(info.NumIcons, 1000);
        EXPECT_EQ(info.NumIconSymbols, 44);
        ASSERT_EQ(info.ValidSymbols.size(), 44U);
        EXPECT_EQ(std::count(info.ValidSymbols.begin(), info.ValidSymbols.end(), true), 43);
        EXPECT_FALSE(info.ValidSymbols[30]);
        EXPECT_EQ(events.names.back().first, "Chart-7");
        EXPECT_FLOAT_EQ(events.names.back().second, 3.05F);
        EXPECT_EQ(control->GetCurrentHost(), 0);
    }

    void SendAndReadBackWaypoints() {
        const std::vector<WaypointCase> cases = {
            {0, 7, -5547312, 3491803, 120, "DOCK", {2004, 2, 29, 12, 30, 15}, 0},
            {5, 0, 1000, -2000, -3, "REEF 2", {2000, 1, 1, 0, 0, 0}, 0},
            {17, 43, 19970000, -19000000, 0, "FAR", {2037, 12, 31, 23, 59, 59}, 1},
        };
        link.DeleteAllWaypoints();
        for (const WaypointCase& c : cases) {
            link.SetWaypoint(c.number, true, true, c.symbol, c.x, c.y, c.altitude, c.name,
                             platform::DateFromParts(c.modified), c.type);
        }
        // A slot that holds nothing in the document is cleared in the unit.
        link.SetWaypoint(5, false, false, 0, 0, 0, 0, "", platform::Date{}, 0);
        link.SetWaypoint(5, false, true, cases[1].symbol, cases[1].x, cases[1].y, cases[1].altitude, cases[1].name,
                         platform::DateFromParts(cases[1].modified), cases[1].type);
        ASSERT_EQ(events.waypoints_sent.size(), 5U);
        for (const auto& [number, accepted] : events.waypoints_sent) {
            EXPECT_TRUE(accepted) << number;
        }
        ASSERT_EQ(link.GetLastWaypoint(), 3);
        events.waypoints.clear();
        for (int16_t i = 0; i < 3; ++i) {
            link.GetWaypoint(i, true);
        }
        ASSERT_EQ(events.waypoints.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            const WaypointArgs& w = events.waypoints[i];
            const WaypointCase& c = cases[i];
            EXPECT_TRUE(w.WaypointStatus) << c.name;
            EXPECT_EQ(w.WaypointIndex, c.number);
            EXPECT_EQ(w.IconSymbol, c.symbol);
            EXPECT_EQ(w.X, c.x);
            EXPECT_EQ(w.Y, c.y);
            EXPECT_EQ(w.Altitude, c.altitude);
            EXPECT_EQ(w.NameText, c.name);
            EXPECT_EQ(platform::PartsOfDate(w.ModifiedDate), c.modified) << c.name;
            EXPECT_EQ(w.WaypointType, c.type);
        }
        // A refused waypoint is reported as refused.
        events.waypoints_sent.clear();
        link.SetWaypoint(1000, false, true, 0, 0, 0, 0, "NO", platform::Date{}, 0);
        EXPECT_EQ(events.waypoints_sent, (std::vector<std::pair<int16_t, bool>>{{1000, false}}));
        EXPECT_EQ(control->GetCurrentHost(), 0);
    }

    void SendAndReadBackRoutes() {
        using Read = RecordingEvents::RouteRead;
        link.DeleteAllRoutes();
        const std::vector<int16_t> home = {0, 5, 17};
        const std::vector<int16_t> back = {17, 0};
        link.SetRoute(3, true, "HOME", &home);
        link.SetRoute(4, true, "BACK", &back);
        link.SetRoute(5, true, "", nullptr);
        EXPECT_EQ(events.routes_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}, {1, true}, {5, true}}));
        ASSERT_EQ(link.GetLastRoute(), 2);
        events.routes.clear();
        // The receiver reads each route's waypoints while the route is reported.
        std::vector<std::string> names;
        events.on_route = [&](const Read& r) {
            for (const int16_t w : r.waypoints) {
                link.GetWaypoint(w, false);
                names.push_back(events.waypoints.back().NameText);
            }
        };
        link.GetRoute(0, true);
        link.GetRoute(1, true);
        events.on_route = nullptr;
        EXPECT_EQ(events.routes, (std::vector<Read>{{0, "HOME", home}, {1, "BACK", back}}));
        EXPECT_EQ(names, (std::vector<std::string>{"DOCK", "REEF 2", "FAR", "FAR", "DOCK"}));

        // Written without "set all", the unit's route is replaced, not added to.
        events.routes_sent.clear();
        const std::vector<int16_t> shorter = {5};
        link.SetRoute(0, false, "HOME 2", &shorter);
        EXPECT_EQ(events.routes_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}}));
        EXPECT_EQ(unit.Ask("route 0"), "ok HOME 2:5");
        events.routes.clear();
        link.GetRoute(0, false);
        link.GetRoute(9, false);
        EXPECT_EQ(events.routes, (std::vector<Read>{{0, "HOME 2", shorter}, {9, "", {}}}));
        // An empty route without "set all" clears its slot.
        link.SetRoute(1, false, "", nullptr);
        // The deletion is a one-way message: the unit takes it in its time.
        EXPECT_EQ(unit.AskUntil("route 1", "fail"), "fail");
        EXPECT_EQ(control->GetCurrentHost(), 0);
    }

    void SendAndReadBackIcons() {
        link.DeleteAllIcons();
        const std::vector<RecordingEvents::IconRead> icons = {{0, 3, 100, 200}, {1, 0, -7, 8}, {2, 43, 19970000, 0}};
        for (const auto& i : icons) {
            link.SetIcon(static_cast<int16_t>(i.index + 40), true, i.x, i.y, i.symbol);
        }
        EXPECT_EQ(events.icons_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}, {1, true}, {2, true}}));
        link.GetNumIcons();
        ASSERT_EQ(events.icon_counts, std::vector<int16_t>{3});
        for (int16_t i = 0; i < 3; ++i) {
            link.GetIcon(i);
        }
        EXPECT_EQ(events.icons, icons);
        EXPECT_EQ(control->GetCurrentHost(), 0);
    }

    void SendAndReadBackTrails(size_t long_trail) {
        link.DeleteAllTrails();
        link.SetTrailRange(0, 1);
        link.SetTrail(0, "Coast", true, Points(long_trail, 100));
        link.SetTrail(1, "Short", true, Points(3, 7));
        EXPECT_EQ(events.trails_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}, {1, true}}));
        ASSERT_FALSE(view.progress.empty());
        EXPECT_FLOAT_EQ(view.progress.back(), 100.0F);
        ASSERT_EQ(link.GetLastTrail(), 2);
        link.GetTrail(0, true);
        link.GetTrail(1, true);
        ASSERT_EQ(events.trails.size(), 2U);
        EXPECT_EQ(events.trails[0].name, "Coast");
        EXPECT_TRUE(events.trails[0].has_points);
        EXPECT_EQ(events.trails[0].points, Points(long_trail, 100));
        EXPECT_EQ(events.trails[1].name, "Short");
        EXPECT_EQ(events.trails[1].points, Points(3, 7));

        // Written without "set all", the unit's trail is replaced, not added to.
        events.trails_sent.clear();
        link.SetTrail(0, "Coast 2", false, Points(20, 9));
        EXPECT_EQ(events.trails_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}}));
        EXPECT_EQ(unit.Ask("trail 0"), "ok Coast 2:20");
        events.trails.clear();
        link.GetTrail(0, false);
        link.GetTrail(7, false);
        ASSERT_EQ(events.trails.size(), 2U);
        EXPECT_EQ(events.trails[0].points, Points(20, 9));
        EXPECT_FALSE(events.trails[1].has_points);
        EXPECT_EQ(control->GetCurrentHost(), 0);
    }

    void SendAndReadBackEverything(size_t long_trail) {
        ASSERT_NO_FATAL_FAILURE(SendAndReadBackWaypoints());
        ASSERT_NO_FATAL_FAILURE(SendAndReadBackRoutes());
        ASSERT_NO_FATAL_FAILURE(SendAndReadBackIcons());
        ASSERT_NO_FATAL_FAILURE(SendAndReadBackTrails(long_trail));
        EXPECT_EQ(unit.Ask("counts"), "ok 3 1 3 2");
    }

    testsupport::TempDir unit_dir;
    qp::testhost::TestHostProcess unit;
};

TEST_F(TransferUnit, OverLoopbackTcp) {
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitIn());
    SendAndReadBackEverything(1300);
}

// The unit filled with every record of each kind it holds, the first route
// with the longest list of legs, all written and read back over the link. Every
// request is answered before the next is made, so that the unit has one
// reply at a time waiting in a mailbox of the control's, far within the share
// of a mailbox that one link may fill (250 messages). The longest run of
// one-way messages, the leg deletions of a full route written again without
// "set all" (100), goes to the unit's data store and is taken whole there,
// also when it waits in the store's mailbox while the store is busy.
TEST_F(TransferUnit, AFullUnitIsWrittenAndReadBackWithinTheLinksShareOfAMailbox) {
    constexpr int16_t kWaypoints = 1000;
    constexpr int16_t kIcons = 1000;
    constexpr int16_t kRoutes = 100;
    constexpr int16_t kMostLegs = 100;
    constexpr int16_t kTrails = 100;
    constexpr size_t kTrailPoints = 100;
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitIn());
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    const auto accepted = [](const std::vector<std::pair<int16_t, bool>>& sent) {
        return std::count_if(sent.begin(), sent.end(), [](const auto& one) { return one.second; });
    };

    link.DeleteAllWaypoints();
    for (int16_t i = 0; i < kWaypoints; ++i) {
        link.SetWaypoint(i, true, true, 7, i * 10, -i * 10, i, "W" + std::to_string(i), when, 0);
    }
    ASSERT_EQ(accepted(events.waypoints_sent), kWaypoints);
    ASSERT_EQ(link.GetLastWaypoint(), kWaypoints);
    events.waypoints.clear();
    for (int16_t i = 0; i < kWaypoints; ++i) {
        link.GetWaypoint(i, true);
    }
    ASSERT_EQ(events.waypoints.size(), static_cast<size_t>(kWaypoints));
    for (int16_t i = 0; i < kWaypoints; ++i) {
        EXPECT_EQ(events.waypoints[static_cast<size_t>(i)].NameText, "W" + std::to_string(i));
    }

    link.DeleteAllIcons();
    std::vector<RecordingEvents::IconRead> icons;
    for (int16_t i = 0; i < kIcons; ++i) {
        icons.push_back({i, static_cast<int16_t>(i % 30), i * 3, -i * 3});
        link.SetIcon(i, true, i * 3, -i * 3, static_cast<int16_t>(i % 30));
    }
    link.GetNumIcons();
    ASSERT_EQ(events.icon_counts, std::vector<int16_t>{kIcons});
    for (int16_t i = 0; i < kIcons; ++i) {
        link.GetIcon(i);
    }
    EXPECT_EQ(events.icons, icons);

    link.DeleteAllRoutes();
    const auto legs_of = [&](int16_t route) {
        std::vector<int16_t> legs;
        for (int16_t leg = 0; leg < (route % 50 == 0 ? kMostLegs : 10); ++leg) {
            legs.push_back(static_cast<int16_t>((route + leg) % kWaypoints));
        }
        return legs;
    };
    for (int16_t i = 0; i < kRoutes; ++i) {
        const std::vector<int16_t> legs = legs_of(i);
        link.SetRoute(i, true, "R" + std::to_string(i), &legs);
    }
    ASSERT_EQ(accepted(events.routes_sent), kRoutes);
    ASSERT_EQ(link.GetLastRoute(), kRoutes);
    for (int16_t i = 0; i < kRoutes; ++i) {
        link.GetRoute(i, true);
    }
    ASSERT_EQ(events.routes.size(), static_cast<size_t>(kRoutes));
    for (int16_t i = 0; i < kRoutes; ++i) {
        EXPECT_EQ(events.routes[static_cast<size_t>(i)],
                  (RecordingEvents::RouteRead{i, "R" + std::to_string(i), legs_of(i)}));
    }
    // Written again without "set all": its 100 legs go first, by one-way
    // messages, and the count read after them tells that every one was taken.
    events.routes_sent.clear();
    const std::vector<int16_t> again = legs_of(50);
    link.SetRoute(0, false, "R0 again", &again);
    EXPECT_EQ(events.routes_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}}));
    // The same run while the unit's store is busy, as while it compacts its
    // log: the deletions wait in the store's mailbox, and every one of them
    // is taken once the store goes on.
    ASSERT_EQ(unit.Ask("route 0").rfind("ok R0 again:", 0), 0U);
    ASSERT_EQ(control->SelectHost(link.RemoteHostHandle), link.RemoteHostHandle);
    ASSERT_EQ(unit.Ask("busy-ds 1500"), "ok");
    for (int16_t leg = kMostLegs - 1; leg >= 0; --leg) {
        control->DSDeleteRouteLeg(0, leg);
    }
    (void)control->SelectHost(link.LocalHostHandle);
    EXPECT_EQ(unit.AskUntil("route 0", "ok R0 again:", kWaitMs), "ok R0 again:") << "every leg deleted";

    link.DeleteAllTrails();
    link.SetTrailRange(0, kTrails - 1);
    for (int16_t i = 0; i < kTrails; ++i) {
        link.SetTrail(i, "T" + std::to_string(i), true, Points(kTrailPoints, i));
    }
    ASSERT_EQ(accepted(events.trails_sent), kTrails);
    ASSERT_EQ(link.GetLastTrail(), kTrails);
    for (int16_t i = 0; i < kTrails; ++i) {
        link.GetTrail(i, true);
    }
    ASSERT_EQ(events.trails.size(), static_cast<size_t>(kTrails));
    for (int16_t i = 0; i < kTrails; ++i) {
        EXPECT_EQ(events.trails[static_cast<size_t>(i)].points, Points(kTrailPoints, i)) << i;
    }
    EXPECT_EQ(unit.Ask("counts"), "ok 1000 100 1000 100");
}

TEST_F(TransferUnit, OverAPseudoTerminalPair) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start());
    // The PC's COM2 is one end of the cable; the unit's COM1 the other.
    testsupport::ScopedEnv com2("QP_COM2", cable.end_a);
    ASSERT_NO_FATAL_FAILURE(StartUnit({"QP_COM1=" + cable.end_b}));
    link.SetComPort(2);
    ASSERT_TRUE(link.Connect());
    EXPECT_TRUE(view.watchdog);
    ASSERT_EQ(unit.Ask("com 1"), "ok");
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitIn());
    EXPECT_FALSE(view.watchdog);
    SendAndReadBackEverything(700);
    link.Disconnect();
    EXPECT_FALSE(link.Connected());
    ASSERT_TRUE(DeliverUntil([&] { return link.RemoteHostHandle == link.LocalHostHandle; }));
}

}  // namespace
}  // namespace ktv::linktest
