// MapView: the transform between Mercator positions and the pixels of a canvas.
// A Mercator rectangle is shown on a canvas of a given pixel size, optionally
// turned by whole degrees about a centre. A view is a plain value, built once
// per frame or request and carried whole in messages (78 bytes).
//
// View-relative units are a position minus (MinLat, MinLon), longitude
// differences wrapped unless an operation says otherwise. Pixel values are 16
// bits: positions far outside the view are clipped or filtered first.
//
// A view on a canvas less than two pixels wide or high, or of a rectangle with
// no extent, is empty: it has no scale, nothing is near, visible or overlapping,
// and every pixel is its upper left corner.
#pragma once

#include <cmath>
#include <cstdint>

#include "control/graphics/gr_point.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

inline constexpr int32_t kMapViewStreamBytes = 78;

struct MapView {
    // The rectangle shown: the corners of the unrotated canvas.
    int32_t MinLat = 0;
    int32_t MinLon = 0;
    int32_t MaxLat = 0;
    int32_t MaxLon = 0;
    int32_t ExtentLat = 0;
    int32_t ExtentLon = 0;  // wrapped
    int16_t PixelWidth = 0;
    int16_t PixelHeight = 0;
    int16_t RotateDegrees = 0;  // 0: no rotation
    float CosRotate = 0.0f;
    float SinRotate = 0.0f;
    // The rotation centre, view-relative.
    int32_t RotateLat = 0;
    int32_t RotateLon = 0;
    float PixelsPerUnitX = 0.0f;
    float PixelsPerUnitY = 0.0f;
    int32_t UnitsPerPixel = 0;
    // Ground metres per pixel at the centre latitude over the layering scale
    // factor: picks the map layers.
    float LayeringScale = 0.0f;
    // View-relative bounding boxes of the canvas mapped back through the
    // rotation, and of the canvas enlarged by half its extent on every side.
    // VisibleBounds does not travel; ReadMapView sets it again.
    MRect VisibleBounds;
    MRect NearBounds;
};

// A pixel of a line being clipped, before it is known to fit in 16 bits.
struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// One segment converted to pixels.
struct PixelSegment {
    bool visible = false;
    GRPoint from;
    GRPoint to;
};

void MapViewSetup(MapView& view, const MRect& rect, GRPoint pixel_size, int16_t rotate_degrees,
                  const MPosition& rotate_centre, float layering_scale_factor);
// Inline, with the relative position and the near test below: the drawing
// takes them per vertex and per point.
[[nodiscard]] inline bool MapViewIsEmpty(const MapView& view) {
    const auto has_scale = [](float f) { return std::isfinite(f) && f != 0.0f; };
    return !has_scale(view.PixelsPerUnitX) || !has_scale(view.PixelsPerUnitY);
}

inline void MapViewToRelative(const MapView& view, MPosition& p) {
    p.MLat = SubInt32(p.MLat, view.MinLat);
    p.MLon = MercatorLonDelta(p.MLon, view.MinLon);
}
// The position's longitude relative to the view, taken within half the world
// of the view's middle instead of its west edge: a view is at most half the
// world wide, so no position in it or beside it wraps round to the far side.
inline int64_t MapViewRelativeLonAboutMiddle(const MapView& view, int32_t lon) {
    const int32_t half = view.ExtentLon / 2;
    MPosition middle{0, AddInt32(view.MinLon, half)};
    MPositionWrapLon(middle);
    return int64_t{MercatorLonDelta(lon, middle.MLon)} + half;
}
// Returns the new MLat.
int32_t MapViewFromRelative(const MapView& view, MPosition& p);
void MapViewToRelativeNoWrap(const MapView& view, MPosition& p);
void MapViewFromRelativeNoWrap(const MapView& view, MPosition& p);

// Relative positions turned about the rotation centre, and back.
void MapViewRotate(const MapView& view, MPosition& p);
void MapViewUnrotate(const MapView& view, MPosition& p);
// The bounding box of the rectangle's corners rotated (back: unrotated).
void MapViewRotateRect(const MapView& view, MRect& rect, bool back);

