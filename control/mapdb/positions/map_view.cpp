// The map view transform.
#include "control/mapdb/positions/map_view.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "control/mapdb/positions/int32_arithmetic.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// Takes Mercator positions to canvas pixels and back: the view's minimum corner is subtracted, the
// result is turned about the rotation centre, then scaled with y running downward; the way back
// undoes these steps in reverse order. MapViewSetup or ReadMapView must fill the view first, since
// the other functions read the extents, rotation, scales and bounding boxes kept there. Segments
// are clipped in 64-bit arithmetic before their ends are narrowed to 16-bit pixels. Rectangle
// tests skip the pixels and compare view-relative corners with the stored boxes, allowing for
// longitudes that differ by a world width.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The bounds of an empty view: no position lies within them.
constexpr MRect kNoBounds{0, 0, -1, -1};

// The extents, rotation and scales must be set before this runs: the emptiness test reads the
// scales and MapViewRotateRect reads the rotation. The canvas box is turned back because
// rectangles are tested in unrotated relative units.
void SetVisibleBounds(MapView& view) {
    if (MapViewIsEmpty(view)) {
        view.VisibleBounds = kNoBounds;
        return;
    }
    view.VisibleBounds = {0, 0, view.ExtentLat, view.ExtentLon};
    MapViewRotateRect(view, view.VisibleBounds, true);
}

// The sign of sin_rotate picks the direction: MapViewRotate passes the view's sine,
// MapViewUnrotate its negative. With 90 degrees and the positive sine, an offset of 100 units east
// (d_lat 0, d_lon 100) becomes 100 units north.
void Turn(const MapView& view, MPosition& p, double sin_rotate) {
    if (view.RotateDegrees == 0) {
        return;
    }
    // Both offsets are taken before p is written, because each new coordinate depends on both old
    // ones.
    const double d_lat = static_cast<double>(p.MLat) - view.RotateLat;
    const double d_lon = static_cast<double>(p.MLon) - view.RotateLon;
    // The fraction is dropped from the offset, not from the final coordinate, so turning a point
    // and turning it back can miss the start by a small amount.
    p.MLat = AddInt32(TruncateToInt32(d_lat * view.CosRotate + d_lon * sin_rotate), view.RotateLat);
    p.MLon = AddInt32(TruncateToInt32(d_lon * view.CosRotate - d_lat * sin_rotate), view.RotateLon);
}

// The rounding of one pixel product or quotient, through single precision.
int64_t RoundThroughFloat(double value) {
    // A float holds consecutive integers only up to 2^24 = 16777216, so larger results come out as
    // multiples of a coarser step.
    return RoundFloatToInt(static_cast<float>(value));
}

// Whether a clip box's edges belong to what is drawn: the canvas's first and
// last columns and rows do, and a segment that reaches only them is kept; the
// polygon clipper's border lies beyond the canvas, and a segment that runs
// only along it is followed as the border's.
enum class BoxEdges { kInside, kOutside };

// Whether both ends lie beyond the same end of [0, limit].
bool BothOutside(int64_t v1, int64_t v2, int64_t limit, BoxEdges edges = BoxEdges::kInside) {
    if (edges == BoxEdges::kOutside) {
        // With a limit of 100, a segment from 0 to 0 is dropped here but kept by the test below,
        // while one from 0 to 50 is kept by both.
        return (v1 <= 0 && v2 <= 0) || (v1 >= limit && v2 >= limit);
    }
    // A false result does not prove that the segment touches the box, as a diagonal can still pass
    // outside a corner. ClipAxis therefore asks again after each cut.
    return (v1 < 0 && v2 < 0) || (v1 > limit && v2 > limit);
}

// trunc(delta × numerator / denominator), the offset of an edge crossing.
int64_t Crossing(int64_t delta, int64_t numerator, int64_t denominator) {
    // Holds because ClipSegment has already rejected segments with both ends beyond the same side:
    // when one end needs cutting, the other lies on a different side of that edge, so the two
    // cannot be equal.
    assert(denominator != 0);
    // The factors become doubles before they are multiplied, so the product cannot overflow an
    // integer.
    return static_cast<int64_t>(
        std::trunc(static_cast<double>(delta) * static_cast<double>(numerator) / static_cast<double>(denominator)));
}

