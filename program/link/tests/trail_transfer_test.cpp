/*
 * Writes trails to a fake unit and reads them back, checking how the points are cut into sections,
 * what is reported and how progress is worked out. A section holds at most 512 points, and in both
 * directions the link goes on from section to section until the points are through or the unit
 * fails to deliver. SetTrail reports through trails_sent with the number the unit gave the trail,
 * GetTrail through trails. The linked unit is host 2, and the selection must be back at local host
 * 0 after each transfer.
 */
#include <gtest/gtest.h>

#include "program/link/connection.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

// Each point differs from the others, so a section that is lost, repeated or out of order breaks
// the comparison. The flag is false on points 0, 7, 14 and so on.
std::vector<TrailPoint> Points(size_t n) {
    std::vector<TrailPoint> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back({static_cast<int32_t>(i) * 3, -static_cast<int32_t>(i), i % 7 != 0});
    }
    return out;
}

using TrailTransfer = LinkedFixture;

// The size set on the unit is the number of points but at least 2000. 1300 points go as 512 + 512
// + 276 with size 2000; 2500 go as four full sections and 452 with size 2500. An empty trail sends
// no section but is still created.
TEST_F(TrailTransfer, SectionsAndTrailSize) {
    const struct {
        size_t points;
        std::vector<int32_t> sections;
        int32_t size;
    } cases[] = {
        {1300, {512, 512, 276}, 2000},
        {2500, {512, 512, 512, 512, 452}, 2500},
        {2000, {512, 512, 512, 464}, 2000},
        {0, {}, 2000},
    };
    for (const auto& c : cases) {
        control.calls.clear();
        control.hosts[2].trails.clear();
        link.SetTrail(0, "T", true, Points(c.points));
        EXPECT_EQ(control.Args("DSAddTrailSection"), c.sections) << c.points;
        EXPECT_EQ(control.Args("DSSetMaxTrailSize"), std::vector<int32_t>{c.size}) << c.points;
        EXPECT_EQ(control.hosts[2].trails[0].second, Points(c.points));
        EXPECT_EQ(control.current, 0);
    }
}

TEST_F(TrailTransfer, ReadBackEqualInSections) {
    // One point more than two full sections, so the last request must ask for a single point.
    control.hosts[2].trails[4] = {"Coast", Points(1025)};
    link.GetTrail(4, false);
    EXPECT_EQ(control.Args("DSGetTrailSection"), (std::vector<int32_t>{512, 512, 1}));
    ASSERT_EQ(events.trails.size(), 1U);
    EXPECT_EQ(events.trails[0].trail, 4);
    EXPECT_EQ(events.trails[0].name, "Coast");
    EXPECT_TRUE(events.trails[0].has_points);
    EXPECT_EQ(events.trails[0].points, Points(1025));
    EXPECT_EQ(control.current, 0);
}

TEST_F(TrailTransfer, GettingAllReadsByPosition) {
    control.hosts[2].trails[3] = {"A", Points(2)};
    control.hosts[2].trails[7] = {"B", Points(3)};
    // Position 1 is the second trail held, and the event carries its real number, 7.
    link.GetTrail(1, true);
    ASSERT_EQ(events.trails.size(), 1U);
    EXPECT_EQ(events.trails[0].trail, 7);
    EXPECT_EQ(events.trails[0].points.size(), 3U);
}

TEST_F(TrailTransfer, AMissingTrailHasNoPointLists) {
    link.GetTrail(9, false);
    ASSERT_EQ(events.trails.size(), 1U);
    EXPECT_FALSE(events.trails[0].has_points);
    EXPECT_EQ(events.trails[0].name, "");
    EXPECT_EQ(control.Count("DSGetTrailSection"), 0);
}

TEST_F(TrailTransfer, AnEmptySectionEndsTheRead) {
    // The unit says it holds 1000 points but gives none: the read ends.
    control.hosts[2].trails[1] = {"X", {}};
    // An empty section does not move the read forward, so going on would repeat the same request
    // without end.
    control.hosts[2].trail_point_count = 1000;
    link.GetTrail(1, false);
    ASSERT_EQ(events.trails.size(), 1U);
    EXPECT_TRUE(events.trails[0].points.empty());
    EXPECT_EQ(control.Count("DSGetTrailSection"), 1);
}

