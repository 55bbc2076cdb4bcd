// Mercator conversions and great-circle legs against PROJ doing the same on the
// same points: its spherical Mercator (proj_trans) and its geodesic inverse on
// a sphere of the same radius. Ours run with the kernel lock enabled, as in the
// firmware. "Repeated" cycles through 1024 points, as map drawing revisits its
// vertices; "fresh" cycles through 65536, far more than the memo cache holds.
#include <benchmark/benchmark.h>
#include <geodesic.h>
#include <proj.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_main.h"
#include "control/mapdb/positions/great_circle.h"
#include "control/mapdb/positions/mercator_position.h"
#include "testsupport/runtime_state_scope.h"

namespace {

using namespace qp;

// Both counts go to the benchmarks as Arg and become the modulus of the point index. Neither may
// exceed kFresh, the length of the point list, or the index would run past its end.
constexpr size_t kRepeated = 1024;
constexpr size_t kFresh = 65536;

// Built once, on the first call, which each benchmark makes before its timed loop. The fixed seed
// gives both sides of a ratio the same points in the same order.
const std::vector<RPosition>& Points() {
    static const std::vector<RPosition> points = [] {
        std::mt19937 random(12345);
        // Radians, about 80.2 degrees either side of the equator. Mercator northing grows without
        // bound towards the poles; at 1.4 it is still only about 2.46 radii.
        std::uniform_real_distribution<double> lat(-1.4, 1.4);
        std::uniform_real_distribution<double> lon(-kPi, kPi);
        std::vector<RPosition> p(kFresh);
        for (RPosition& r : p) {
            r = {lat(random), lon(random)};
        }
        return p;
    }();
    return points;
}

// Owns a PROJ context and the projection made in it. The context is declared first because members
// are initialised in declaration order and proj_create needs it. A projection that cannot be made
// ends the program, so Merc() never returns null.
class Proj {
public:
    Proj() : context_(proj_context_create()), merc_(proj_create(context_, "+proj=merc +R=6356752.3142")) {
        if (merc_ == nullptr) {
            std::abort();
        }
    }
    ~Proj() {
        // The projection goes before the context it was created in.
        proj_destroy(merc_);
        proj_context_destroy(context_);
    }
    PJ* Merc() const { return merc_; }

private:
    PJ_CONTEXT* context_;
    PJ* merc_;
};

void BM_OursMercatorRoundTrip(benchmark::State& state) {
    // Lives for the whole function, so its setup and teardown stay outside the timed loop.
    testsupport::RuntimeStateScope firmware;
    const std::vector<RPosition>& points = Points();
    const size_t count = static_cast<size_t>(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const MPosition m = MPositionFromRPosition(points[i]);
        benchmark::DoNotOptimize(m);
        // The inverse takes the forward result, so an iteration is one full round trip on one
        // point.
        const RPosition r = RPositionFromMPosition(m);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_OursMercatorRoundTrip)->Arg(kRepeated)->Arg(kFresh);

void BM_ProjMercatorRoundTrip(benchmark::State& state) {
    Proj proj;
    const std::vector<RPosition>& points = Points();
    const size_t count = static_cast<size_t>(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        // PROJ takes longitude first, then latitude, both in radians for this projection, so the
        // points go in without conversion.
        const PJ_COORD xy = proj_trans(proj.Merc(), PJ_FWD, proj_coord(points[i].RLon, points[i].RLat, 0, 0));
        benchmark::DoNotOptimize(xy);
        // The integer position, as ours keeps it.
        const PJ_COORD lp = proj_trans(proj.Merc(), PJ_INV, proj_coord(std::round(xy.xy.x), std::round(xy.xy.y), 0, 0));
        benchmark::DoNotOptimize(lp);
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_ProjMercatorRoundTrip)->Arg(kRepeated)->Arg(kFresh);

// Distance and initial bearing from one point to the next.
void BM_OursGreatCircleLeg(benchmark::State& state) {
    testsupport::RuntimeStateScope firmware;
    const std::vector<RPosition>& points = Points();
    const size_t count = static_cast<size_t>(state.range(0));
    GreatCircleLeg leg;
    GreatCircleLegInit(leg);
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps, so with 1024 points the last leg runs from point 1023 back to point 0.
        // The destination of one iteration is the position of the next, so both ends of the leg
        // change every time.
        GreatCircleLegSetDestination(leg, points[(i + 1) % count]);
        leg.PresentLat = points[i].RLat;
        leg.PresentLon = points[i].RLon;
        GreatCircleLegSetPosition(leg);
        benchmark::DoNotOptimize(GreatCircleLegDistance(leg));
        benchmark::DoNotOptimize(GreatCircleLegBearing(leg));
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_OursGreatCircleLeg)->Arg(kRepeated)->Arg(kFresh);

void BM_ProjGeodesicInverse(benchmark::State& state) {
    geod_geodesic sphere;
    // A flattening of zero makes the ellipsoid a sphere.
    geod_init(&sphere, kMercatorRadius, 0.0);
    const std::vector<RPosition>& points = Points();
    const size_t count = static_cast<size_t>(state.range(0));
    // The geodesic routines work in degrees, unlike proj_trans above: a latitude of 1.4 becomes
    // about 80.2.
    constexpr double kDegrees = 180.0 / kPi;
    size_t i = 0;
    for (auto _ : state) {
        const RPosition& a = points[i];
        const RPosition& b = points[(i + 1) % count];
        double s12 = 0, azi1 = 0, azi2 = 0;
        // Latitude comes before longitude here. One call yields the distance and the azimuths at
        // both ends; only the distance and the starting azimuth are kept, to match the leg
        // benchmark.
        geod_inverse(&sphere, a.RLat * kDegrees, a.RLon * kDegrees, b.RLat * kDegrees, b.RLon * kDegrees, &s12, &azi1,
                     &azi2);
        benchmark::DoNotOptimize(s12);
        benchmark::DoNotOptimize(azi1);
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_ProjGeodesicInverse)->Arg(kRepeated)->Arg(kFresh);

// The suffix is the Arg value, so a change to kRepeated or kFresh must be carried into these
// names. A limit of 1.0 means taking no longer than PROJ.
QP_BENCH_RATIO("Mercator round trip, repeated points", "BM_OursMercatorRoundTrip/1024", "BM_ProjMercatorRoundTrip/1024",
               qpbench::AtMost(1.0));
QP_BENCH_RATIO("Mercator round trip, fresh points", "BM_OursMercatorRoundTrip/65536", "BM_ProjMercatorRoundTrip/65536",
               qpbench::AtMost(1.0));
QP_BENCH_RATIO("great-circle leg, repeated points", "BM_OursGreatCircleLeg/1024", "BM_ProjGeodesicInverse/1024",
               qpbench::AtMost(1.0));
QP_BENCH_RATIO("great-circle leg, fresh points", "BM_OursGreatCircleLeg/65536", "BM_ProjGeodesicInverse/65536",
               qpbench::AtMost(1.0));

}  // namespace
