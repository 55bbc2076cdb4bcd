// House numbers along street lines: the segment records decoded kind by kind,
// and numbers placed on lines of one and of several segments.
#include "control/search/polyline_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qp::testing {
namespace {

SegmentRecord Sides(uint8_t kind, int32_t left_step, int32_t left_span, int32_t right_step, int32_t right_span,
                    uint8_t edges = 1) {
    SegmentRecord r;
    r.kind = kind;
    r.span = edges;
    r.second[0] = left_step;
    r.second[1] = left_span;
    r.second[2] = right_step;
    r.second[3] = right_span;
    return r;
}

SegmentRecord Alternating(uint8_t kind, int32_t step, int32_t span, uint8_t edges = 1) {
    SegmentRecord r;
    r.kind = kind;
    r.span = edges;
    r.first[0] = step;
    r.first[1] = span;
    return r;
}

struct DecodeCase {
    const char* what;
    SegmentRecord record;
    SegmentNumbers expected;  // open flags for an odd number
};

TEST(DecodePolylineSegment, EachKindOnAFreshLine) {
    const DecodeCase cases[] = {
        {"sides", Sides(1, 1, 10, 2, 10), {1, 11, 2, 12, true, false}},
        {"left any parity", Sides(2, 2, 10, 2, 10), {2, 12, 2, 12, true, false}},
        {"right any parity", Sides(3, 2, 10, 2, 10), {2, 12, 2, 12, false, true}},
        {"both any parity", Sides(8, 2, 10, 2, 10), {2, 12, 2, 12, true, true}},
        {"left span ends left", Alternating(4, 100, 20), {100, 120, 101, 119, false, true}},
        {"left span ends left, down", Alternating(4, 100, -20), {100, 80, 99, 81, false, true}},
        {"left span ends right", Alternating(5, 100, 20), {100, 119, 101, 120, false, true}},
        {"right span ends right", Alternating(6, 100, 20), {101, 119, 100, 120, true, false}},
        {"right span ends left", Alternating(7, 100, 20), {101, 120, 100, 119, true, false}},
        {"no numbers", Sides(0, 1, 10, 2, 10), {0, 0, 0, 0, false, false}},
        {"unknown kind", Sides(9, 1, 10, 2, 10), {0, 0, 0, 0, false, false}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SegmentNumbers n;
        DecodePolylineSegment(c.record, 7, n);
        EXPECT_EQ(n.left_from, c.expected.left_from);
        EXPECT_EQ(n.left_to, c.expected.left_to);
        EXPECT_EQ(n.right_from, c.expected.right_from);
        EXPECT_EQ(n.right_to, c.expected.right_to);
        EXPECT_EQ(n.left_open, c.expected.left_open);
        EXPECT_EQ(n.right_open, c.expected.right_open);
    }
}

TEST(DecodePolylineSegment, ParityOpensOneSide) {
    SegmentNumbers n;
    DecodePolylineSegment(Sides(1, 1, 10, 2, 10), 7, n);
    EXPECT_TRUE(n.left_open);
    EXPECT_FALSE(n.right_open);
    SegmentNumbers m;
    DecodePolylineSegment(Sides(1, 1, 10, 2, 10), 8, m);
    EXPECT_FALSE(m.left_open);
    EXPECT_TRUE(m.right_open);
    // The mixed kinds take either parity on their mixed side.
    for (uint8_t low : {7, 8}) {
        SegmentNumbers two;
        DecodePolylineSegment(Sides(2, 1, 10, 2, 10), low, two);
        EXPECT_TRUE(two.left_open);
        EXPECT_EQ(two.right_open, low == 8);
        SegmentNumbers three;
        DecodePolylineSegment(Sides(3, 1, 10, 2, 10), low, three);
        EXPECT_TRUE(three.right_open);
        EXPECT_EQ(three.left_open, low == 7);
    }
}

TEST(DecodePolylineSegment, ContinuesFromThePreviousEnds) {
    SegmentNumbers n;
    DecodePolylineSegment(Sides(1, 1, 10, 2, 10), 1, n);
    DecodePolylineSegment(Sides(1, 2, 10, 2, 10), 1, n);
    EXPECT_EQ(n.left_from, 13);
    EXPECT_EQ(n.left_to, 23);
    EXPECT_EQ(n.right_from, 14);
    EXPECT_EQ(n.right_to, 24);
    // The alternating kinds continue from their own side's end.
    DecodePolylineSegment(Alternating(6, 2, 10), 1, n);
    EXPECT_EQ(n.right_from, 26);
    EXPECT_EQ(n.right_to, 36);
}

// A line of vertices (first absolute, then deltas) with a record per vertex.
struct TestLine {
    LineFeature line;
    TestLine(const std::vector<MPosition>& vertices, const std::vector<std::pair<uint32_t, SegmentRecord>>& records,
             uint16_t scale = 1) {
        const auto n = static_cast<uint32_t>(vertices.size());
        line.parts.vertex_count = n;
        line.parts.scale = scale;
        line.parts.positions = CountedArrayNew<MPosition>(n);
        line.parts.segments = CountedArrayNew<SegmentRecord>(n);
        for (uint32_t i = 0; i < n; ++i) {
            line.parts.positions[static_cast<int32_t>(i)] = vertices[i];
        }
        for (const auto& [at, record] : records) {
            line.parts.segments[static_cast<int32_t>(at)] = record;
        }
    }
};

// 20 m off a line running east at the equator: north on the left.
constexpr int32_t kOff = 20;

struct LocateCase {
    const char* what;
    uint32_t number;
    bool found;
    uint8_t side;
    MPosition position;
};

TEST(LocateNumberOnLine, OneSegmentRunningEast) {
    // From (0, 0) 1000 units east; left 1 to 11, right 2 to 12.
    TestLine t({{0, 0}, {0, 1000}}, {{0, Sides(1, 1, 10, 2, 10)}});
    const LocateCase cases[] = {
        {"first left number at the start", 1, true, kLeftSide, {kOff, 0}},
        {"last left number at the end", 11, true, kLeftSide, {kOff, 1000}},
        {"left, north of the line", 5, true, kLeftSide, {kOff, 400}},
        {"an even number on the right", 6, true, kRightSide, {-kOff, 400}},
        {"right, south of the line", 8, true, kRightSide, {-kOff, 600}},
        {"above every range", 13, false, kRightSide, {0, 0}},
        {"below every range", 0, false, kRightSide, {0, 0}},
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t side = 9;
        MPosition p{1, 1};
        EXPECT_EQ(LocateNumberOnLine(t.line, c.number, side, p), c.found);
        EXPECT_EQ(side, c.side);
        EXPECT_EQ(p.MLat, c.position.MLat);
        EXPECT_EQ(p.MLon, c.position.MLon);
    }
}

TEST(LocateNumberOnLine, LeftIsTriedFirst) {
    // Both sides hold every number from 1 to 11.
    TestLine t({{0, 0}, {0, 1000}}, {{0, Sides(8, 1, 10, 1, 10)}});
    uint8_t side = 9;
    MPosition p;
    ASSERT_TRUE(LocateNumberOnLine(t.line, 4, side, p));
    EXPECT_EQ(side, kLeftSide);
}

TEST(LocateNumberOnLine, SecondSegmentAndScale) {
    // Two segments of two edges each, scale 2: east 100, east 100, north 100,
    // north 100 (in stored units). The second runs north, so its left is west.
    TestLine t({{0, 0}, {0, 100}, {0, 100}, {100, 0}, {100, 0}},
               {{0, Sides(1, 1, 10, 2, 10, 2)}, {2, Sides(1, 2, 10, 2, 10, 2)}}, 2);
    uint8_t side = 9;
    MPosition p;
    ASSERT_TRUE(LocateNumberOnLine(t.line, 17, side, p));  // left 13 to 23
    EXPECT_EQ(side, kLeftSide);
    // 0.4 of the 400 units north of (0, 400), then 20 west.
    EXPECT_EQ(p.MLat, 160);
    EXPECT_EQ(p.MLon, 400 - kOff);
    ASSERT_TRUE(LocateNumberOnLine(t.line, 4, side, p));  // first segment, right 2 to 12
    EXPECT_EQ(side, kRightSide);
    EXPECT_EQ(p.MLat, -kOff);
    EXPECT_EQ(p.MLon, 80);
}

TEST(LocateNumberOnLine, NoNumbersToFind) {
    TestLine one_vertex({{5, 5}}, {{0, Sides(1, 1, 10, 2, 10)}});
    TestLine no_edges({{0, 0}, {0, 1000}}, {{0, Sides(1, 1, 10, 2, 10, 0)}});
    // Equal end numbers leave no fraction, and a segment without length (here
    // scale 0) none either: neither places a number.
    TestLine equal_ends({{0, 0}, {0, 1000}}, {{0, Sides(1, 5, 0, 6, 0)}});
    TestLine only_breaks({{0, 0}, {0, 1000}}, {{0, Sides(1, 5, 10, 6, 10)}}, 0);
    TestLine breaks({{0, 0}, {0, 0}, {0, 0}}, {{0, Sides(1, 5, 10, 6, 10, 2)}});
    // A segment that runs past the end of the vertices is never tested.
    TestLine too_long({{0, 0}, {0, 1000}}, {{0, Sides(1, 1, 10, 2, 10, 3)}});
    for (const auto* t : {&one_vertex, &no_edges, &equal_ends, &only_breaks, &breaks, &too_long}) {
        uint8_t side = 9;
        MPosition p{1, 1};
        EXPECT_FALSE(LocateNumberOnLine(t->line, 5, side, p));
        EXPECT_EQ(p.MLat, 0);
        EXPECT_EQ(p.MLon, 0);
    }
}

TEST(LocateNumberOnLine, AJumpInsideASegmentStartsItAgain) {
    // East 500, a break, a jump 1000 north, east 500: the segment of three
    // edges keeps the length before the jump but is walked from after it.
    TestLine t({{0, 0}, {0, 500}, {0, 0}, {1000, 0}, {0, 500}}, {{0, Sides(1, 0, 10, 1, 10, 4)}});
    uint8_t side = 9;
    MPosition p;
    ASSERT_TRUE(LocateNumberOnLine(t.line, 2, side, p));
    EXPECT_EQ(side, kLeftSide);
    // f = 0.2 of 1000: 200 along the only edge walked, which starts at the jump.
    EXPECT_EQ(p.MLat, 1000 + kOff);
    EXPECT_EQ(p.MLon, 500 + 200);
}

TEST(LocateNumberOnLine, OffsetGrowsWithLatitude) {
    // At about 60 degrees north a ground metre is about two Mercator units.
    const int32_t lat60 = 8371527;
    TestLine t({{lat60, 0}, {0, 1000}}, {{0, Sides(1, 1, 10, 2, 10)}});
    uint8_t side = 9;
    MPosition p;
    ASSERT_TRUE(LocateNumberOnLine(t.line, 1, side, p));
    EXPECT_NEAR(p.MLat - lat60, 40, 1);
}

}  // namespace
}  // namespace qp::testing
