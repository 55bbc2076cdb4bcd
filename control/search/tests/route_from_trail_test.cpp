// A trail reduced to a route: the points chosen pass by pass, the fall-back
// when a pass needs too many, and the answer read from a stored trail.
#include "control/search/route_from_trail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "control/search/tests/user_data_fixture.h"

namespace qp::testing {
namespace {

using LatLon = std::pair<int32_t, int32_t>;

// Positions as pairs, which compare and print.
std::vector<LatLon> Pairs(const std::vector<MPosition>& positions) {
    std::vector<LatLon> pairs;
    for (const MPosition& p : positions) {
        pairs.emplace_back(p.MLat, p.MLon);
    }
    return pairs;
}

bool operator==(const MPosition& a, const MPosition& b) {
    return a.MLat == b.MLat && a.MLon == b.MLon;
}

// The corners joined by straight runs of `per_run` points each (the last
// corner included once).
std::vector<MPosition> Polyline(const std::vector<MPosition>& corners, int32_t per_run) {
    std::vector<MPosition> points;
    for (size_t c = 0; c + 1 < corners.size(); ++c) {
        const MPosition a = corners[c];
        const MPosition b = corners[c + 1];
        for (int32_t k = 0; k < per_run; ++k) {
            points.push_back({a.MLat + static_cast<int32_t>(static_cast<int64_t>(b.MLat - a.MLat) * k / per_run),
                              a.MLon + static_cast<int32_t>(static_cast<int64_t>(b.MLon - a.MLon) * k / per_run)});
        }
    }
    points.push_back(corners.back());
    return points;
}

// Corners along the equator, every `step` units east, alternately up and
// down by the amplitudes in turn.
std::vector<MPosition> Teeth(const std::vector<int32_t>& amplitudes, int32_t step) {
    std::vector<MPosition> corners{{0, 0}};
    int32_t sign = 1;
    for (size_t i = 0; i < amplitudes.size(); ++i) {
        corners.push_back({sign * amplitudes[i], static_cast<int32_t>(i + 1) * step});
        sign = -sign;
    }
    corners.push_back({0, static_cast<int32_t>(amplitudes.size() + 1) * step});
    return corners;
}

// Every answer is made of the trail's own points, in trail order, from its
// first to its last.
void ExpectPointsOfTheTrail(const std::vector<MPosition>& route, const std::vector<MPosition>& trail) {
    ASSERT_FALSE(route.empty());
    EXPECT_TRUE(route.front() == trail.front());
    EXPECT_TRUE(route.back() == trail.back());
    auto from = trail.begin();
    for (const MPosition& p : route) {
        from = std::find_if(from, trail.end(), [&](const MPosition& q) { return q == p; });
        ASSERT_NE(from, trail.end()) << "not a point of the trail, or out of order: " << p.MLat << " " << p.MLon;
    }
}

TEST(RouteFromTrail, SmallAndStraightTrailsGiveTheirEnds) {
    const std::vector<MPosition> none;
    EXPECT_TRUE(DRSimplifyTrail(none).empty());
    const std::vector<MPosition> one{{5, 6}};
    EXPECT_EQ(Pairs(DRSimplifyTrail(one)), Pairs(one));
    const std::vector<MPosition> two{{5, 6}, {700, -800}};
    EXPECT_EQ(Pairs(DRSimplifyTrail(two)), Pairs(two));

    struct Case {
        const char* name;
        std::vector<MPosition> trail;
    };
    const Case cases[] = {
        {"a straight trail of 500 points", Polyline({{1000, 2000}, {400000, 900000}}, 499)},
        // Equal longitudes: the slope is taken as very steep and the
        // deviations are measured east-west.
        {"along a meridian", Polyline({{-300000, 123456}, {300000, 123456}}, 200)},
        // Every point within 50 m of the first: no point may split the chord,
        // however far it lies off it.
        {"wandering on one spot", Polyline({{0, 0}, {40, 0}, {40, 40}, {-40, 40}, {-40, -40}, {10, 0}}, 20)},
        {"near the pole", Polyline({{1000000000, 5}, {1000500000, 800000}}, 300)},
    };
    for (const Case& c : cases) {
        const std::vector<MPosition> route = DRSimplifyTrail(c.trail);
        EXPECT_EQ(Pairs(route), Pairs({c.trail.front(), c.trail.back()})) << c.name;
    }
}

TEST(RouteFromTrail, AMeridianTrailSplitsAtItsBendEastWest) {
    const std::vector<MPosition> trail = Polyline({{0, 1000}, {200000, 21000}, {400000, 1000}}, 100);
    const std::vector<MPosition> route = DRSimplifyTrail(trail);
    EXPECT_EQ(Pairs(route), Pairs({{0, 1000}, {200000, 21000}, {400000, 1000}}));
}

TEST(RouteFromTrail, SmallerBendsAreTakenInALaterPass) {
    // Four big teeth with two small ones between each: the first pass keeps
    // the big corners, and what it left above 20 m makes a second.
    const std::vector<MPosition> trail = Teeth({20000, 3000, 3000, 20000, 3000, 3000, 20000}, 10000);
    std::vector<size_t> passes;
    const std::vector<MPosition> route = DRSimplifyTrail(Polyline(trail, 40), &passes);
    ASSERT_GE(passes.size(), 2u);
    EXPECT_LT(passes[0], route.size());
    EXPECT_EQ(route.size(), passes.back());
    EXPECT_EQ(Pairs(route), Pairs(trail)) << "every corner in the end";
    ExpectPointsOfTheTrail(route, Polyline(trail, 40));
}

TEST(RouteFromTrail, APassOfThirtyPositionsFallsBackToTheOneBefore) {
    // Big teeth, then many small ones: the second pass would need 30 or more.
    std::vector<int32_t> amplitudes{20000, 20000, 20000};
    amplitudes.insert(amplitudes.end(), 40, 3000);
    const std::vector<MPosition> trail = Polyline(Teeth(amplitudes, 10000), 20);
    std::vector<size_t> passes;
    const std::vector<MPosition> route = DRSimplifyTrail(trail, &passes);
    ASSERT_GE(passes.size(), 2u);
    EXPECT_EQ(passes.back(), kRouteFromTrailRoom);
    EXPECT_EQ(route.size(), passes[passes.size() - 2]);
    EXPECT_LT(route.size(), kRouteFromTrailRoom);
    ExpectPointsOfTheTrail(route, trail);

    // Already the first pass too many: the two ends.
    const std::vector<MPosition> saw = Polyline(Teeth(std::vector<int32_t>(40, 20000), 10000), 20);
    passes.clear();
    EXPECT_EQ(Pairs(DRSimplifyTrail(saw, &passes)), Pairs({saw.front(), saw.back()}));
    EXPECT_EQ(passes, std::vector<size_t>{kRouteFromTrailRoom});
}

TEST(RouteFromTrail, PositionsAnywhereInThirtyTwoBitsDoNotOverflow) {
    const std::vector<MPosition> trail{
        {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {0, 0}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}};
    std::vector<size_t> passes;
    const std::vector<MPosition> route = DRSimplifyTrail(trail, &passes);
    EXPECT_GE(route.size(), 2u);
    EXPECT_LE(route.size(), kRouteFromTrailRoom - 1);
}

class RouteFromStoredTrail : public DatabaseTest {
protected:
    // A trail of the given points, in sections of at most 9999.
    uint16_t StoreTrail(const std::vector<MPosition>& points) {
        uint16_t trail = 0;
        EXPECT_EQ(db_->CreateTrail(trail), DSDatabase::kOk);
        EXPECT_EQ(db_->SetMaxTrailSize(static_cast<int16_t>(trail), 10000), DSDatabase::kOk);
        for (size_t first = 0; first < points.size(); first += kMaxTrailSectionPoints) {
            const size_t n = std::min<size_t>(kMaxTrailSectionPoints, points.size() - first);
            DSTrailSection section;
            section.SetPointCount(static_cast<int16_t>(n));
            for (size_t i = 0; i < n; ++i) {
                section.PositionAt(static_cast<int16_t>(i)) = points[first + i];
            }
            EXPECT_EQ(db_->AddTrailSection(static_cast<int16_t>(trail), section), DSDatabase::kOk);
        }
        return trail;
    }
    std::vector<MPosition> Answer(uint16_t request, uint16_t trail) {
        DRRouteFromTrail(*db_, request, trail, MailboxAddress(reply_));
        CountedPtr<Message> message;
        EXPECT_EQ(MailboxTake(reply_, message), 0);
        const auto* answer = dynamic_cast<const DRRouteCreatedFromTrailMessage*>(message.Get());
        if (answer == nullptr) {
            ADD_FAILURE() << "no kind 18";
            return {};
        }
        EXPECT_EQ(answer->RequestID, request);
        CountedPtr<Message> more;
        EXPECT_NE(MailboxTake(reply_, more), 0) << "one answer only";
        return answer->Points.positions;
    }
    Mailbox reply_;
};

TEST_F(RouteFromStoredTrail, AnswersThePointsOfTheTrailOrNone) {
    EXPECT_TRUE(Answer(1, 7).empty()) << "no such trail";
    EXPECT_TRUE(Answer(2, 65535).empty());
    uint16_t empty = 0;
    ASSERT_EQ(db_->CreateTrail(empty), DSDatabase::kOk);
    EXPECT_TRUE(Answer(3, empty).empty());
    const uint16_t bent = StoreTrail(Polyline({{0, 1000}, {200000, 21000}, {400000, 1000}}, 100));
    EXPECT_EQ(Pairs(Answer(0xBEEF, bent)), Pairs({{0, 1000}, {200000, 21000}, {400000, 1000}}));
}

TEST_F(RouteFromStoredTrail, AFullTrailOfTenThousandPointsIsReadWhole) {
    // More points than one section holds.
    const std::vector<MPosition> line = Polyline({{0, 0}, {0, 9999 * 10}, {400000, 9999 * 10}}, 5000);
    ASSERT_EQ(line.size(), 10001u);
    const std::vector<MPosition> trail(line.begin() + 1, line.end());
    const uint16_t number = StoreTrail(trail);
    uint16_t stored = 0;
    ASSERT_EQ(db_->GetNumTrailPoints(static_cast<int16_t>(number), stored), DSDatabase::kOk);
    ASSERT_EQ(stored, 10000);
    EXPECT_EQ(Pairs(Answer(4, number)), Pairs({trail.front(), {0, 9999 * 10}, trail.back()}));
}

}  // namespace
}  // namespace qp::testing
