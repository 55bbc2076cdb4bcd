// Any bytes as a map view's stream form followed by two positions and a
// rectangle, as a message from another host carries them. Reading takes what is
// there; every conversion of the view read stays defined (the sanitizers watch
// each float-to-integer step), an empty view shows nothing, and a clipped line
// lies on its canvas. The same values then build a view of their own.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/mapdb/positions/great_circle.h"
#include "control/mapdb/positions/map_view.h"
#include "control/runtime/streams/memory_stream.h"

namespace {

using namespace qp;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Exercise(const MapView& view, const MPosition& a, const MPosition& b, const MRect& rect) {
    const bool empty = MapViewIsEmpty(view);
    GRPoint p1, p2;
    MapViewPositionToPixel(view, a, p1);
    MPosition back;
    MapViewPixelToPosition(view, p1, back);
    Check(!(MapViewPositionToPixelIfNear(view, a, p1) && empty));
    Check(!(MapViewSegmentToPixels(view, a, b, p1, p2) && empty));
    PixelSegment direct, shifted;
    MapViewSegmentToPixelsWrapped(view, a, b, direct, shifted);
    Check(!((direct.visible || shifted.visible) && empty));

    PixelPoint from{a.MLon, a.MLat}, to{b.MLon, b.MLat};
    if (MapViewClipLine(view, from, to)) {
        Check(!empty);
        if (view.PixelWidth >= 2 && view.PixelHeight >= 2) {
            for (const PixelPoint& p : {from, to}) {
                Check(p.x >= 0 && p.x < view.PixelWidth && p.y >= 0 && p.y < view.PixelHeight);
            }
        }
    }
    PixelPoint ext_from{a.MLat, b.MLon}, ext_to{b.MLat, a.MLon};
    (void)MapViewClipLineExtended(view, ext_from, ext_to);
    MPosition rel_from = a, rel_to = b;
    (void)MapViewClipRelative(view, rel_from, rel_to);

    Check(!(MapViewRectOverlapsVisible(view, rect) && empty));
    Check(!(MapViewRectOverlapsNear(view, rect) && empty));
    Check(!(MapViewRectOverlaps(view, rect) && empty));
    (void)MapViewRectContainsCentre(view, rect);
    (void)MapViewRectSpansPixels(view, 5, rect);
    MRect turned = rect;
    MapViewRotateRect(view, turned, true);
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
    int32_t distance = 0;
    bool closest_is_a = false;
    MercatorSegmentDistance(a, b, {rect.MinLat, rect.MinLon}, distance, closest_is_a);
    Check(distance >= 0);
    return 0;
}