// Cuts the segment at a = 0 and a = a_limit, moving b along the line; false
// when what is left lies wholly outside 0..b_limit.
bool ClipAxis(int64_t& a1, int64_t& b1, int64_t& a2, int64_t& b2, int64_t a_limit, int64_t b_limit, BoxEdges edges) {
    // The crossing is measured from the end that stays. For (-10, 0)-(30, 40) the offset is 40 ×
    // 30 / 40 = 30, so b1 becomes 40 - 30 = 10 and the segment starts at (0, 10). a1 is replaced
    // only after b1 is known, as the slope needs its old value.
    if (a1 < 0) {
        b1 = b2 - Crossing(b2 - b1, a2, a2 - a1);
        if (BothOutside(b1, b2, b_limit, edges)) {
            return false;
        }
        a1 = 0;
    }
    if (a2 < 0) {
        b2 = b1 - Crossing(b2 - b1, a1, a2 - a1);
        if (BothOutside(b1, b2, b_limit, edges)) {
            return false;
        }
        a2 = 0;
    }
    // Here the numerator and denominator have opposite signs, so the crossing is added. With
    // a_limit 100 and (120, 0)-(80, 40), the offset is 40 × 20 / -40 = -20 and b1 becomes 40 - 20
    // = 20, halfway along.
    if (a1 > a_limit) {
        b1 = b2 + Crossing(b2 - b1, a_limit - a2, a2 - a1);
        if (BothOutside(b1, b2, b_limit, edges)) {
            return false;
        }
        a1 = a_limit;
    }
    if (a2 > a_limit) {
        b2 = b1 + Crossing(b2 - b1, a_limit - a1, a2 - a1);
        if (BothOutside(b1, b2, b_limit, edges)) {
            return false;
        }
        a2 = a_limit;
    }
    return true;
}

// Clips (a1, b1)-(a2, b2) to the box [0, a_limit] × [0, b_limit]. Every cut
// point lies between the ends, so the results fit where the ends came from.
// A box of no columns or rows (a view of no pixels) holds nothing.
bool ClipSegment(int32_t& a1, int32_t& b1, int32_t& a2, int32_t& b2, int32_t a_limit, int32_t b_limit,
                 BoxEdges edges) {
    if (a_limit < 0 || b_limit < 0) {
        return false;
    }
    // Differences between two 32-bit ends can need 33 bits, so the work is done on 64-bit copies.
    int64_t ca1 = a1, cb1 = b1, ca2 = a2, cb2 = b2;
    // Besides being a quick rejection, this is what keeps the divisors in ClipAxis from being
    // zero.
    if (BothOutside(ca1, ca2, a_limit, edges) || BothOutside(cb1, cb2, b_limit, edges)) {
        return false;
    }
    // The second pass swaps the axes. It cannot push the first coordinate out of range again,
    // since its cuts lie between ends that the first pass has already brought inside.
    if (!ClipAxis(ca1, cb1, ca2, cb2, a_limit, b_limit, edges) ||
        !ClipAxis(cb1, ca1, cb2, ca2, b_limit, a_limit, edges)) {
        return false;
    }
    // The caller's ends are written only on success; a rejected segment leaves them as they were.
    a1 = static_cast<int32_t>(ca1);
    b1 = static_cast<int32_t>(cb1);
    a2 = static_cast<int32_t>(ca2);
    b2 = static_cast<int32_t>(cb2);
    return true;
}

// The rectangle's corners made relative, wrapped or not.
struct RelativeCorners {
    MPosition min;
    MPosition max;
};

// Each corner wraps on its own, so the maximum longitude can end up below the minimum.
// LonOverlapsWrapped deals with that order.
RelativeCorners CornersWrapped(const MapView& view, const MRect& rect) {
    RelativeCorners c{{rect.MinLat, rect.MinLon}, {rect.MaxLat, rect.MaxLon}};
    MapViewToRelative(view, c.min);
    MapViewToRelative(view, c.max);
    return c;
}

// Without the wrap the corners keep their order and distance, but the rectangle may sit a world
// width away from the view, so callers also test it with WorldShift.
RelativeCorners CornersNotWrapped(const MapView& view, const MRect& rect) {
    RelativeCorners c{{rect.MinLat, rect.MinLon}, {rect.MaxLat, rect.MaxLon}};
    MapViewToRelativeNoWrap(view, c.min);
    MapViewToRelativeNoWrap(view, c.max);
    return c;
}

