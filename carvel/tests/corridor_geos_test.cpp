// Corridor corners and joints checked against GEOS: the corners against its
// offset curves, the joints against its intersections of the corridor edges
// and against its mitred offset curves of whole polylines.
#include <geos_c.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "carvel/cut_polyline.h"
#include "carvel/tests/border_helpers.h"
#include "carvel/tests/cut_probe.h"

namespace carvel {
namespace {

struct XY {
    double x;
    double y;
};

class Geos {
public:
    Geos() : context_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(context_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    // The points of the offset curve of the line through `points`: left of it
    // for a positive distance, right for a negative one; corners mitred.
    std::vector<XY> OffsetCurve(const std::vector<XY>& points, double distance) {
        GEOSGeometry* line = Line(points);
        GEOSGeometry* curve = GEOSOffsetCurve_r(context_, line, distance, 8, GEOSBUF_JOIN_MITRE, 10.0);
        std::vector<XY> result = Coordinates(curve);
        GEOSGeom_destroy_r(context_, curve);
        GEOSGeom_destroy_r(context_, line);
        return result;
    }

    // Where the segments a0-a1 and b0-b1 cross; empty when they do not.
    std::vector<XY> Intersection(XY a0, XY a1, XY b0, XY b1) {
        GEOSGeometry* a = Line({a0, a1});
        GEOSGeometry* b = Line({b0, b1});
        GEOSGeometry* crossing = GEOSIntersection_r(context_, a, b);
        std::vector<XY> result = Coordinates(crossing);
        GEOSGeom_destroy_r(context_, crossing);
        GEOSGeom_destroy_r(context_, b);
        GEOSGeom_destroy_r(context_, a);
        return result;
    }

private:
    GEOSGeometry* Line(const std::vector<XY>& points) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context_, static_cast<unsigned>(points.size()), 2);
        for (size_t i = 0; i < points.size(); ++i) {
            GEOSCoordSeq_setXY_r(context_, sequence, static_cast<unsigned>(i), points[i].x, points[i].y);
        }
        return GEOSGeom_createLineString_r(context_, sequence);
    }

    std::vector<XY> Coordinates(const GEOSGeometry* geometry) {
        std::vector<XY> result;
        if (geometry == nullptr || GEOSisEmpty_r(context_, geometry) != 0) {
            return result;
        }
        const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(context_, geometry);
        if (sequence == nullptr) {
            return result;
        }
        unsigned size = 0;
        GEOSCoordSeq_getSize_r(context_, sequence, &size);
        for (unsigned i = 0; i < size; ++i) {
            XY point{};
            GEOSCoordSeq_getXY_r(context_, sequence, i, &point.x, &point.y);
            result.push_back(point);
        }
        return result;
    }

