// The segment crossing test against GEOS on random segment pairs: a crossing
// is found exactly where GEOS finds the segments intersect, apart from pairs
// within the truncation's reach of an end, and at GEOS's point within it.
#include "control/search/line_crossings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#ifndef QP_WITHOUT_GEOS
#include <geos_c.h>
#endif

namespace qp::testing {
namespace {

#ifndef QP_WITHOUT_GEOS
class Geos {
public:
    Geos() : context_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(context_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    // x is the second coordinate (MLon), y the first (MLat).
    GEOSGeometry* Segment(const MPosition& a, const MPosition& b) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(context_, 2, 2);
        GEOSCoordSeq_setXY_r(context_, seq, 0, a.MLon, a.MLat);
        GEOSCoordSeq_setXY_r(context_, seq, 1, b.MLon, b.MLat);
        return GEOSGeom_createLineString_r(context_, seq);
    }
    GEOSContextHandle_t context() const { return context_; }

private:
    GEOSContextHandle_t context_;
};
#endif

TEST(SegmentsCrossGeos, AgreesOnRandomPairs) {
#ifdef QP_WITHOUT_GEOS
    GTEST_SKIP() << "GEOS (libgeos-dev) is not installed: the crossings are not checked against it";
#else
    Geos geos;
    GEOSContextHandle_t g = geos.context();
    std::mt19937 random(38);
    std::uniform_int_distribution<int32_t> coordinate(-10000, 10000);
    int32_t must_cross = 0;
    int32_t must_not = 0;
    for (int32_t i = 0; i < 4000; ++i) {
        const MPosition p{coordinate(random), coordinate(random)};
        const MPosition q{coordinate(random), coordinate(random)};
        const MPosition r{coordinate(random), coordinate(random)};
        const MPosition s{coordinate(random), coordinate(random)};
        const double a_first = static_cast<double>(q.MLat) - p.MLat;
        const double a_second = static_cast<double>(q.MLon) - p.MLon;
        const double b_first = static_cast<double>(s.MLat) - r.MLat;
        const double b_second = static_cast<double>(s.MLon) - r.MLon;
        // Non-degenerate: both have length, neither runs north-south, not
        // parallel.
        if (a_second == 0 || b_second == 0 || a_first * b_second - a_second * b_first == 0) {
            continue;
        }
        // The truncated second coordinate may be one off; the first follows
        // from it along A, so it may be off by A's slope more.
        const double slope = std::fabs(a_first / a_second);
        const double reach_first = 2.0 + slope;
        const double reach_second = 2.0;

        GEOSGeometry* a = geos.Segment(p, q);
        GEOSGeometry* b = geos.Segment(r, s);
        const bool intersects = GEOSIntersects_r(g, a, b) == 1;
        double distance = 0.0;
        ASSERT_EQ(GEOSDistance_r(g, a, b, &distance), 1);
        double x = 0.0;
        double y = 0.0;
        if (intersects) {
            GEOSGeometry* point = GEOSIntersection_r(g, a, b);
            ASSERT_EQ(GEOSGeomTypeId_r(g, point), GEOS_POINT);
            ASSERT_EQ(GEOSGeomGetX_r(g, point, &x), 1);
            ASSERT_EQ(GEOSGeomGetY_r(g, point, &y), 1);
            GEOSGeom_destroy_r(g, point);
        }
        GEOSGeom_destroy_r(g, a);
        GEOSGeom_destroy_r(g, b);

        MPosition at;
        const bool ours = SegmentsCross(p, q, r, s, at);
        SCOPED_TRACE(::testing::Message() << "pair " << i << ": (" << p.MLat << "," << p.MLon << ")-(" << q.MLat
                                          << "," << q.MLon << ") and (" << r.MLat << "," << r.MLon << ")-("
                                          << s.MLat << "," << s.MLon << ")");
        if (intersects) {
            ++must_cross;
        } else {
            ++must_not;
        }
        if (ours) {
            ASSERT_TRUE(intersects || distance <= reach_first);
            if (intersects) {
                EXPECT_LE(std::fabs(at.MLon - x), 1.0);
                EXPECT_LE(std::fabs(at.MLat - y), reach_first);
            }
            continue;
        }
        // Where GEOS's point lies clear of every segment's ends by more
        // than the truncation can move it, we must find it.
        auto clear = [](double v, int32_t e1, int32_t e2, double reach) {
            return v - std::min(e1, e2) > reach && std::max(e1, e2) - v > reach;
        };
        if (intersects && clear(y, p.MLat, q.MLat, reach_first) && clear(y, r.MLat, s.MLat, reach_first) &&
            clear(x, p.MLon, q.MLon, reach_second) && clear(x, r.MLon, s.MLon, reach_second)) {
            ADD_FAILURE() << "GEOS finds a crossing at (" << y << ", " << x << ") that we miss";
        }
    }
    // Both kinds of pair were met in numbers.
    RecordProperty("crossing_pairs", must_cross);
    EXPECT_GT(must_cross, 100);
    EXPECT_GT(must_not, 1000);
#endif
}

}  // namespace
}  // namespace qp::testing