void MapViewRelativeToPixel(const MapView& view, const MPosition& relative, GRPoint& pixel);
void MapViewPixelToRelative(const MapView& view, GRPoint pixel, MPosition& relative);
void MapViewPositionToPixel(const MapView& view, const MPosition& position, GRPoint& pixel);
void MapViewPixelToPosition(const MapView& view, GRPoint pixel, MPosition& position);
// False, with nothing written, when the position lies outside NearBounds.
[[nodiscard]] bool MapViewPositionToPixelIfNear(const MapView& view, const MPosition& position, GRPoint& pixel);
// The position relative to the view when it lies within NearBounds. Its
// longitude is taken about the view's middle: the near bounds reach half the
// view's width beyond its east edge, past the meridian opposite its west edge
// when the view is almost half the world wide.
[[nodiscard]] inline bool MapViewRelativeIfNear(const MapView& view, const MPosition& position, MPosition& p) {
    if (MapViewIsEmpty(view)) {
        return false;
    }
    const MRect& near = view.NearBounds;
    const int64_t lon = MapViewRelativeLonAboutMiddle(view, position.MLon);
    if (lon < near.MinLon || lon > near.MaxLon) {
        return false;
    }
    p = {SubInt32(position.MLat, view.MinLat), static_cast<int32_t>(lon)};
    return !(p.MLat < near.MinLat || p.MLat > near.MaxLat);
}
// Whether MapViewPositionToPixelIfNear finds the position near, without
// making its pixel.
[[nodiscard]] inline bool MapViewPositionIsNear(const MapView& view, const MPosition& position) {
    MPosition p;
    return MapViewRelativeIfNear(view, position, p);
}

// Ends already relative and rotated; false when nothing of the segment is
// visible, else both ends clipped and converted.
[[nodiscard]] bool MapViewRelSegmentToPixels(const MapView& view, MPosition from, MPosition to, GRPoint& pixel_from,
                                             GRPoint& pixel_to);
// A segment between two positions, taken the short way across the 180°
// meridian.
[[nodiscard]] bool MapViewSegmentToPixels(const MapView& view, const MPosition& from, const MPosition& to,
                                          GRPoint& pixel_from, GRPoint& pixel_to);
// The segment as it stands, and the copy of it one world width east or west
// that may also show in the view.
void MapViewSegmentToPixelsWrapped(const MapView& view, const MPosition& from, const MPosition& to,
                                   PixelSegment& direct, PixelSegment& shifted);

// Clip to the view's relative box, to the canvas, and to the canvas enlarged by
// half its size on every side, their edges included (a segment along the
// canvas's first column is drawn there). False when nothing remains.
[[nodiscard]] bool MapViewClipRelative(const MapView& view, MPosition& from, MPosition& to);
[[nodiscard]] bool MapViewClipLine(const MapView& view, PixelPoint& from, PixelPoint& to);
[[nodiscard]] bool MapViewClipLineExtended(const MapView& view, PixelPoint& from, PixelPoint& to);
// The same clip to the pixel box [0, right] x [0, bottom] of the polygon
// clipper, whose edges lie beyond the canvas: a segment that only runs along
// them is not kept.
[[nodiscard]] bool ClipPixelLine(PixelPoint& from, PixelPoint& to, int32_t right, int32_t bottom);

[[nodiscard]] bool MapViewRectOverlapsVisible(const MapView& view, const MRect& rect);
[[nodiscard]] bool MapViewRectOverlapsNear(const MapView& view, const MRect& rect);
// These two also try the rectangle one world width east or west.
[[nodiscard]] bool MapViewRectOverlaps(const MapView& view, const MRect& rect);
[[nodiscard]] bool MapViewRectContainsCentre(const MapView& view, const MRect& rect);
// True when the rectangle is at least n pixels wide or high in the view.
[[nodiscard]] bool MapViewRectSpansPixels(const MapView& view, int16_t n, const MRect& rect);

BinaryStream& WriteMapView(BinaryStream& s, const MapView& view);
BinaryStream& ReadMapView(BinaryStream& s, MapView& view);

}  // namespace qp
