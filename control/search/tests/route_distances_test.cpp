// Route and leg lengths, the nearest stored waypoints with their pruning box
// against a plain sort, the routes that use a waypoint, and the great-circle
// values against GeographicLib's GeodSolve on the unit sphere.
#include "control/search/route_distances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/search/tests/user_data_fixture.h"
#include "testsupport/process.h"

namespace qp::testing {
namespace {

// Positions are written in degrees here while the library works in radians, and GeodSolve reads
// and prints degrees, so this factor is divided by on the way in and multiplied by on the way out.
constexpr double kDegreesPerRadian = 57.29577951308232;

// The result holds whole 32-bit units, so the degrees are rounded here. Expected lengths must be
// worked out from the returned position, not from the degrees passed in.
MPosition At(double lat_deg, double lon_deg) {
    return MPositionFromRPosition({lat_deg / kDegreesPerRadian, lon_deg / kDegreesPerRadian});
}

// Tests fill db_ through Add and Route, then either call a function directly or have it post its
// answer to reply_. Each posted request must be followed by Answer before the next one, because
// Answer insists on exactly one message in the mailbox.
class RouteDistancesTest : public DatabaseTest {
protected:
    // Gives back the number the database assigned, which is what routes and expected results refer
    // to. Type 0 is the default because the nearest-waypoint search lists that type alone.
    uint16_t Add(const MPosition& p, int32_t type = 0, const char* name = "w") {
        DSWaypoint w = Waypoint(name, p.MLat, p.MLon);
        w.WaypointType = type;
        uint16_t number = 0;
        EXPECT_EQ(db_->CreateWaypoint(w, number), DSDatabase::kOk);
        return number;
    }
    // Leg i is inserted at index i, so the legs keep the order of the list: {a, b, c} becomes legs
    // 0, 1 and 2. A waypoint may occur more than once, and an empty list leaves a route without
    // legs.
    uint16_t Route(const std::vector<uint16_t>& waypoints) {
        uint16_t route = 0;
        EXPECT_EQ(db_->CreateRoute(route), DSDatabase::kOk);
        for (size_t i = 0; i < waypoints.size(); ++i) {
            EXPECT_EQ(db_->InsertRouteLeg(static_cast<int16_t>(route), static_cast<int16_t>(i), waypoints[i]),
                      DSDatabase::kOk);
        }
        return route;
    }
    // Both ends go through the same conversion from stored units, so the result can be compared
    // closely with lengths computed from the database. DRLegDistance itself is checked against
    // GeodSolve in the last test.
    double Distance(const MPosition& a, const MPosition& b) {
        GreatCircleLeg leg;
        return DRLegDistance(leg, RPositionFromMPosition(a), RPositionFromMPosition(b));
    }
    // The one message in the reply mailbox, of the class.
    template <typename Class>
    CountedPtr<Message> Answer() {
        CountedPtr<Message> message;
        EXPECT_EQ(MailboxTake(reply_, message), 0);
        // The cast gives null for a message of another class and for an empty pointer alike, so a
        // missing answer fails here too.
        EXPECT_NE(dynamic_cast<const Class*>(message.Get()), nullptr);
        CountedPtr<Message> more;
        EXPECT_NE(MailboxTake(reply_, more), 0) << "one answer only";
        return message;
    }
    Mailbox reply_;
};

TEST_F(RouteDistancesTest, RouteAndLegLengthsAnswerEvenWhenAReadFails) {
    const uint16_t a = Add(At(10, 20));
    const uint16_t b = Add(At(11, 21));
    const uint16_t c = Add(At(10, 23));
    const uint16_t gone = Add(At(0, 0));
    const uint16_t one = Route({a});
    const uint16_t three = Route({a, b, c});
    const uint16_t broken = Route({a, gone, c});
    // Deleted only after the route was built, since the leg has to be inserted while its waypoint
    // exists. The route is then expected to fail as a whole, not to be measured straight from a to
    // c.
    db_->DeleteWaypoint(static_cast<int16_t>(gone));
    const double ab = Distance(At(10, 20), At(11, 21));
    const double bc = Distance(At(11, 21), At(10, 23));
    // One degree of latitude alone is about 60 nautical miles, so this shows the expected values
    // are real lengths and not 0 or the -1.0 that stands for failure.
    ASSERT_GT(ab, 60.0);

    // A route of one leg has a valid length of 0.0, whereas any leg that can't be read turns the
    // whole answer into -1.0. A partial sum is not accepted.
    const struct {
        const char* name;
        uint16_t route;
        double length;
    } routes[] = {
        {"one leg", one, 0.0},       {"three legs", three, ab + bc},         {"a leg's waypoint is gone", broken, -1.0},
        {"no such route", 77, -1.0}, {"a number out of range", 65535, -1.0},
    };
    for (const auto& r : routes) {
        DRComputeRouteLegs(*db_, 0x1234, r.route, MailboxAddress(reply_));
        const CountedPtr<Message> m = Answer<DRRouteDistanceMessage>();
        const auto* answer = dynamic_cast<const DRRouteDistanceMessage*>(m.Get());
        ASSERT_NE(answer, nullptr) << r.name;
        EXPECT_EQ(answer->RequestID, 0x1234) << r.name;
        EXPECT_DOUBLE_EQ(answer->Distance, r.length) << r.name;
    }

    // Leg i runs from waypoint i - 1 to waypoint i, so leg 1 is a to b and leg 2 is b to c. Leg 0
    // has no start and answers -1.0, unlike the one-leg route above, which answers 0.0. Index
    // 65535 is -1 as a signed 16-bit number.
    const struct {
        const char* name;
        uint16_t route;
        uint16_t leg;
        double length;
    } legs[] = {
        {"leg 0 has no length", three, 0, -1.0},
        {"leg 1", three, 1, ab},
        {"leg 2", three, 2, bc},
        {"past the last leg", three, 3, -1.0},
        {"a leg index read as negative", three, 65535, -1.0},
        {"to a waypoint that is gone", broken, 1, -1.0},
        {"no such route", 77, 1, -1.0},
    };
    for (const auto& l : legs) {
        DRComputeRouteLeg(*db_, 9, l.route, l.leg, MailboxAddress(reply_));
        const CountedPtr<Message> m = Answer<DRRouteLegDistanceMessage>();
        const auto* answer = dynamic_cast<const DRRouteLegDistanceMessage*>(m.Get());
        ASSERT_NE(answer, nullptr) << l.name;
        EXPECT_EQ(answer->RequestID, 9) << l.name;
        EXPECT_DOUBLE_EQ(answer->Distance, l.length) << l.name;
    }
}

TEST_F(RouteDistancesTest, RoutesUsingAWaypointCountEachRouteOnce) {
    const uint16_t a = Add(At(1, 1));
    const uint16_t b = Add(At(2, 2));
    const uint16_t c = Add(At(3, 3));
    (void)Route({a, b, a, c, a});
    (void)Route({b, c});
    (void)Route({});
    (void)Route({c, a});
    // The first route holds a three times but adds one to its count; with the last route that
    // makes 2. The third route is empty and adds to none, and c is in the other three.
    const struct {
        uint16_t waypoint;
        uint16_t routes;
    } cases[] = {{a, 2}, {b, 2}, {c, 3}, {999, 0}, {65535, 0}};
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a count of 0 for an unknown waypoint must really
        // have been written.
        uint16_t count = 77;
        EXPECT_EQ(DRCountRoutesWithWaypoint(*db_, c.waypoint, count), 0u);
        EXPECT_EQ(count, c.routes) << c.waypoint;
    }
}

TEST(LongitudeWidths, TheSameLatitudeWidthAndTheWholeExtent) {
    for (const double r : {0.0, 1e-4, 0.01, 0.3}) {
        EXPECT_NEAR(LongitudeHalfWidth(0.0, 1.0, r), r, 1e-7) << "on the equator the width is the radius";
        EXPECT_NEAR(LongitudeExtent(0.0, 1.0, r), r, 1e-12);
    }
    // The pole is 10 degrees away, 0.1745 radians, so a radius of 0.2 already takes in every
    // longitude. The half width is measured along the centre's own parallel, whose far side lies
    // 20 degrees away over the pole, 0.349 radians, hence the larger radius of 0.5 for it.
    const double phi = 80.0 / kDegreesPerRadian;
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    EXPECT_DOUBLE_EQ(LongitudeHalfWidth(s, c, 0.5), kPi) << "the circle holds the pole";
    EXPECT_DOUBLE_EQ(LongitudeExtent(s, c, 0.2), kPi);
    EXPECT_DOUBLE_EQ(LongitudeExtent(s, c, 2.0), kPi);
    // Near a pole the circle bulges poleward: its widest point lies more than
    // a quarter beyond the width at its centre's latitude.
    EXPECT_GT(LongitudeExtent(s, c, 0.17), 1.25 * LongitudeHalfWidth(s, c, 0.17));
    // The extent is what a point on the circle reaches.
    const double extent = LongitudeExtent(s, c, 0.1);
    double widest = 0.0;
    // Walks round the circle in steps of a tenth of a degree. The centre is at longitude 0, so the
    // projected longitude is itself the offset, and a radius of 0.1 keeps the pole outside.
    for (int32_t k = 0; k < 3600; ++k) {
        RPosition p{phi, 0.0};
        RPositionProject(p, 0.1 * kNauticalMilesPerRadian, k * kTwoPi / 3600);
        widest = std::max(widest, std::fabs(p.RLon));
    }
    // The samples may just miss the widest point, so they may fall short by 1e-4 but may exceed
    // the extent only by rounding. A box narrower than the circle would lose waypoints.
    EXPECT_NEAR(widest, extent, 1e-4);
    EXPECT_LE(widest, extent + 1e-9);
}

// The nearest waypoints by a plain stable sort of every waypoint of type 0.
std::vector<std::pair<uint16_t, float>> BruteForce(DSDatabase& db, const RPosition& ref, int32_t n) {
    std::vector<std::pair<uint16_t, float>> all;
    uint16_t count = 0;
    EXPECT_EQ(db.GetNumWaypoints(count), DSDatabase::kOk);
    // The index is only a position in the scan; the waypoint's number has to be looked up from it,
    // as the two need not agree after deletions.
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t number = 0;
        DSWaypoint w;
        EXPECT_EQ(db.GetWaypointNum(static_cast<int16_t>(i), number), DSDatabase::kOk);
        EXPECT_EQ(db.GetWaypoint(static_cast<int16_t>(number), w), DSDatabase::kOk);
        if (w.WaypointType != 0) {
            continue;
        }
        GreatCircleLeg leg;
        // Narrowed to float before sorting, because the lists compared hold float distances. Two
        // distances that differ only as doubles must count as a tie here, or the order could
        // differ.
        all.emplace_back(number, static_cast<float>(DRLegDistance(leg, ref, RPositionFromMPosition(w.Position))));
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // A negative n is raised to 0 before the cast, which would otherwise turn it into a huge size.
    all.resize(std::min<size_t>(all.size(), static_cast<size_t>(std::max(n, 0))));
    return all;
}

// Keeps just number and distance, so that lists compare with == and a difference in order, number
// or any bit of distance shows.
std::vector<std::pair<uint16_t, float>> Listed(const DRWaypointDistanceList& list) {
    std::vector<std::pair<uint16_t, float>> out;
    for (const DRWaypointDistance& e : list.entries) {
        out.emplace_back(e.Number, e.Distance);
    }
    return out;
}

TEST_F(RouteDistancesTest, NearestWaypointsSmallCases) {
    GreatCircleLeg leg;
    const RPosition ref = RPositionFromMPosition(At(50, 0));
    EXPECT_TRUE(DRWaypointsByDistance(*db_, leg, ref, 5).entries.empty()) << "no waypoint";
    const uint16_t far = Add(At(52, 0), 0, "far");
    // Closer to the reference than any other waypoint but of type 3, so it would head the list if
    // the type were not checked.
    const uint16_t marked = Add(At(50, 0.01), 3, "of another type");
    const uint16_t first = Add(At(51, 0), 0, "first");
    const uint16_t twin = Add(At(51, 0), 0, "twin");
    const uint16_t near = Add(At(50.5, 0), 0, "near");
    (void)marked;
    EXPECT_TRUE(DRWaypointsByDistance(*db_, leg, ref, 0).entries.empty());
    EXPECT_TRUE(DRWaypointsByDistance(*db_, leg, ref, 0x8000).entries.empty()) << "a count read as negative";
    EXPECT_TRUE(DRWaypointsByDistance(*db_, leg, ref, 65535).entries.empty());
    const DRWaypointDistanceList all = DRWaypointsByDistance(*db_, leg, ref, 100);
    ASSERT_EQ(all.entries.size(), 4u) << "every waypoint of type 0";
    EXPECT_EQ(all.entries[0].Number, near);
    EXPECT_EQ(all.entries[1].Number, first) << "equal distances in scan order";
    EXPECT_EQ(all.entries[2].Number, twin);
    EXPECT_EQ(all.entries[3].Number, far);
    EXPECT_STREQ(CellStringToText(all.entries[0].Name).Get(), "near");
    EXPECT_NEAR(all.entries[0].Distance, 30.0, 0.2);
    EXPECT_NEAR(all.entries[0].Bearing, 0.0, 1e-6) << "due north";
    // The cut falls between two waypoints at the same distance: the earlier in scan order stays
    // and its twin is dropped.
    const DRWaypointDistanceList two = DRWaypointsByDistance(*db_, leg, ref, 2);
    EXPECT_EQ(Listed(two), (std::vector<std::pair<uint16_t, float>>{{near, all.entries[0].Distance},
                                                                    {first, all.entries[1].Distance}}));

    DRListWaypointsByDistance(*db_, leg, 0x4242, ref, 3, MailboxAddress(reply_));
    const CountedPtr<Message> m = Answer<DRWaypointDistancesMessage>();
    const auto* answer = dynamic_cast<const DRWaypointDistancesMessage*>(m.Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->RequestID, 0x4242);
    EXPECT_EQ(Listed(answer->Waypoints), Listed(DRWaypointsByDistance(*db_, leg, ref, 3)));
}

TEST_F(RouteDistancesTest, NearestWaypointsWithThePruningBoxEqualAPlainSort) {
    // A fixed seed repeats the same waypoints and references on each run, so a failure can be
    // reproduced.
    std::mt19937 random(3511);
    struct Area {
        const char* name;
        double lat_lo, lat_hi, lon_lo, lon_hi;
    };
    // Places where a box in longitude is hardest to get right: circles that hold a pole,
    // longitudes that run past 180 and wrap, and a cluster where distances are small and close
    // together.
    const Area areas[] = {
        {"anywhere", -85, 85, -180, 180},
        {"near the north pole", 75, 89.9, -180, 180},
        {"near the south pole", -89.9, -80, -180, 180},
        {"across 180 degrees", -10, 10, 170, 190},
        {"a small cluster", 40, 40.05, 10, 10.05},
    };
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        db_->DeleteAllWaypoints();
        std::uniform_real_distribution<double> lat(area.lat_lo, area.lat_hi);
        std::uniform_real_distribution<double> lon(area.lon_lo, area.lon_hi);
        std::vector<MPosition> placed;
        for (int32_t i = 0; i < 250; ++i) {
            // Some on the very spot of an earlier one, some of another type.
            const MPosition p = (i % 17 == 16) ? placed[static_cast<size_t>(i) / 2] : At(lat(random), lon(random));
            // Longitudes drawn up to 190 must be brought back into range before storing. A
            // repeated spot, such as i = 16 taking placed[8], gives equal distances and so tests
            // the order of ties.
            MPosition wrapped = p;
            (void)MPositionWrapLon(wrapped);
            placed.push_back(wrapped);
            (void)Add(wrapped, i % 13 == 12 ? 1 : 0);
        }
        for (int32_t k = 0; k < 12; ++k) {
            MPosition r = At(lat(random), lon(random));
            (void)MPositionWrapLon(r);
            const RPosition ref = RPositionFromMPosition(r);
            // A count of 1 lets the box shrink the most, while 300 is more than the 250 waypoints
            // stored, so the list must then hold every one of type 0.
            for (const int32_t n : {1, 5, 40, 300}) {
                GreatCircleLeg leg;
                EXPECT_EQ(Listed(DRWaypointsByDistance(*db_, leg, ref, static_cast<uint16_t>(n))),
                          BruteForce(*db_, ref, n))
                    << "reference " << r.MLat << " " << r.MLon << ", n " << n;
            }
        }
    }
}

