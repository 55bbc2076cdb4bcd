// Segment geometry: bearings, offsets, corridor corners and their joins, and
// the hit test of one segment.
#include "carvel/cut_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "carvel/cut_polyline.h"

namespace carvel {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

// The bounds are tested before the cast because converting an out-of-range double to an integer is
// undefined behaviour. NaN, as from 0 / 0 at a view scale of zero, fails both comparisons and so
// needs its own test.
int32_t TruncToI32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

int32_t AddClamped(int32_t value, int64_t delta) {
    // Summed in 64 bits, so 2147483647 plus 1 stays at 2147483647 and does not turn negative.
    const int64_t sum = static_cast<int64_t>(value) + delta;
    if (sum > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (sum < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(sum);
}

double CCutLine::Bearing(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    // Handled first because the quotient below would divide by zero.
    if (dx == 0) {
        return dy >= 0 ? 0.0 : 180.0;
    }
    // The absolute values give an angle of 0 to 90 degrees from the east-west axis, which the
    // signs then place in its quadrant. From (0, 0) to (3, -3), a is 45 and the bearing 90 + 45 =
    // 135.
    const double a = std::atan(std::fabs(dy) / std::fabs(dx)) * kDegreesPerRadian;
    if (dx > 0) {
        return dy >= 0 ? 90.0 - a : 90.0 + a;
    }
    return dy >= 0 ? 270.0 + a : 270.0 - a;
}

CutPoint CCutLine::OffsetPoint(int32_t x, int32_t y, double distance, double bearing) {
    // fmod keeps the sign of its argument, so -90 stays -90 and needs a full turn added to become
    // 270.
    double b = std::fmod(bearing, 360.0);
    if (b < 0) {
        b += 360.0;
    }
    // Per quadrant, with the angle measured from the nearest east-west axis.
    double t;
    double sign_x;
    double sign_y;
    if (b < 90) {
        t = 90 - b, sign_x = 1, sign_y = 1;
    } else if (b < 180) {
        t = b - 90, sign_x = 1, sign_y = -1;
    } else if (b < 270) {
        t = 270 - b, sign_x = -1, sign_y = -1;
    } else {
        t = b - 270, sign_x = -1, sign_y = 1;
    }
    const double radians = t / kDegreesPerRadian;
    // The offset is truncated before it is added, so its rounding does not depend on where the
    // point lies. Distance 100 at bearing 135 gives t = 45 and the offset (70, -70).
    const double dx = std::trunc(sign_x * distance * std::cos(radians));
    const double dy = std::trunc(sign_y * distance * std::sin(radians));
    return {TruncToI32(x + dx), TruncToI32(y + dy)};
}

int CCutLine::SetEnds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int force) {
    // Tested before any member is written, so a refused call leaves the old ends and derived
    // values in agreement.
    if (force == 0 && x1 == x2 && y1 == y2) {
        return 0;
    }
    x1_ = x1, y1_ = y1, x2_ = x2, y2_ = y2;
    double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    // Recorded before dx is replaced, because IntersectEdge must still be able to tell a vertical
    // line from a merely steep one.
    vertical_ = dx == 0 ? 1 : 0;
    if (dx == 0) {
        dx += kVerticalDx;
    }
    slope_ = dy / dx;
    bearing_ = Bearing(x1, y1, x2, y2);
    left_bearing_ = bearing_ - 90;
    if (left_bearing_ < 0) {
        left_bearing_ += 360;
    }
    right_bearing_ = bearing_ + 90;
    // Exactly 360, from a bearing of 270, is left as it is; OffsetPoint folds it to 0.
    if (right_bearing_ > 360) {
        right_bearing_ -= 360;
    }
    intercept_ = y1 - x1 * slope_;
    box_[0] = std::min(x1, x2);
    box_[1] = std::max(x1, x2);
    box_[2] = std::min(y1, y2);
    box_[3] = std::max(y1, y2);
    length_ = std::sqrt(dy * dy + (static_cast<double>(x2) - x1) * (static_cast<double>(x2) - x1));
    if (engine_ != nullptr) {
        ComputeCorridor();
    }
    // Each accepted call puts both sizes back to 3, so sizes given through the setters have to be
    // set again after the ends change.
    node_size_ = 3;
    select_size_ = 3;
    return 1;
}

void CCutLine::ComputeCorridor() {
    const double h = engine_ != nullptr ? engine_->Row(row_).corridor_half_width : 0;
    // The corners run round the corridor: left start, left end, right end, right start, then the
    // first again to close the ring. For (0, 0) to (0, 100) and h = 10000 they are (-10000, 0),
    // (-10000, 100), (10000, 100) and (10000, 0).
    corridor_[0] = OffsetPoint(x1_, y1_, h, left_bearing_);
    corridor_[1] = OffsetPoint(x2_, y2_, h, left_bearing_);
    corridor_[2] = OffsetPoint(x2_, y2_, h, right_bearing_);
    corridor_[3] = OffsetPoint(x1_, y1_, h, right_bearing_);
    corridor_[4] = corridor_[0];
}

// Reads the neighbours' corridor corners as they stand, so ComputeCorridor must have run for them
// first. The segment's own corners are copied at the start, and any corner that finds no meeting
// point keeps that value.
void CCutLine::JoinCorridorEdges(const CCutPolyline& polyline) {
    for (int i = 0; i < 4; ++i) {
        joined_[i] = corridor_[i];
    }
    CCutLine left;
    CCutLine right;
    (void)left.SetEnds(corridor_[0].x, corridor_[0].y, corridor_[1].x, corridor_[1].y, 1);
    (void)right.SetEnds(corridor_[3].x, corridor_[3].y, corridor_[2].x, corridor_[2].y, 1);

    const int n = polyline.GetSize();
    int p = -1;
    for (int i = 0; i < n; ++i) {
        // Found by address, since the stored index may differ from the position; a copy of a
        // segment would not be found and would stay unjoined.
        if (&polyline.GetAt(i) == this) {
            p = i;
            break;
        }
    }
    // A point (the seed, or the zero-length segment that an undo makes of it)
    // has no direction and so no edges to meet: neither it nor its neighbour
    // joins at that end.
    if (p < 0 || index_ == kSeedIndex || IsPoint()) {
        return;
    }
    const bool last = p == n - 1;
    bool join_next = false;
    bool join_previous = false;
    if (index_ == 0) {
        join_next = !last;
    } else if (last) {
        join_previous = true;
    } else {
        join_next = join_previous = true;
    }
    // The index decides, and indexes are only renumbered by some operations,
    // so a neighbour may be missing where the index says there is one.
    if (join_next && p + 1 < n && !polyline.GetAt(p + 1).IsPoint()) {
        const CCutLine& next = polyline.GetAt(p + 1);
        // Edges are passed start to end, left as 0 to 1 and right as 3 to 2, so that their
        // bearings can be compared with those of this segment's edges.
        if (auto point = left.IntersectEdge(next.corridor_[0], next.corridor_[1])) {
            joined_[1] = *point;
        }
        if (auto point = right.IntersectEdge(next.corridor_[3], next.corridor_[2])) {
            joined_[2] = *point;
        }
    }
    if (join_previous && p - 1 >= 0 && !polyline.GetAt(p - 1).IsPoint()) {
        const CCutLine& previous = polyline.GetAt(p - 1);
        if (auto point = left.IntersectEdge(previous.corridor_[0], previous.corridor_[1])) {
            joined_[0] = *point;
        }
        if (auto point = right.IntersectEdge(previous.corridor_[3], previous.corridor_[2])) {
            joined_[3] = *point;
        }
    }
}

std::optional<CutPoint> CCutLine::IntersectEdge(CutPoint a, CutPoint b) const {
    CCutLine other;
    (void)other.SetEnds(a.x, a.y, b.x, b.y, 1);
    // The difference is folded to the shorter way round: bearings 350 and 10 differ by 340, which
    // becomes 20.
    double d = std::fabs(bearing_ - other.bearing_);
    if (d > 180) {
        d = 360 - d;
    }
    if (d > 120) {
        return std::nullopt;
    }
    // Two vertical lines are parallel even when their stand-in slopes differ
    // (they scale with the length).
    if (slope_ == other.slope_ || (vertical_ != 0 && other.vertical_ != 0)) {
        return std::nullopt;
    }
    double x;
    double y;
    if (other.vertical_ != 0) {
        x = other.x1_;
        y = intercept_ + slope_ * x;
    } else if (vertical_ != 0) {
        x = x1_;
        y = other.intercept_ + other.slope_ * x;
    } else {
        // Equal slopes have already returned, so the divisor is not zero. For y = x and y = 10 - x
        // this is (0 - 10) / (-1 - 1) = 5.
        x = (intercept_ - other.intercept_) / (other.slope_ - slope_);
        // A horizontal line supplies its own y directly, without rounding from a product.
        if (other.slope_ == 0) {
            y = other.y1_;
        } else if (slope_ != 0) {
            y = intercept_ + slope_ * x;
        } else {
            y = y1_;
        }
    }
    return CutPoint{TruncToI32(x), TruncToI32(y)};
}

int CCutLine::HitTest(int32_t x, int32_t y) {
    // Pixel sizes become map units at each call because the view scale can change between calls:
    // size 3 at scale 2.5 reaches 7 units. Without an engine the scale, and so the reach, is 0.
    node_reach_ = TruncToI32(node_size_ * Scale());
    select_reach_ = TruncToI32(select_size_ * Scale());
    const double reach = node_reach_;
    if (x < box_[0] - reach || x > box_[1] + reach || y < box_[2] - reach || y > box_[3] + reach) {
        return kHitNone;
    }
    // Ends are tested before the band, so a click on a node does not count as inside. Where both
    // squares overlap, the start wins.
    if (NearNode(x1_, y1_, x, y) != 0) {
        return kHitStart;
    }
    if (NearNode(x2_, y2_, x, y) != 0) {
        return kHitEnd;
    }
    return InsideBand(x, y) ? kHitInside : kHitNone;
}

int CCutLine::NearNode(int32_t node_x, int32_t node_y, int32_t x, int32_t y) const {
    const int64_t reach = node_reach_;
    // Widened first, as the difference of two 32-bit coordinates may not fit in 32 bits. The limit
    // itself counts as near.
    return std::llabs(static_cast<int64_t>(x) - node_x) <= reach &&
                   std::llabs(static_cast<int64_t>(y) - node_y) <= reach
               ? 1
               : 0;
}

int CCutLine::SideOfLine(double ax, double ay, double bx, double by, double x, double y) {
    // For the line (0, 0) to (0, 10) and the point (-1, 5) the product is 10, so the point is on
    // the left.
    const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    return cross > 0 ? 1 : cross < 0 ? 2 : 0;
}

// The band is the select box: the segment widened by the select reach on both
// sides. A point on its outline counts as inside; a band of no width or no
// length holds nothing.
bool CCutLine::InsideBand(int32_t x, int32_t y) const {
    const double r = select_reach_;
    const CutPoint a0 = OffsetPoint(x1_, y1_, r, left_bearing_);
    const CutPoint a1 = OffsetPoint(x2_, y2_, r, left_bearing_);
    const CutPoint b1 = OffsetPoint(x2_, y2_, r, right_bearing_);
    const CutPoint b0 = OffsetPoint(x1_, y1_, r, right_bearing_);
    const int left_side = SideOfLine(a0.x, a0.y, a1.x, a1.y, x, y);
    const int right_side = SideOfLine(b0.x, b0.y, b1.x, b1.y, x, y);
    const int start_side = SideOfLine(a0.x, a0.y, b0.x, b0.y, x, y);
    const int end_side = SideOfLine(a1.x, a1.y, b1.x, b1.y, x, y);
    // Opposite edges run the same way, so a point between them gets different sides. With the
    // segment (0, 0) to (0, 100) and reach 3, the point (1, 50) gives 2 and 1 for the long edges,
    // 1 and 2 for the short ones. At reach 0 the long edges coincide and their sides are equal.
    return left_side != right_side && start_side != end_side;
}

CutPoint CCutLine::MapToScreen(int32_t x, int32_t y) const {
    if (engine_ == nullptr) {
        return {};
    }
    // Pixel rows grow downward while map y grows north, so y is measured from the top edge: with
    // map_y1 = 1000 and scale 10, y = 900 lands on row 10.
    return {TruncToI32((x - engine_->map_x0) / engine_->scale), TruncToI32((engine_->map_y1 - y) / engine_->scale)};
}

}  // namespace carvel