bool LatOverlaps(const RelativeCorners& c, const MRect& bounds) {
    // The comparisons are inclusive: a rectangle that only touches the bounds overlaps them.
    return c.max.MLat >= bounds.MinLat && c.min.MLat <= bounds.MaxLat;
}

// With the rectangle's longitudes moved by shift.
bool LonOverlaps(const RelativeCorners& c, const MRect& bounds, int64_t shift) {
    // The 64-bit shift widens the sums, so adding a world width cannot overflow.
    return c.max.MLon + shift >= bounds.MinLon && c.min.MLon + shift <= bounds.MaxLon;
}

// The world width that brings a rectangle west of the view's origin east, and
// one east of it west.
int64_t WorldShift(const RelativeCorners& c) {
    return c.min.MLon <= 0 ? kMercatorWorldWidth : -kMercatorWorldWidth;
}

// The longitude test of a rectangle whose corners were made relative with
// the wrap. When its east corner has wrapped round to west of its west corner
// (the rectangle reaches across the meridian opposite the view's west edge, or
// across the date line), the rectangle is taken from its west corner over its
// own width, and also one world width west, where its east part lies beside a
// view that is wider than the rest of the world.
bool LonOverlapsWrapped(const RelativeCorners& c, const MRect& bounds) {
    if (c.min.MLon <= c.max.MLon) {
        return LonOverlaps(c, bounds, 0);
    }
    // With W for the world width, a west corner at 0.4W and an east corner wrapped to -0.4W become
    // the span 0.4W to 0.6W, tested there and again at -0.6W to -0.4W.
    RelativeCorners spanning = c;
    spanning.max.MLon = static_cast<int32_t>(int64_t{c.max.MLon} + kMercatorWorldWidth);
    return LonOverlaps(spanning, bounds, 0) || LonOverlaps(spanning, bounds, -kMercatorWorldWidth);
}

bool ContainsCentre(const MapView& view, const RelativeCorners& c, int64_t shift) {
    // The centre meant is the rotation centre, which need not be the middle of the canvas.
    return c.min.MLat <= view.RotateLat && view.RotateLat <= c.max.MLat && c.min.MLon + shift <= view.RotateLon &&
           view.RotateLon <= c.max.MLon + shift;
}

// A float from its 32 bits; left as it was when the stream runs out.
void ReadFloatBits(BinaryStream& s, float& f) {
    auto bits = std::bit_cast<uint32_t>(f);
    StreamReadU32(s, bits);
    f = std::bit_cast<float>(bits);
}

// The ends are taken by value because MapViewSegmentToPixelsWrapped shifts its unrotated ends and
// converts them a second time.
PixelSegment ConvertSegment(const MapView& view, MPosition from, MPosition to) {
    MapViewRotate(view, from);
    MapViewRotate(view, to);
    PixelSegment segment;
    segment.visible = MapViewRelSegmentToPixels(view, from, to, segment.from, segment.to);
    return segment;
}

}  // namespace