TEST(GreatCircleAgainstGeodSolve, DistancesAndBearingsOnTheSphere) {
    QP_REQUIRE_PROGRAM("GeodSolve");
    std::mt19937 random(977);
    std::uniform_real_distribution<double> lat(-88.0, 88.0);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::uniform_real_distribution<double> step(-3.0, 3.0);
    std::vector<std::pair<RPosition, RPosition>> pairs;
    std::string input;
    for (int32_t i = 0; i < 300; ++i) {
        // Far pairs, and near ones (down to the planar range).
        const MPosition a = At(lat(random), lon(random));
        // Matters for odd i only: the second point is then up to 3 * 111000 = 333000 units away on
        // each axis, or 3330, or 33. Even i draws both points anywhere.
        const double scale = i % 3 == 0 ? 1.0 : (i % 3 == 1 ? 0.01 : 1e-4);
        const MPosition b = i % 2 == 0 ? At(lat(random), lon(random))
                                       : MPosition{a.MLat + static_cast<int32_t>(step(random) * scale * 111000),
                                                   a.MLon + static_cast<int32_t>(step(random) * scale * 111000)};
        // Both sides are given these same converted positions, so the rounding in At can't appear
        // as a difference between them.
        const RPosition ra = RPositionFromMPosition(a);
        const RPosition rb = RPositionFromMPosition(b);
        pairs.emplace_back(ra, rb);
        char line[160];
        // Seventeen significant digits carry a double through text unchanged.
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", ra.RLat * kDegreesPerRadian,
                      ra.RLon * kDegreesPerRadian, rb.RLat * kDegreesPerRadian, rb.RLon * kDegreesPerRadian);
        input += line;
    }
    // Solves all pairs in one run on a sphere of radius 1 and flattening 0, so the distances that
    // come back are angles in radians.
    const testsupport::CommandResult r =
        testsupport::RunCommand({"GeodSolve", "-i", "-e", "1", "0", "-p", "12"}, input);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    for (const auto& [a, b] : pairs) {
        double azi1 = 0.0, azi2 = 0.0, s12 = 0.0;
        // Results are matched to pairs by order alone, so a line that can't be read ends the test;
        // everything after it would be compared with the wrong pair.
        ASSERT_TRUE(lines >> azi1 >> azi2 >> s12);
        SCOPED_TRACE(::testing::Message() << a.RLat << " " << a.RLon << " -> " << b.RLat << " " << b.RLon);
        GreatCircleLeg leg;
        const double distance = DRLegDistance(leg, a, b);
        const double expected = s12 * kNauticalMilesPerRadian;
        // The planar formula below 0.1 mile is good to a part in a thousand.
        EXPECT_NEAR(distance, expected, expected < kPlanarDistanceNm ? 1e-3 * expected + 1e-9 : 1e-6);
        // Points this close, or on the same spot, have no bearing worth comparing. The leg was
        // filled in by DRLegDistance above, which has to run first.
        if (expected > 1e-3) {
            const double bearing = GreatCircleLegBearing(leg);
            EXPECT_GE(bearing, 0.0);
            EXPECT_LT(bearing, kTwoPi);
            // GeodSolve gives west as -90 degrees where the leg gives 270. The remainder removes
            // the full turn, and also keeps bearings just either side of north from looking far
            // apart.
            EXPECT_NEAR(std::remainder(bearing - azi1 / kDegreesPerRadian, kTwoPi), 0.0, 1e-7);
        }
    }
}

}  // namespace
}  // namespace qp::testing
