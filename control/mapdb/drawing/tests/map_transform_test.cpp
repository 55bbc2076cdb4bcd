// The fixed-point map transform against the view's own transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {
namespace {

PixelPoint Pixel(const DrawRequest& r, PixelPoint fixed) {
    return {fixed.x >> r.sub_pixel_shift, fixed.y >> r.sub_pixel_shift};
}

struct RandomView {
    MapView view;
    uint16_t resolution = 1;
    int32_t span = 1;
};

RandomView MakeView(std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> lat(-30000000, 30000000);
    std::uniform_int_distribution<int32_t> lon(-19000000, 19000000);
    std::uniform_int_distribution<int32_t> extent(2000, 4000000);
    std::uniform_int_distribution<int32_t> size(16, 1024);
    std::uniform_int_distribution<int32_t> angle(-179, 180);
    std::uniform_int_distribution<int32_t> resolution(1, 64);
    RandomView v;
    const int32_t min_lat = lat(rng);
    const int32_t min_lon = lon(rng);
    const int32_t w = size(rng);
    const int32_t h = size(rng);
    const int32_t e_lat = extent(rng);
    // Views of Mercator maps show about as many units per pixel across as
    // down.
    const double aspect = std::uniform_real_distribution<double>(0.8, 1.25)(rng);
    const auto e_lon = static_cast<int32_t>(std::min(8000000.0, e_lat * aspect * (w - 1) / (h - 1)));
    const MRect rect{min_lat, min_lon, min_lat + e_lat, min_lon + e_lon};
    const MPosition centre{min_lat + e_lat / 2, min_lon + e_lon / 2};
    const int16_t rotate = (rng() % 3 == 0) ? 0 : static_cast<int16_t>(angle(rng));
    MapViewSetup(v.view, rect, {static_cast<int16_t>(w), static_cast<int16_t>(h)}, rotate, centre, 1.0f);
    v.resolution = static_cast<uint16_t>(resolution(rng));
    // Maps from a little larger than the view to most of the world.
    v.span = std::uniform_int_distribution<int32_t>(e_lat, 200000000)(rng);
    return v;
}

TEST(MapTransform, AgreesWithTheViewWithinOnePixel) {
    std::mt19937 rng(1234);
    for (int32_t round = 0; round < 300; ++round) {
        const RandomView v = MakeView(rng);
        DrawRequest request;
        request.view = v.view;
        SetMapTransformFor(request, v.resolution, v.span);
        ASSERT_GE(request.sub_pixel_shift, 4);
        ASSERT_LE(request.sub_pixel_shift, 16);
        std::uniform_int_distribution<int32_t> dlat(-v.view.ExtentLat / 2, v.view.ExtentLat + v.view.ExtentLat / 2);
        std::uniform_int_distribution<int32_t> dlon(-v.view.ExtentLon / 2, v.view.ExtentLon + v.view.ExtentLon / 2);
        for (int32_t k = 0; k < 50; ++k) {
            const MPosition p{v.view.MinLat + dlat(rng), v.view.MinLon + dlon(rng)};
            GRPoint expected;
            MapViewPositionToPixel(v.view, p, expected);
            const PixelPoint got = Pixel(request, RelativeMapToPixelFixed(request, p));
            ASSERT_LE(std::abs(got.x - expected.x), 1) << "round " << round << " point " << k;
            ASSERT_LE(std::abs(got.y - expected.y), 1) << "round " << round << " point " << k;
        }
    }
}

TEST(MapTransform, AWorldMapOfSmallResolutionSeenWholeStaysInPlace) {
    // Coefficients rounded to whole units would be 4 here instead of 4.2.
    DrawRequest request;
    const MRect world{-15000000, -19970325, 15000000, 19970325};
    MapViewSetup(request.view, world, {640, 480}, 0, {0, 0}, 1.0f);
    SetMapTransformFor(request, 4, 30000000);
    for (const MPosition p : {MPosition{-14000000, -19000000}, MPosition{12000000, 18000000}, MPosition{0, 5000000}}) {
        GRPoint expected;
        MapViewPositionToPixel(request.view, p, expected);
        const PixelPoint got = Pixel(request, RelativeMapToPixelFixed(request, p));
        EXPECT_LE(std::abs(got.x - expected.x), 1);
        EXPECT_LE(std::abs(got.y - expected.y), 1);
    }
}

TEST(MapTransform, FarPositionsTakeTheDividingPathWithoutOverflow) {
    DrawRequest request;
    MapViewSetup(request.view, {0, 0, 10000, 10000}, {101, 101}, 30, {5000, 5000}, 1.0f);
    SetMapTransformFor(request, 1, 20000);
    EXPECT_EQ(request.sub_pixel_shift, 16);
    ASSERT_LT(request.overflow_limit_lat, 2000000000);
    // Beyond the limits the differences are divided by the Resolution first.
    // Far north and far west, turned 30 degrees: up and to the left.
    const PixelPoint far = MapToPixelFixed(request, 2000000000, -2000000000);
    EXPECT_LT(far.x, 0);
    EXPECT_LT(far.y, 0);
    GRPoint expected;
    MPosition corner{0, 0};
    MapViewRotate(request.view, corner);
    MapViewRelativeToPixel(request.view, corner, expected);
    const PixelPoint origin = Pixel(request, MapToPixelFixed(request, 0, 0));
    EXPECT_LE(std::abs(origin.x - expected.x), 1);
    EXPECT_LE(std::abs(origin.y - expected.y), 1);
}

// The unturned conversion takes a shortcut for pixels near the view; it must
// agree with the full one (whose sine terms are then zeros) to a sub-pixel
// unit near the view, and exactly where the shortcut ends and beyond it,
// clamps included.
TEST(MapTransform, AnUnturnedViewConvertsAsTheFullFormula) {
    std::mt19937 rng(7);
    for (int32_t round = 0; round < 200; ++round) {
        RandomView v = MakeView(rng);
        const MPosition centre{v.view.MinLat + v.view.ExtentLat / 2, v.view.MinLon + v.view.ExtentLon / 2};
        MapViewSetup(v.view, {v.view.MinLat, v.view.MinLon, v.view.MaxLat, v.view.MaxLon},
                     {v.view.PixelWidth, v.view.PixelHeight}, 0, centre, 1.0f);
        DrawRequest request;
        request.view = v.view;
        SetMapTransformFor(request, v.resolution, v.span);
        const MapTransform& t = request.transform;
        ASSERT_FALSE(TransformTurned(t));
        const auto check = [&](int64_t d_lat, int64_t d_lon, int64_t tolerance) {
            const PixelPoint full = TransformCentreOffset(t, d_lat, d_lon);
            const PixelPoint got = TransformCentreOffsetUnturned(t, d_lat, d_lon);
            ASSERT_LE(std::abs(int64_t{got.x} - full.x), tolerance) << round << " " << d_lat << " " << d_lon;
            ASSERT_LE(std::abs(int64_t{got.y} - full.y), tolerance) << round << " " << d_lat << " " << d_lon;
        };
        std::uniform_int_distribution<int64_t> near(-int64_t{v.view.ExtentLat} * 2, int64_t{v.view.ExtentLat} * 2);
        for (int32_t k = 0; k < 200; ++k) {
            ASSERT_NO_FATAL_FAILURE(check(near(rng), near(rng), 1));
        }
        // Offsets whose sums lie around the shortcut's ends: about
        // -kFloorBias, where a truncation is not the floor and the full
        // formula is taken, and about kFloorBias.
        for (const double target : {-static_cast<double>(kFloorBias), static_cast<double>(kFloorBias)}) {
            const auto lon = static_cast<int64_t>((target - t.origin_x) / t.k_lon_cos);
            const auto lat = static_cast<int64_t>((t.origin_y - target) / t.k_lat_cos);
            for (int64_t step = -3; step <= 3; ++step) {
                ASSERT_NO_FATAL_FAILURE(check(lat + step, lon + step, target < 0 ? 0 : 1));
            }
        }
        // Far beyond the view, and beyond 32 bits: clamped alike.
        for (const int64_t far : {int64_t{1} << 40, int64_t{1} << 62, -(int64_t{1} << 62)}) {
            ASSERT_NO_FATAL_FAILURE(check(far, -far, 0));
        }
    }
}

TEST(MapTransform, IsKeptWhileResolutionAndSpanStay) {
    DrawRequest request;
    MapViewSetup(request.view, {0, 0, 10000, 10000}, {101, 101}, 0, {5000, 5000}, 1.0f);
    SetMapTransformFor(request, 4, 20000);
    const MapTransform first = request.transform;
    request.view.PixelsPerUnitX *= 2;
    SetMapTransformFor(request, 4, 20000);
    EXPECT_EQ(request.transform.c_lon_cos, first.c_lon_cos);
    SetMapTransformFor(request, 4, 20001);
    EXPECT_NEAR(request.transform.c_lon_cos, 2 * first.c_lon_cos, 1);
}

TEST(MapTransform, SubPixelShiftFollowsTheMapSpan) {
    // v = trunc(trunc((2^31 - 1) / R) / p_lat / D).
    struct Case {
        uint16_t resolution;
        int32_t span;
        uint8_t shift;
    };
    const Case cases[] = {
        {1, 100, 16},              // v far above 65536
        {1, 20000, 16},            // v = 10737418 (p_lat 0.01)
        {1, 4000000, 15},          // v = 53687
        {64, 4000000, 9},          // v = 838
        {64, 100000000, 5},        // v = 33
        {64, 2000000000, 4},       // v = 1
        {0, 20000, 16},            // a Resolution of 0 counts as 1
        {1, 0, 16},                // no span: as one unit
    };
    for (const Case& c : cases) {
        DrawRequest request;
        MapViewSetup(request.view, {0, 0, 10000, 10000}, {101, 101}, 0, {5000, 5000}, 1.0f);
        SetMapTransformFor(request, c.resolution, c.span);
        EXPECT_EQ(request.sub_pixel_shift, c.shift) << c.resolution << " " << c.span;
        EXPECT_EQ(request.sub_pixel_unit, 1 << c.shift);
    }
}

}  // namespace
}  // namespace qp
