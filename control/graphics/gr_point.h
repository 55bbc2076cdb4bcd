// GRPoint: a pixel position on a canvas, x to the right, y downwards, (0, 0) the
// upper left pixel.
#pragma once

#include <cstdint>

namespace qp {

struct GRPoint {
    int16_t x = 0;
    int16_t y = 0;
};

}  // namespace qp