void MapViewSetup(MapView& view, const MRect& rect, GRPoint pixel_size, int16_t rotate_degrees,
                  const MPosition& rotate_centre, float layering_scale_factor) {
    // The minimum corner comes first, since MapViewToRelative subtracts it from the extent and the
    // rotation centre below.
    view.MinLat = rect.MinLat;
    view.MinLon = rect.MinLon;
    view.MaxLat = rect.MaxLat;
    view.MaxLon = rect.MaxLon;
    view.PixelWidth = pixel_size.x;
    view.PixelHeight = pixel_size.y;
    view.RotateDegrees = rotate_degrees;

    // Taking the extent as a relative position wraps its longitude, so a rectangle across the date
    // line gets its real width.
    MPosition extent{rect.MaxLat, rect.MaxLon};
    MapViewToRelative(view, extent);
    view.ExtentLat = extent.MLat;
    view.ExtentLon = extent.MLon;

    const double angle = rotate_degrees * kRadiansPerDegree;
    view.CosRotate = static_cast<float>(MemoCos(angle));
    view.SinRotate = static_cast<float>(MemoSin(angle));
    MPosition centre = rotate_centre;
    MapViewToRelative(view, centre);
    view.RotateLat = centre.MLat;
    view.RotateLon = centre.MLon;

    // A canvas one pixel across or a rectangle without extent has no scale:
    // the ratios below would divide by zero.
    if (view.PixelWidth < 2 || view.PixelHeight < 2 || view.ExtentLat == 0 || view.ExtentLon == 0) {
        // Zero scales are what MapViewIsEmpty recognises. The extents and the rotation centre stay
        // set.
        view.PixelsPerUnitX = 0.0f;
        view.PixelsPerUnitY = 0.0f;
        view.UnitsPerPixel = 0;
        view.LayeringScale = 0.0f;
        view.VisibleBounds = kNoBounds;
        view.NearBounds = kNoBounds;
        return;
    }
    // Scaling by the last pixel index puts the far edge on the last column or row. An extent of
    // 1000 on 101 pixels gives 100 / 1000 = 0.1 pixels per unit, so unit 1000 lands on pixel 100.
    const int32_t last_x = view.PixelWidth - 1;
    const int32_t last_y = view.PixelHeight - 1;
    view.PixelsPerUnitX = static_cast<float>(static_cast<long double>(last_x) / view.ExtentLon);
    view.PixelsPerUnitY = static_cast<float>(static_cast<long double>(last_y) / view.ExtentLat);
    // Integer division: an extent smaller than the last column index gives 0.
    view.UnitsPerPixel = view.ExtentLon / last_x;

    // Half the extent is added to the minimum, as the average of the two longitudes would be on
    // the far side of the world for a view across the date line. Only the latitude is used: its
    // cosine turns Mercator lengths into ground lengths.
    const MPosition middle{AddInt32(view.ExtentLat >> 1, view.MinLat), AddInt32(view.ExtentLon >> 1, view.MinLon)};
    view.LayeringScale = static_cast<float>(MemoCos(RPositionFromMPosition(middle).RLat) * view.ExtentLon /
                                            view.PixelWidth / layering_scale_factor);

    SetVisibleBounds(view);
    const int32_t half_lat = view.ExtentLat >> 1;
    const int32_t half_lon = view.ExtentLon >> 1;
    // An extent of 1000 gives -500 to 1500 before the box is turned back.
    view.NearBounds = {-half_lat, -half_lon, AddInt32(view.ExtentLat, half_lat), AddInt32(view.ExtentLon, half_lon)};
    MapViewRotateRect(view, view.NearBounds, true);
}

int32_t MapViewFromRelative(const MapView& view, MPosition& p) {
    p.MLat = AddInt32(p.MLat, view.MinLat);
    p.MLon = AddInt32(p.MLon, view.MinLon);
    // The sum can pass the date line, so the longitude is brought back into the world's range.
    MPositionWrapLon(p);
    return p.MLat;
}

void MapViewToRelativeNoWrap(const MapView& view, MPosition& p) {
    p.MLat = SubInt32(p.MLat, view.MinLat);
    p.MLon = SubInt32(p.MLon, view.MinLon);
}

void MapViewFromRelativeNoWrap(const MapView& view, MPosition& p) {
    p.MLat = AddInt32(p.MLat, view.MinLat);
    p.MLon = AddInt32(p.MLon, view.MinLon);
}

void MapViewRotate(const MapView& view, MPosition& p) {
    Turn(view, p, view.SinRotate);
}

void MapViewUnrotate(const MapView& view, MPosition& p) {
    Turn(view, p, -static_cast<double>(view.SinRotate));
}

void MapViewRotateRect(const MapView& view, MRect& rect, bool back) {
    if (view.RotateDegrees == 0) {
        return;
    }
    MPosition corners[4] = {
        {rect.MinLat, rect.MinLon}, {rect.MinLat, rect.MaxLon}, {rect.MaxLat, rect.MaxLon}, {rect.MaxLat, rect.MinLon}};
    for (MPosition& corner : corners) {
        if (back) {
            MapViewUnrotate(view, corner);
        } else {
            MapViewRotate(view, corner);
        }
    }
    // Once turned, any corner can be the lowest or highest, so the box is started from one and
    // grown over all four. At slanted angles it is larger than the turned rectangle, and tests
    // against it can accept something just off the canvas.
    rect = {corners[0].MLat, corners[0].MLon, corners[0].MLat, corners[0].MLon};
    for (const MPosition& corner : corners) {
        rect.MinLat = std::min(rect.MinLat, corner.MLat);
        rect.MinLon = std::min(rect.MinLon, corner.MLon);
        rect.MaxLat = std::max(rect.MaxLat, corner.MLat);
        rect.MaxLon = std::max(rect.MaxLon, corner.MLon);
    }
}

