// The view that every call names by two map corners, and how one straight piece
// between two map points is brought into it: relative to the lower-left corner,
// the short way across the 180° meridian, and clipped to the view's extent.
#pragma once

#include <cstdint>

#include "pendrow/pendrow.h"

namespace pendrow {

inline constexpr int64_t kWorldWidth = 39940650;
inline constexpr int64_t kHalfWorldWidth = 19970325;

// `x` brought into ±kHalfWorldWidth by whole world widths.
[[nodiscard]] int64_t WrapX(int64_t x);

struct MapView {
    int64_t origin_x = 0;
    int64_t origin_y = 0;
    int64_t extent_x = 0;
    int64_t extent_y = 0;

    // A view whose extent is not positive on both axes has no usable scale.
    [[nodiscard]] bool IsUsable() const { return extent_x > 0 && extent_y > 0; }
};

[[nodiscard]] MapView MakeMapView(const MapPoint& lower_left, const MapPoint& upper_right);

// A piece in map units relative to the view's origin.
struct ViewPiece {
    int64_t x1;
    int64_t y1;
    int64_t x2;
    int64_t y2;
};

// The part of the piece a-b that lies in the usable view `view`; false when none does.
[[nodiscard]] bool ClipToView(const MapView& view, const MapPoint& a, const MapPoint& b, ViewPiece* piece);

}  // namespace pendrow