TEST_F(TrailTransfer, ShortSectionsStillAdvance) {
    control.hosts[2].trails[1] = {"X", Points(700)};
    // The read advances by the points received, not by those asked for: 512 asked and 300 given
    // leave 400, then 300 more leave 100.
    control.hosts[2].section_limit = 300;
    link.GetTrail(1, false);
    EXPECT_EQ(control.Args("DSGetTrailSection"), (std::vector<int32_t>{512, 400, 100}));
    EXPECT_EQ(events.trails[0].points, Points(700));
}

TEST_F(TrailTransfer, RefusedWritesAreReported) {
    for (const char* call : {"DSCreateTrail", "DSSetMaxTrailSize", "DSSetTrailName", "DSAddTrailSection",
                             "DSSaveTrail"}) {
        control.hosts[2] = FakeHost{};
        control.hosts[2].failing_call = call;
        events.trails_sent.clear();
        // 600 points take two sections, 512 and 88.
        link.SetTrail(6, "T", true, Points(600));
        ASSERT_EQ(events.trails_sent.size(), 1U) << call;
        EXPECT_FALSE(events.trails_sent[0].second) << call;
        // Refused at its creation, the trail keeps the caller's number.
        EXPECT_EQ(events.trails_sent[0].first, std::string(call) == "DSCreateTrail" ? 6 : 0) << call;
        EXPECT_EQ(control.current, 0);
    }
    control.hosts[2] = FakeHost{};
    // Numbers 0 to 5 are all taken, so the number freed by deleting trail 5 is the only low one,
    // and the new trail gets it back.
    for (int16_t t = 0; t <= 5; ++t) {
        control.hosts[2].trails[t] = {"Old", Points(4)};
    }
    events.trails_sent.clear();
    link.SetTrail(5, "T", false, Points(3));
    EXPECT_EQ(events.trails_sent, (std::vector<std::pair<int16_t, bool>>{{5, true}}));
}

TEST_F(TrailTransfer, WithoutSettingAllTheUnitsTrailIsReplaced) {
    for (int16_t t = 0; t <= 3; ++t) {
        control.hosts[2].trails[t] = {"Old", Points(700)};
    }
    link.SetTrail(2, "New", false, Points(10));
    // Unlike a route, a trail is replaced by deleting it and creating a new one, which is why its
    // number can change.
    EXPECT_EQ(control.Args("DSDeleteTrail"), std::vector<int32_t>{2});
    EXPECT_EQ(events.trails_sent, (std::vector<std::pair<int16_t, bool>>{{2, true}}));
    EXPECT_EQ(control.hosts[2].trails[2].first, "New");
    EXPECT_EQ(control.hosts[2].trails[2].second, Points(10)) << "none of the old points remain";
    EXPECT_EQ(control.hosts[2].trails[3].second, Points(700)) << "other trails stay";
    // A lower free number takes the trail; that number is reported.
    control.hosts[2].trails.erase(0);
    events.trails_sent.clear();
    link.SetTrail(3, "Moved", false, Points(5));
    EXPECT_EQ(events.trails_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}}));
    EXPECT_EQ(control.hosts[2].trails.count(3), 0U);
    EXPECT_EQ(control.hosts[2].trails[0].second, Points(5));
}

// Each trail in the range has an equal share of the bar: with 3 to 4 that is 50 percent each, so
// half of trail 3 gives 25. A trail without points counts as done, which also avoids dividing by
// zero.
TEST_F(TrailTransfer, ProgressOverTheRange) {
    link.SetTrailRange(3, 4);
    EXPECT_FLOAT_EQ(link.TrailProgress(3, 512, 1024), 25.0F);
    EXPECT_FLOAT_EQ(link.TrailProgress(4, 1024, 1024), 100.0F);
    EXPECT_FLOAT_EQ(link.TrailProgress(4, 0, 0), 100.0F);
    link.SetTrailRange(0, 0);
    link.SetTrail(0, "T", false, Points(1024));
    // 1024 points make two sections, and progress is shown after each.
    EXPECT_EQ(view.progress, (std::vector<float>{50.0F, 100.0F}));
}

TEST_F(TrailTransfer, NothingMovesWithoutALink) {
    link.Disconnect();
    // Whatever the disconnect itself called or raised must not count against the transfers below.
    control.calls.clear();
    events.order.clear();
    link.SetTrail(0, "T", true, Points(3));
    link.GetTrail(0, true);
    link.DeleteAllTrails();
    EXPECT_TRUE(control.calls.empty());
    EXPECT_TRUE(events.order.empty());
}

}  // namespace
}  // namespace ktv::linktest
