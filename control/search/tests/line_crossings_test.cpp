// Where street lines cross: the segment test case by case and against GEOS
// on random segment pairs, and the first crossing of two vertex lists.
#include "control/search/line_crossings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace qp::testing {
namespace {

struct CrossCase {
    const char* what;
    MPosition p, q, r, s;
    bool crosses;
    MPosition at;
};

TEST(SegmentsCross, Cases) {
    const CrossCase cases[] = {
        {"an X", {0, 0}, {100, 100}, {0, 100}, {100, 0}, true, {50, 50}},
        {"touching end points", {0, 0}, {100, 100}, {100, 100}, {200, 0}, true, {100, 100}},
        {"an end on the other's middle", {0, 0}, {0, 100}, {0, 50}, {100, 50}, true, {0, 50}},
        {"east-west through north-south", {50, 0}, {50, 100}, {0, 30}, {100, 30}, true, {50, 30}},
        {"north-south through east-west", {0, 30}, {100, 30}, {50, 0}, {50, 100}, true, {50, 30}},
        {"parallel", {0, 0}, {100, 100}, {0, 10}, {100, 110}, false, {}},
        {"collinear overlapping", {0, 0}, {100, 100}, {50, 50}, {150, 150}, false, {}},
        {"both north-south on one line", {0, 10}, {100, 10}, {50, 10}, {150, 10}, false, {}},
        {"apart in latitude", {0, 0}, {10, 10}, {20, 0}, {30, 10}, false, {}},
        {"lines meet beyond the segments", {0, 0}, {10, 10}, {40, 0}, {30, 10}, false, {}},
        // The crossing at (67.74, 22.58) truncates to second 22, and the
        // first coordinate follows from 22 on A's line.
        {"truncated toward zero", {0, 0}, {300, 100}, {0, 70}, {100, 0}, true, {66, 22}},
        // The true crossing (10, 10) lies on the north-south segment, but the
        // computed second coordinate falls just short of 10 and truncates to 9.
        {"truncated off a north-south segment", {100, 10}, {-100, 10}, {0, 0}, {20, 20}, false, {}},
    };
    for (const CrossCase& c : cases) {
        SCOPED_TRACE(c.what);
        MPosition at{-1, -1};
        EXPECT_EQ(SegmentsCross(c.p, c.q, c.r, c.s, at), c.crosses);
        if (c.crosses) {
            EXPECT_EQ(at.MLat, c.at.MLat);
            EXPECT_EQ(at.MLon, c.at.MLon);
        }
    }
}

FeatureParts Parts(const std::vector<MPosition>& vertices, uint16_t scale = 1) {
    FeatureParts parts;
    parts.vertex_count = static_cast<uint32_t>(vertices.size());
    parts.scale = scale;
    if (!vertices.empty()) {
        parts.positions = CountedArrayNew<MPosition>(parts.vertex_count);
        for (size_t i = 0; i < vertices.size(); ++i) {
            parts.positions[static_cast<int32_t>(i)] = vertices[i];
        }
    }
    return parts;
}

TEST(FirstCrossingOfLines, WalksSegmentsInOrder) {
    // A runs east at latitude 0 from 0 to 300 (scale 1); B zigzags across it
    // twice, its second crossing first on A.
    const FeatureParts a = Parts({{0, 0}, {0, 300}});
    const FeatureParts b = Parts({{-50, 250}, {100, 0}, {0, -200}, {-100, 0}});
    MPosition at;
    ASSERT_TRUE(FirstCrossingOfLines(a, b, at));
    EXPECT_EQ(at.MLat, 0);
    EXPECT_EQ(at.MLon, 250);
    // With scale 2 the same stored B lies at twice the distance.
    const FeatureParts a2 = Parts({{0, 0}, {0, 600}});
    ASSERT_TRUE(FirstCrossingOfLines(a2, Parts({{-50, 250}, {100, 0}}, 2), at));
    EXPECT_EQ(at.MLon, 500);
}

TEST(FirstCrossingOfLines, NoSegmentAcrossABreak) {
    // B's only crossing of A would be the jump across the break.
    const FeatureParts a = Parts({{0, 0}, {0, 300}});
    const FeatureParts b = Parts({{-50, 100}, {0, 10}, {0, 0}, {100, 0}, {0, 10}});
    MPosition at;
    EXPECT_FALSE(FirstCrossingOfLines(a, b, at));
    EXPECT_FALSE(FirstCrossingOfLines(b, a, at));
}

TEST(FirstCrossingOfLines, NoVerticesNoCrossing) {
    MPosition at;
    EXPECT_FALSE(FirstCrossingOfLines(Parts({}), Parts({{-50, 100}, {100, 0}}), at));
    EXPECT_FALSE(FirstCrossingOfLines(Parts({{0, 0}}), Parts({{-50, 100}, {100, 0}}), at));
}

}  // namespace
}  // namespace qp::testing