    GEOSContextHandle_t context_;
};

XY ToXY(CutPoint point) {
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

double Distance(XY a, XY b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The line a0-a1 made longer by `by` at both ends.
std::pair<XY, XY> Extended(XY a0, XY a1, double by) {
    const double length = Distance(a0, a1);
    const double ux = (a1.x - a0.x) / length;
    const double uy = (a1.y - a0.y) / length;
    return {{a0.x - ux * by, a0.y - uy * by}, {a1.x + ux * by, a1.y + uy * by}};
}

class RandomBorders {
public:
    explicit RandomBorders(uint32_t seed) : random_(seed) {}

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    int32_t Coordinate() { return static_cast<int32_t>(Uniform(-10000000, 10000000)); }
    // Any direction, an axis now and then, where rounding is easiest to get wrong.
    double Bearing() { return Uniform(0, 1) < 0.3 ? 90.0 * static_cast<int>(Uniform(0, 4)) : Uniform(0, 360); }
    CutPoint Step(CutPoint from, double length, double bearing) {
        const double radians = bearing * std::numbers::pi / 180;
        return {static_cast<int32_t>(std::lround(from.x + length * std::sin(radians))),
                static_cast<int32_t>(std::lround(from.y + length * std::cos(radians)))};
    }

private:
    std::mt19937 random_;
};

TEST(CorridorAgainstGeos, CornersAreTheOffsetCurvesOfTheSegment) {
    Geos geos;
    RandomBorders random(47);
    for (int round = 0; round < 400; ++round) {
        CutAttributes attributes;
        const int32_t h = static_cast<int32_t>(random.Uniform(100, 50000));
        attributes.rows[kOpenRow].corridor_half_width = h;
        const CutPoint start{random.Coordinate(), random.Coordinate()};
        const CutPoint end = random.Step(start, random.Uniform(1, 500000), random.Bearing());
        CCutLine line(&attributes);
        if (line.SetEnds(start.x, start.y, end.x, end.y, 0) == 0) {
            continue;
        }
        const std::vector<XY> left = geos.OffsetCurve({ToXY(start), ToXY(end)}, h);
        const std::vector<XY> right = geos.OffsetCurve({ToXY(start), ToXY(end)}, -h);
        ASSERT_EQ(left.size(), 2u);
        ASSERT_EQ(right.size(), 2u);
        const CutPoint* c = CutLineProbe::Corridor(line);
        // Each coordinate is truncated toward zero: less than a unit off.
        EXPECT_LT(std::fabs(c[0].x - left[0].x), 1.0001) << round;
        EXPECT_LT(std::fabs(c[0].y - left[0].y), 1.0001) << round;
        EXPECT_LT(std::fabs(c[1].x - left[1].x), 1.0001) << round;
        EXPECT_LT(std::fabs(c[1].y - left[1].y), 1.0001) << round;
        // The right curve's direction differs between GEOS versions.
        const bool same_way = Distance(ToXY(c[3]), right[0]) < Distance(ToXY(c[3]), right[1]);
        const XY right_start = same_way ? right[0] : right[1];
        const XY right_end = same_way ? right[1] : right[0];
        EXPECT_LT(std::fabs(c[3].x - right_start.x), 1.0001) << round;
        EXPECT_LT(std::fabs(c[3].y - right_start.y), 1.0001) << round;
        EXPECT_LT(std::fabs(c[2].x - right_end.x), 1.0001) << round;
        EXPECT_LT(std::fabs(c[2].y - right_end.y), 1.0001) << round;
        EXPECT_EQ(c[4], c[0]);
    }
}

TEST(CorridorAgainstGeos, JointsAreWhereTheCorridorEdgesMeet) {
    Geos geos;
    RandomBorders random(1047);
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        CutAttributes attributes;
        const double h = random.Uniform(100, 50000);
        attributes.rows[kOpenRow].corridor_half_width = static_cast<int32_t>(h);
        const double turn_size = random.Uniform(0, 1) < 0.2 ? 90 : random.Uniform(15, 115);
        const double turn = random.Uniform(0, 1) < 0.5 ? turn_size : -turn_size;
        const double first_bearing = random.Bearing();
        const CutPoint p0{random.Coordinate(), random.Coordinate()};
        const CutPoint p1 = random.Step(p0, random.Uniform(5 * h, 50 * h), first_bearing);
        const CutPoint p2 = random.Step(p1, random.Uniform(5 * h, 50 * h), first_bearing + turn);

        CCutPolyline polyline(&attributes);
        for (const CutPoint& point : {p0, p1, p2}) {
            polyline.AddPoint(point.x, point.y);
        }
        polyline.Renumber();
        ASSERT_EQ(polyline.GetSize(), 2);
        CCutLine& first = polyline.GetAt(0);
        CCutLine& second = polyline.GetAt(1);
        first.JoinCorridorEdges(polyline);
        second.JoinCorridorEdges(polyline);

        // Both segments agree on the joint, and the far corners stay.
        EXPECT_EQ(first.joined()[1], second.joined()[0]) << round;
        EXPECT_EQ(first.joined()[2], second.joined()[3]) << round;
        EXPECT_EQ(first.joined()[0], CutLineProbe::Corridor(first)[0]) << round;
        EXPECT_EQ(second.joined()[2], CutLineProbe::Corridor(second)[2]) << round;

        // The joint is where GEOS finds the two edges (made long enough) cross;
        // our result is truncated toward zero.
        const auto expect_crossing = [&](CutPoint a0, CutPoint a1, CutPoint b0, CutPoint b1, CutPoint joint) {
            const auto [ea0, ea1] = Extended(ToXY(a0), ToXY(a1), 10 * h);
            const auto [eb0, eb1] = Extended(ToXY(b0), ToXY(b1), 10 * h);
            const std::vector<XY> crossing = geos.Intersection(ea0, ea1, eb0, eb1);
            ASSERT_EQ(crossing.size(), 1u) << round;
            EXPECT_LT(std::fabs(joint.x - crossing[0].x), 1.01) << round;
            EXPECT_LT(std::fabs(joint.y - crossing[0].y), 1.01) << round;
        };
        const CutPoint* c = CutLineProbe::Corridor(first);
        const CutPoint* d = CutLineProbe::Corridor(second);
        expect_crossing(c[0], c[1], d[0], d[1], first.joined()[1]);
        expect_crossing(c[3], c[2], d[3], d[2], first.joined()[2]);

        // And, up to the truncation of the corners, it is the vertex of the
        // mitred offset curve of the whole line, on either side.
        const double tolerance = 3.0 / std::sin(turn_size * std::numbers::pi / 180) + 1;
        const std::vector<XY> path{ToXY(p0), ToXY(p1), ToXY(p2)};
        const std::vector<XY> left = geos.OffsetCurve(path, h);
        const std::vector<XY> right = geos.OffsetCurve(path, -h);
        ASSERT_EQ(left.size(), 3u) << round;
        ASSERT_EQ(right.size(), 3u) << round;
        EXPECT_LT(Distance(ToXY(first.joined()[1]), left[1]), tolerance) << round;
        EXPECT_LT(Distance(ToXY(first.joined()[2]), right[1]), tolerance) << round;
        ++checked;
    }
    EXPECT_EQ(checked, 400);
}

}  // namespace
}  // namespace carvel