void MapViewRelativeToPixel(const MapView& view, const MPosition& relative, GRPoint& pixel) {
    // The cast keeps only 16 bits, so the position must already be clipped or near the view.
    pixel.x = static_cast<int16_t>(RoundThroughFloat(static_cast<double>(relative.MLon) * view.PixelsPerUnitX));
    // Latitude grows upward and y downward: with ExtentLat 1000 and 0.1 pixels per unit, latitude
    // 1000 gives y 0 and latitude 0 gives y 100.
    pixel.y = static_cast<int16_t>(
        RoundThroughFloat((static_cast<double>(view.ExtentLat) - relative.MLat) * view.PixelsPerUnitY));
}

void MapViewPixelToRelative(const MapView& view, GRPoint pixel, MPosition& relative) {
    // Returns before the divisions below, which need scales other than zero.
    if (MapViewIsEmpty(view)) {
        relative = {view.ExtentLat, 0};
        return;
    }
    relative.MLon = static_cast<int32_t>(RoundThroughFloat(static_cast<double>(pixel.x) / view.PixelsPerUnitX));
    relative.MLat = SubInt32(
        view.ExtentLat, static_cast<int32_t>(RoundThroughFloat(static_cast<double>(pixel.y) / view.PixelsPerUnitY)));
}

void MapViewPositionToPixel(const MapView& view, const MPosition& position, GRPoint& pixel) {
    MPosition p = position;
    MapViewToRelative(view, p);
    // Rotation has to follow the subtraction, because the centre is stored relative to the view.
    MapViewRotate(view, p);
    MapViewRelativeToPixel(view, p, pixel);
}

void MapViewPixelToPosition(const MapView& view, GRPoint pixel, MPosition& position) {
    MapViewPixelToRelative(view, pixel, position);
    MapViewUnrotate(view, position);
    MapViewFromRelative(view, position);
}

bool MapViewPositionToPixelIfNear(const MapView& view, const MPosition& position, GRPoint& pixel) {
    MPosition p;
    if (!MapViewRelativeIfNear(view, position, p)) {
        return false;
    }
    // The near test comes before the rotation, as NearBounds is a box in unrotated units.
    MapViewRotate(view, p);
    MapViewRelativeToPixel(view, p, pixel);
    return true;
}

bool MapViewRelSegmentToPixels(const MapView& view, MPosition from, MPosition to, GRPoint& pixel_from,
                               GRPoint& pixel_to) {
    if (BothOutside(from.MLat, to.MLat, view.ExtentLat) || BothOutside(from.MLon, to.MLon, view.ExtentLon)) {
        return false;
    }
    // From here the ends are clipped copies, so the caller's positions do not change, and neither
    // pixel is written when nothing remains.
    if (!MapViewClipRelative(view, from, to)) {
        return false;
    }
    MapViewRelativeToPixel(view, from, pixel_from);
    MapViewRelativeToPixel(view, to, pixel_to);
    return true;
}

bool MapViewSegmentToPixels(const MapView& view, const MPosition& from, const MPosition& to, GRPoint& pixel_from,
                            GRPoint& pixel_to) {
    MPosition a = from;
    MPosition b = to;
    MapViewToRelative(view, a);
    MapViewToRelative(view, b);
    if (std::abs(static_cast<int64_t>(a.MLon) - b.MLon) > kMercatorLonLimit) {
        // The end farther from the view's middle moves one world width toward
        // the other, so that the segment crosses the 180° meridian the short way.
        const int64_t middle = view.ExtentLon / 2;
        // With W for the world width, take ends at 0.45W and -0.45W and a view middle at 0.05W.
        // Their distances are 0.4W and 0.5W, so the second end moves to 0.55W and the segment
        // spans 0.1W instead of 0.9W.
        const bool first_farther = std::abs(a.MLon - middle) > std::abs(b.MLon - middle);
        MPosition& farther = first_farther ? a : b;
        const MPosition& other = first_farther ? b : a;
        farther.MLon = farther.MLon > other.MLon ? SubInt32(farther.MLon, kMercatorWorldWidth)
                                                 : AddInt32(farther.MLon, kMercatorWorldWidth);
    }
    // Rotation waits until after the shift, since a world width is a step along the unrotated
    // longitude axis.
    MapViewRotate(view, a);
    MapViewRotate(view, b);
    return MapViewRelSegmentToPixels(view, a, b, pixel_from, pixel_to);
}

