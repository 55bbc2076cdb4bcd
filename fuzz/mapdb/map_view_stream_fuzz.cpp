// Any bytes as a map view's stream form followed by two positions and a
// rectangle, as a message from another host carries them. Reading takes what
// is there, and a whole view writes back as the bytes it was read from; every
// conversion of the view read stays defined (the sanitizers watch each
// float-to-integer step), an empty view shows nothing, and a clipped line lies
// on its canvas. The same values then build a view of their own, and the
// positions a navigation leg, with the rectangle's corner as the present
// position and the view's scales as speed and course, then sent on to the
// present position: its distances are never negative, its bearings lie in
// [0, 2π) and its time to go is a time or none.
//
// The bytes after those shape a view as the program builds one: a canvas of
// 2 to 1025 pixels each way, a rectangle of a power of two units across about
// the first position (in the world), turned by whole degrees or not, with
// probes of it while the bytes last, each with positions, a rectangle and
// lines of pixels in and about it. A position in its rectangle comes back
// from its pixel within what the pixels resolve.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "control/mapdb/positions/great_circle.h"
#include "control/mapdb/positions/map_view.h"
#include "control/runtime/streams/memory_stream.h"
#include "fuzz/check.h"

namespace {

using namespace qp;

// A line of pixels clipped to the canvas lies on it; the same ends swapped
// about are clipped to the enlarged canvas, and view-relative ends to the
// view.
void ClipLines(const MapView& view, PixelPoint from, PixelPoint to, MPosition rel_from, MPosition rel_to) {
    PixelPoint ext_from{from.y, to.x}, ext_to{to.y, from.x};
    if (MapViewClipLine(view, from, to)) {
        qpfuzz::Check(!MapViewIsEmpty(view));
        if (view.PixelWidth >= 2 && view.PixelHeight >= 2) {
            for (const PixelPoint& p : {from, to}) {
                qpfuzz::Check(p.x >= 0 && p.x < view.PixelWidth && p.y >= 0 && p.y < view.PixelHeight);
            }
        }
    }
    (void)MapViewClipLineExtended(view, ext_from, ext_to);
    (void)MapViewClipRelative(view, rel_from, rel_to);
}

void Exercise(const MapView& view, const MPosition& a, const MPosition& b, const MRect& rect) {
    const bool empty = MapViewIsEmpty(view);
    GRPoint p1, p2;
    MapViewPositionToPixel(view, a, p1);
    MPosition back;
    MapViewPixelToPosition(view, p1, back);
    qpfuzz::Check(!(MapViewPositionToPixelIfNear(view, a, p1) && empty));
    qpfuzz::Check(!(MapViewSegmentToPixels(view, a, b, p1, p2) && empty));
    PixelSegment direct, shifted;
    MapViewSegmentToPixelsWrapped(view, a, b, direct, shifted);
    qpfuzz::Check(!((direct.visible || shifted.visible) && empty));

    ClipLines(view, {a.MLon, a.MLat}, {b.MLon, b.MLat}, a, b);

    qpfuzz::Check(!(MapViewRectOverlapsVisible(view, rect) && empty));
    qpfuzz::Check(!(MapViewRectOverlapsNear(view, rect) && empty));
    qpfuzz::Check(!(MapViewRectOverlaps(view, rect) && empty));
    (void)MapViewRectContainsCentre(view, rect);
    (void)MapViewRectSpansPixels(view, 5, rect);
    MRect turned = rect;
    MapViewRotateRect(view, turned, true);
}

void Leg(const RPosition& start, const RPosition& destination, const RPosition& present, float speed, float course) {
    const auto angle = [](double a) { return std::isnan(a) || (a >= 0.0 && a < kTwoPi); };
    GreatCircleLeg leg;
    GreatCircleLegInit(leg);
    GreatCircleLegSetLeg(leg, start, destination);
    leg.PresentLat = present.RLat;
    leg.PresentLon = present.RLon;
    leg.Speed = speed;
    leg.Course = course;
    GreatCircleLegSetPosition(leg);
    qpfuzz::Check(!(GreatCircleLegDistance(leg) < 0.0));
    qpfuzz::Check(angle(GreatCircleLegBearing(leg)));
    qpfuzz::Check(angle(GreatCircleLegReverseBearing(leg)));
    (void)GreatCircleLegLocalCourse(leg);
    (void)GreatCircleLegCrossTrack(leg);
    (void)GreatCircleLegAlongTrack(leg);
    (void)GreatCircleLegVelocityMadeGood(leg);
    const int32_t time_to_go = GreatCircleLegTimeToGo(leg);
    qpfuzz::Check(time_to_go >= 0);
    qpfuzz::Check(!(MercatorDistanceNm(start, destination) < 0.0));
    // The leg sent on from its start to the present position instead.
    GreatCircleLegSetDestination(leg, present);
    GreatCircleLegSetPosition(leg);
    qpfuzz::Check(!(GreatCircleLegDistance(leg) < 0.0));
    qpfuzz::Check(angle(GreatCircleLegBearing(leg)));
    qpfuzz::Check(GreatCircleLegTimeToGo(leg) >= 0);

    RPosition moved = start;
    RPositionProject(moved, leg.Speed, leg.Course);
    RPositionNormalize(moved);
    qpfuzz::Check(!(std::abs(moved.RLat) > kHalfPi) && !(std::abs(moved.RLon) > kPi));
}

// Reads the bytes after the stream's fields, zeros past the end.
struct Tail {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Offset(int64_t extent) {
        const uint8_t low = Byte();
        const auto step = static_cast<int16_t>(low | Byte() << 8);
        // Up to twice the extent either way.
        return static_cast<int32_t>(step * extent / 16384);
    }
};

void ShapedView(Tail tail, const MPosition& around) {
    const auto side = [&tail] {
        const uint8_t low = tail.Byte();
        return static_cast<int16_t>(2 + (low | tail.Byte() << 8) % 1024);
    };
    const GRPoint pixels{side(), side()};
    const uint8_t turn = tail.Byte();
    const auto degrees = static_cast<int16_t>(turn % 2 == 0 ? 0 : turn * 3 % 360);
    // At most half the world across, and no taller than half the range.
    const int64_t extent = int64_t{1} << (tail.Byte() % 25);
    const int64_t extent_lat = std::clamp<int64_t>(extent * pixels.y / pixels.x, 1, int64_t{1} << 29);
    constexpr float kLayering[] = {1.0f, 0.5f, 2.0f, 0.001f};
    const float layering = kLayering[tail.Byte() % 4];
    // The rectangle lies in the world, without wrapping; the positions about
    // it may lie beyond.
    const MPosition middle{
        static_cast<int32_t>(
            std::clamp<int64_t>(around.MLat, extent_lat - kMercatorPoleLat, kMercatorPoleLat - extent_lat)),
        static_cast<int32_t>(std::clamp<int64_t>(around.MLon, extent - kMercatorLonLimit, kMercatorLonLimit - extent))};
    const auto saturate = [](int64_t v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    const auto lat = [&](int64_t d) { return saturate(middle.MLat + d); };
    const auto lon = [&](int64_t d) { return saturate(middle.MLon + d); };
    const MRect shown{lat(-extent_lat / 2), lon(-extent / 2), lat(extent_lat - extent_lat / 2),
                      lon(extent - extent / 2)};
    MapView view;
    MapViewSetup(view, shown, pixels, degrees, middle, layering);
    qpfuzz::Check(!MapViewIsEmpty(view));

    // Probes of the view, one after another while the bytes last: the first
    // is always made, zeros past the end.
    do {
        const MPosition a{lat(tail.Offset(extent_lat)), lon(tail.Offset(extent))};
        const MPosition b{lat(tail.Offset(extent_lat)), lon(tail.Offset(extent))};
        MRect rect{lat(tail.Offset(extent_lat)), lon(tail.Offset(extent)), 0, 0};
        rect.MaxLat = lat(int64_t{rect.MinLat} - middle.MLat + std::abs(tail.Offset(extent_lat)));
        rect.MaxLon = lon(int64_t{rect.MinLon} - middle.MLon + std::abs(tail.Offset(extent)));
        Exercise(view, a, b, rect);
        const auto pixel = [&tail](int16_t side) { return tail.Offset(side); };
        const PixelPoint from{pixel(pixels.x), pixel(pixels.y)};
        const PixelPoint to{pixel(pixels.x), pixel(pixels.y)};
        const MPosition rel_from{tail.Offset(extent_lat), tail.Offset(extent)};
        const MPosition rel_to{tail.Offset(extent_lat), tail.Offset(extent)};
        ClipLines(view, from, to, rel_from, rel_to);

        for (const MPosition& p : {a, b}) {
            if (p.MLat < shown.MinLat || p.MLat > shown.MaxLat || p.MLon < shown.MinLon || p.MLon > shown.MaxLon) {
                continue;
            }
            GRPoint pixel;
            MapViewPositionToPixel(view, p, pixel);
            MPosition back;
            MapViewPixelToPosition(view, pixel, back);
            const int64_t resolved = extent / (pixels.x - 1) + extent_lat / (pixels.y - 1) + 4;
            qpfuzz::Check(std::abs(int64_t{back.MLat} - p.MLat) <= resolved &&
                          std::abs(int64_t{back.MLon} - p.MLon) <= resolved);
        }
    } while (tail.at < tail.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size, kMemoryStreamLimit);
    if (n == 0) {
        return 0;
    }
    MemoryStream s;
    s.Reserve(static_cast<uint16_t>(n));
    std::memcpy(s.Buffer(), data, n);

    MapView view;
    ReadMapView(s, view);
    // The stream form travels whole: written again it is the bytes it was
    // read from.
    if (n >= static_cast<size_t>(kMapViewStreamBytes)) {
        MemoryStream again;
        WriteMapView(again, view);
        qpfuzz::Check(again.WritePosition() == kMapViewStreamBytes &&
                      std::memcmp(again.Buffer(), data, kMapViewStreamBytes) == 0);
    }
    MPosition a, b;
    ReadMPosition(s, a);
    ReadMPosition(s, b);
    MRect rect;
    ReadMRect(s, rect);
    Exercise(view, a, b, rect);

    MapView built;
    MapViewSetup(built, rect, {static_cast<int16_t>(a.MLat), static_cast<int16_t>(a.MLon)},
                 static_cast<int16_t>(b.MLat), b, std::bit_cast<float>(b.MLon));
    Exercise(built, a, b, rect);

    const RPosition r = RPositionFromMPosition(a);
    (void)MPositionFromRPosition(r);
    Leg(r, RPositionFromMPosition(b), RPositionFromMPosition({rect.MinLat, rect.MinLon}), view.PixelsPerUnitX,
        view.PixelsPerUnitY);
    int32_t distance = 0;
    bool closest_is_a = false;
    MercatorSegmentDistance(a, b, {rect.MinLat, rect.MinLon}, distance, closest_is_a);
    qpfuzz::Check(distance >= 0);

    const size_t read = std::min<size_t>(n, static_cast<size_t>(s.ReadPosition()));
    if (read < size) {
        ShapedView({data + read, size - read}, a);
    }
    return 0;
}
