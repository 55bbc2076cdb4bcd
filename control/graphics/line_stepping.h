// Integer line stepping: the pixels of a line in order, the filling between
// two parallel edges of a wide line, and the square roots of short lengths.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace qp {

inline constexpr int32_t kSqrtTableSize = 170;

namespace detail {
// For v below 2^32.
constexpr int32_t IntegerSqrt(int64_t v) {
    int64_t low = 0;
    int64_t high = int64_t{1} << 16;
    while (high - low > 1) {
        const int64_t middle = (low + high) / 2;
        if (middle * middle <= v) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return static_cast<int32_t>(low);
}
constexpr std::array<int32_t, kSqrtTableSize> MakeSqrtTable() {
    std::array<int32_t, kSqrtTableSize> table{};
    for (int32_t i = 0; i < kSqrtTableSize; ++i) {
        // sqrt(i) x 1024 = sqrt(i x 2^20), so the floor is exact in integers.
        table[i] = IntegerSqrt(static_cast<int64_t>(i) << 20);
    }
    return table;
}
}  // namespace detail

// Entry i is the floor of sqrt(i) x 1024.
inline constexpr std::array<int32_t, kSqrtTableSize> kSqrtTable = detail::MakeSqrtTable();

// Calls plot(x, y) for every pixel from the first point to the last, both
// included. A minor axis that steps backwards starts its error one lower, so
// that a line drawn from either end covers the same pixels.
template <typename Plot>
void BresenhamLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot&& plot) {
    const int32_t adx = std::abs(x2 - x1);
    const int32_t sx = x2 < x1 ? -1 : 1;
    const int32_t ady = std::abs(y2 - y1);
    const int32_t sy = y2 < y1 ? -1 : 1;
    int32_t x = x1;
    int32_t y = y1;
    plot(x, y);
    if (adx >= ady) {
        int32_t e = -adx - (sy < 0 ? 1 : 0);
        while (x != x2) {
            e += 2 * ady;
            if (e >= 0) {
                y += sy;
                e -= 2 * adx;
            }
            x += sx;
            plot(x, y);
        }
    } else {
        int32_t e = -ady - (sx < 0 ? 1 : 0);
        while (y != y2) {
            e += 2 * adx;
            if (e >= 0) {
                x += sx;
                e -= 2 * ady;
            }
            y += sy;
            plot(x, y);
        }
    }
}

// Calls handle(a, b) for every point of the first octant of the midpoint
// circle of the given radius, from (0, radius) on while a <= b. A handler
// that returns a bool ends the walk by returning false.
template <typename Handle>
void MidpointCircle(int32_t radius, Handle&& handle) {
    int32_t x = 0;
    int32_t y = radius;
    // 4 (x - y) reaches past 32 bits for radii above 2^29.
    int64_t d = 3 - 2 * int64_t{radius};
    while (x <= y) {
        if constexpr (std::is_same_v<decltype(handle(x, y)), bool>) {
            if (!handle(x, y)) {
                return;
            }
        } else {
            handle(x, y);
        }
        if (d >= 0) {
            d += 4 * (int64_t{x} - y) + 10;
            --y;
        } else {
            d += 4 * int64_t{x} + 6;
        }
        ++x;
    }
}

// Fills between edge A, from (ax, ay) to (bx, by), and edge B, the same edge
// starting at (cx, cy), stepping along the major axis over both edges. Edge B
// waits at its start until the stepping reaches it and edge A stays at its end
// from there on, so the spans close both ends. span(x on A, y on A, y on B) for
// mostly horizontal edges, span(x on A, y, x on B) otherwise; a 45-degree edge
// steps along y. B must lie ahead of A along the direction of travel.
template <typename Span>
void BresenhamEdges(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, Span&& span) {
    const int32_t dx = bx - ax;
    const int32_t dy = by - ay;
    const int32_t sx = dx < 0 ? -1 : 1;
    const int32_t sy = dy < 0 ? -1 : 1;
    const int64_t adx = std::abs(dx);
    const int64_t ady = std::abs(dy);
    const bool x_major = adx > ady;
    // Along the major axis: where A starts and ends, how far B starts ahead of
    // A, and the stepping sign; across it: A's and B's start and the sign.
    const int32_t major_a = x_major ? ax : ay;
    const int32_t major_b = x_major ? bx : by;
    const int32_t major_step = x_major ? sx : sy;
    const int64_t major_length = x_major ? adx : ady;
    const int64_t minor_length = x_major ? ady : adx;
    const int32_t minor_step = x_major ? sy : sx;
    const int32_t lead = x_major ? cx - ax : cy - ay;
    const int64_t delay = static_cast<int64_t>(std::abs(lead)) * 2 * minor_length;
    const int64_t steps = static_cast<int64_t>(lead) * major_step + major_length;
    if (lead * major_step < 0) {
        return;
    }
    int32_t major = major_a;
    int32_t minor_on_a = x_major ? ay : ax;
    int32_t minor_on_b = x_major ? cy : cx;
    int64_t error_a = -major_length - (minor_step < 0 ? 1 : 0);
    int64_t error_b = error_a - delay;
    const auto emit = [&] {
        if (x_major) {
            span(major, minor_on_a, minor_on_b);
        } else {
            span(minor_on_a, major, minor_on_b);
        }
    };
    emit();
    for (int64_t i = 0; i < steps; ++i) {
        major += major_step;
        error_a += 2 * minor_length;
        if (error_a >= 0) {
            minor_on_a += minor_step;
            error_a -= 2 * major_length;
        }
        error_b += 2 * minor_length;
        if (error_b >= 0) {
            minor_on_b += minor_step;
            error_b -= 2 * major_length;
        }
        if (major == major_b) {
            error_a -= delay;
        }
        emit();
    }
}

}  // namespace qp