void MapViewSegmentToPixelsWrapped(const MapView& view, const MPosition& from, const MPosition& to,
                                   PixelSegment& direct, PixelSegment& shifted) {
    MPosition a = from;
    MPosition b = to;
    MapViewToRelativeNoWrap(view, a);
    MapViewToRelativeNoWrap(view, b);
    direct = ConvertSegment(view, a, b);
    int32_t shift = 0;
    // An end west of the view calls for a copy farther east, otherwise an end beyond the east edge
    // calls for one farther west. When both ends lie within the view's width no copy is made, and
    // only the visible flag of shifted is written.
    if (a.MLon < 0 || b.MLon < 0) {
        shift = kMercatorWorldWidth;
    } else if (a.MLon <= view.ExtentLon && b.MLon <= view.ExtentLon) {
        shifted.visible = false;
        return;
    } else {
        shift = -kMercatorWorldWidth;
    }
    a.MLon = AddInt32(a.MLon, shift);
    b.MLon = AddInt32(b.MLon, shift);
    shifted = ConvertSegment(view, a, b);
}

bool MapViewClipRelative(const MapView& view, MPosition& from, MPosition& to) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    return ClipSegment(from.MLon, from.MLat, to.MLon, to.MLat, view.ExtentLon, view.ExtentLat, BoxEdges::kInside);
}

bool MapViewClipLine(const MapView& view, PixelPoint& from, PixelPoint& to) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    return ClipSegment(from.x, from.y, to.x, to.y, view.PixelWidth - 1, view.PixelHeight - 1, BoxEdges::kInside);
}

bool ClipPixelLine(PixelPoint& from, PixelPoint& to, int32_t right, int32_t bottom) {
    // The limits come from the caller, so no view is consulted; a negative limit is rejected by
    // ClipSegment.
    return ClipSegment(from.x, from.y, to.x, to.y, right, bottom, BoxEdges::kOutside);
}

bool MapViewClipLineExtended(const MapView& view, PixelPoint& from, PixelPoint& to) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    // ClipSegment works on boxes that start at 0, so the enlarged canvas is moved there first. A
    // width of 100 gives a shift of 50 and a box of 0 to 199, which is -50 to 149 in canvas
    // pixels.
    const int32_t shift_x = view.PixelWidth >> 1;
    const int32_t shift_y = view.PixelHeight >> 1;
    PixelPoint a{AddInt32(from.x, shift_x), AddInt32(from.y, shift_y)};
    PixelPoint b{AddInt32(to.x, shift_x), AddInt32(to.y, shift_y)};
    if (!ClipSegment(a.x, a.y, b.x, b.y, 2 * shift_x + view.PixelWidth - 1, 2 * shift_y + view.PixelHeight - 1,
                     BoxEdges::kInside)) {
        return false;
    }
    // Plain subtraction is enough, as the clipped values lie between 0 and the box limits.
    from = {a.x - shift_x, a.y - shift_y};
    to = {b.x - shift_x, b.y - shift_y};
    return true;
}

bool MapViewRectOverlapsVisible(const MapView& view, const MRect& rect) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    const RelativeCorners c = CornersWrapped(view, rect);
    return LatOverlaps(c, view.VisibleBounds) && LonOverlapsWrapped(c, view.VisibleBounds);
}

bool MapViewRectOverlapsNear(const MapView& view, const MRect& rect) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    const RelativeCorners c = CornersWrapped(view, rect);
    return LatOverlaps(c, view.NearBounds) && LonOverlapsWrapped(c, view.NearBounds);
}

