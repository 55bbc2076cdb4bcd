// Areas of the closed map borders.
#include "program/custommap/border_area.h"

#include <algorithm>
#include <cmath>

#include "platform/conversions/numbers.h"

namespace ktv {

double PolygonArea(const BorderPoints& points) {
    const size_t n = points.size();
    if (n < 3) {
        return 0;
    }
    // The shoelace sum, in doubles: map coordinates reach 2e7, so products
    // reach 4e14 and stay exact.
    double twice = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto& [x0, y0] = points[i];
        // The modulo joins the last node to the first. For (0,0), (10,0), (10,10), (0,10) the
        // terms are 0, 100, 100 and 0, so the area is 200 / 2 = 100.
        const auto& [x1, y1] = points[(i + 1) % n];
        twice += static_cast<double>(x0) * y1 - static_cast<double>(x1) * y0;
    }
    // The sum is negative for a clockwise ring; the absolute value makes the direction of the
    // nodes irrelevant.
    return std::fabs(twice) / 2;
}

namespace {

using DoublePoint = std::pair<double, double>;

// One pass of the clipper against the half plane where `inside` holds; the
// crossing of an edge with the boundary comes from `cross`.
template <typename Inside, typename Cross>
std::vector<DoublePoint> ClipAgainst(const std::vector<DoublePoint>& ring, Inside inside, Cross cross) {
    std::vector<DoublePoint> out;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const DoublePoint& a = ring[i];
        const DoublePoint& b = ring[(i + 1) % n];
        const bool in_a = inside(a);
        const bool in_b = inside(b);
        // Each edge gives its start if that is inside, then the crossing if its ends lie on
        // different sides. Clipping (0,0), (10,0), (10,10), (0,10) to x <= 4 gives (0,0), (4,0),
        // (4,10), (0,10).
        if (in_a) {
            out.push_back(a);
        }
        if (in_a != in_b) {
            out.push_back(cross(a, b));
        }
    }
    return out;
}

DoublePoint AtX(const DoublePoint& a, const DoublePoint& b, double x) {
    // The clipper asks only for edges whose ends lie on different sides of x, so the divisor is
    // not zero. From (0,0) to (10,20) at x = 4, t is 0.4 and the crossing is (4,8).
    const double t = (x - a.first) / (b.first - a.first);
    return {x, a.second + t * (b.second - a.second)};
}

DoublePoint AtY(const DoublePoint& a, const DoublePoint& b, double y) {
    const double t = (y - a.second) / (b.second - a.second);
    return {a.first + t * (b.first - a.first), y};
}

// The sum of PolygonArea again, on doubles because crossings need not fall on whole units. A
// border wholly outside the box arrives as an empty ring and gives 0.
double RingArea(const std::vector<DoublePoint>& ring) {
    const size_t n = ring.size();
    if (n < 3) {
        return 0;
    }
    double twice = 0;
    for (size_t i = 0; i < n; ++i) {
        twice += ring[i].first * ring[(i + 1) % n].second - ring[(i + 1) % n].first * ring[i].second;
    }
    return std::fabs(twice) / 2;
}

// The box corners may come in any order. Each of the four passes clips the result of the one
// before. Where a concave border falls into several pieces, the ring joins them by edges along the
// box side, which cancel out in the area.
std::vector<DoublePoint> ClipRing(const BorderPoints& points, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const double left = std::min(x0, x1);
    const double right = std::max(x0, x1);
    const double bottom = std::min(y0, y1);
    const double top = std::max(y0, y1);
    std::vector<DoublePoint> ring;
    ring.reserve(points.size());
    for (const auto& [x, y] : points) {
        ring.emplace_back(x, y);
    }
    ring = ClipAgainst(
        ring, [&](const DoublePoint& p) { return p.first >= left; },
        [&](const DoublePoint& a, const DoublePoint& b) { return AtX(a, b, left); });
    ring = ClipAgainst(
        ring, [&](const DoublePoint& p) { return p.first <= right; },
        [&](const DoublePoint& a, const DoublePoint& b) { return AtX(a, b, right); });
    ring = ClipAgainst(
        ring, [&](const DoublePoint& p) { return p.second >= bottom; },
        [&](const DoublePoint& a, const DoublePoint& b) { return AtY(a, b, bottom); });
    ring = ClipAgainst(
        ring, [&](const DoublePoint& p) { return p.second <= top; },
        [&](const DoublePoint& a, const DoublePoint& b) { return AtY(a, b, top); });
    return ring;
}

}  // namespace

float LargestClosedBorderArea(BorderLibrary& borders) {
    double largest = 0;
    for (const BorderShape& shape : ReadBorders(borders)) {
        if (shape.closed) {
            largest = std::max(largest, PolygonArea(shape.points));
        }
    }
    return static_cast<float>(largest);
}

float ClosedBorderAreaInBox(BorderLibrary& borders, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    double total = 0;
    for (const BorderShape& shape : ReadBorders(borders)) {
        if (shape.closed) {
            // Each border is measured on its own, so ground covered by two overlapping borders
            // counts twice.
            total += RingArea(ClipRing(shape.points, x0, y0, x1, y1));
        }
    }
    return static_cast<float>(total);
}

int32_t WidenedCorridor(float area, int32_t width) {
    const float w = static_cast<float>(width);
    // With area 25,000,000 and width 100 the quotient is 2500, so the width becomes sqrt(13157.9),
    // rounded to 115. Feeding 115 back gives about 1890 and changes nothing. Width 0 divides to
    // infinity for a positive area and is widened; with area 0 the quotient is not a number, the
    // comparison fails and 0 is returned.
    if (area / (w * w) > 2000.0F) {
        return platform::CLng(std::sqrt(static_cast<double>(area) / 1900));
    }
    return width;
}

}  // namespace ktv
