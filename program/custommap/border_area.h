// Areas of the closed map borders, in map units squared: a border's area is
// the area its nodes enclose, whatever its shape. The corridor widening of the
// master map and the large-map guard of the build both read them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "program/shell/border_library.h"

namespace ktv {

using BorderPoints = std::vector<std::pair<int32_t, int32_t>>;

// The area a ring of nodes encloses (the last node joins the first; a closing
// node equal to the first changes nothing). Never negative.
[[nodiscard]] double PolygonArea(const BorderPoints& points);

// The largest area of a closed border; 0 without one. Open polylines never count.
[[nodiscard]] float LargestClosedBorderArea(BorderLibrary& borders);

// The summed area of the closed borders' parts inside the box.
[[nodiscard]] float ClosedBorderAreaInBox(BorderLibrary& borders, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The corridor width that keeps the largest closed border within about 1900
// corridor widths squared: when area / (width x width), in single precision,
// is above 2000, the rounded square root of area / 1900; else `width` as it is.
[[nodiscard]] int32_t WidenedCorridor(float area, int32_t width);

}  // namespace ktv