bool MapViewRectOverlaps(const MapView& view, const MRect& rect) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    const RelativeCorners c = CornersNotWrapped(view, rect);
    if (!LatOverlaps(c, view.VisibleBounds)) {
        return false;
    }
    // The rectangle is tried where it stands and then one world width toward the view's origin.
    return LonOverlaps(c, view.VisibleBounds, 0) || LonOverlaps(c, view.VisibleBounds, WorldShift(c));
}

bool MapViewRectContainsCentre(const MapView& view, const MRect& rect) {
    // No emptiness test is needed: only the minimum corner and the rotation centre are read, and
    // MapViewSetup fills both even for an empty view.
    const RelativeCorners c = CornersNotWrapped(view, rect);
    return ContainsCentre(view, c, 0) || ContainsCentre(view, c, WorldShift(c));
}

bool MapViewRectSpansPixels(const MapView& view, int16_t n, const MRect& rect) {
    // The rectangle's own width and height in pixels.
    const int32_t d_lat = SubInt32(rect.MaxLat, rect.MinLat);
    // The wrapped difference gives the true width of a rectangle that crosses the date line.
    // Rotation plays no part in the size: at 0.1 pixels per unit, 300 units make 30 pixels, enough
    // for n = 30 but not for 31.
    const int32_t d_lon = MercatorLonDelta(rect.MaxLon, rect.MinLon);
    const int64_t x = RoundThroughFloat(static_cast<double>(d_lon) * view.PixelsPerUnitX);
    const int64_t y = RoundThroughFloat(static_cast<double>(d_lat) * view.PixelsPerUnitY);
    return static_cast<int16_t>(x) >= n || static_cast<int16_t>(y) >= n;
}

BinaryStream& WriteMapView(BinaryStream& s, const MapView& view) {
    // The order and width of these writes are the message layout, which ReadMapView repeats field
    // by field; a change here needs the same change there and in kMapViewStreamBytes.
    WriteMRectFields(s, view.MinLat, view.MinLon, view.MaxLat, view.MaxLon);
    StreamWriteU32(s, static_cast<uint32_t>(view.ExtentLat));
    StreamWriteU32(s, static_cast<uint32_t>(view.ExtentLon));
    StreamWriteU16(s, static_cast<uint16_t>(view.PixelWidth));
    StreamWriteU16(s, static_cast<uint16_t>(view.PixelHeight));
    StreamWriteU16(s, static_cast<uint16_t>(view.RotateDegrees));
    // Floats travel as their raw 32 bits, so the reader gets the same scales and rotation without
    // rounding.
    StreamWriteU32(s, std::bit_cast<uint32_t>(view.CosRotate));
    StreamWriteU32(s, std::bit_cast<uint32_t>(view.SinRotate));
    StreamWriteU32(s, static_cast<uint32_t>(view.RotateLat));
    StreamWriteU32(s, static_cast<uint32_t>(view.RotateLon));
    StreamWriteU32(s, std::bit_cast<uint32_t>(view.PixelsPerUnitX));
    StreamWriteU32(s, std::bit_cast<uint32_t>(view.PixelsPerUnitY));
    StreamWriteU32(s, static_cast<uint32_t>(view.UnitsPerPixel));
    StreamWriteU32(s, std::bit_cast<uint32_t>(view.LayeringScale));
    return WriteMRect(s, view.NearBounds);
}

BinaryStream& ReadMapView(BinaryStream& s, MapView& view) {
    ReadMRectFields(s, view.MinLat, view.MinLon, view.MaxLat, view.MaxLon);
    StreamReadU32(s, view.ExtentLat);
    StreamReadU32(s, view.ExtentLon);
    StreamReadU16(s, view.PixelWidth);
    StreamReadU16(s, view.PixelHeight);
    StreamReadU16(s, view.RotateDegrees);
    ReadFloatBits(s, view.CosRotate);
    ReadFloatBits(s, view.SinRotate);
    StreamReadU32(s, view.RotateLat);
    StreamReadU32(s, view.RotateLon);
    ReadFloatBits(s, view.PixelsPerUnitX);
    ReadFloatBits(s, view.PixelsPerUnitY);
    StreamReadU32(s, view.UnitsPerPixel);
    ReadFloatBits(s, view.LayeringScale);
    ReadMRect(s, view.NearBounds);
    // Comes last because it works from the extents, rotation and scales just read.
    SetVisibleBounds(view);
    return s;
}

}  // namespace qp
