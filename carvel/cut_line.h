// One segment of a border: its ends, the values derived from them (bearing,
// slope, box, corridor corners), the joined corridor and the hit test.
#pragma once

#include <cstdint>
#include <optional>

#include "carvel/cut_attributes.h"

namespace carvel {

class CCutPolyline;

// Hit codes of a segment.
inline constexpr int kHitNone = 0;
inline constexpr int kHitStart = 1;
inline constexpr int kHitEnd = 2;
inline constexpr int kHitInside = 3;

// The index of the lone first point of a polyline that has fewer than two
// real segments.
inline constexpr int32_t kSeedIndex = -1;

// Saturating conversions: coordinates come from the caller and offsets from
// its attribute tables, and a sum outside i32 must not wrap.
[[nodiscard]] int32_t TruncToI32(double value);
[[nodiscard]] int32_t AddClamped(int32_t value, int64_t delta);

class CCutLine {
public:
    // A segment that takes its half-width, node and select sizes and scale
    // from `engine`; without one it is a bare line (the corridor edges).
    explicit CCutLine(const CutAttributes* engine = nullptr, int32_t row = kOpenRow) : engine_(engine), row_(row) {}

    // Sets the ends and everything derived from them. Without force a segment
    // of zero length is refused (returns 0) and nothing changes.
    int SetEnds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int force);

    // (x, y) moved by `distance` along the compass bearing `bearing`
    // (0 north, 90 east), each component truncated toward zero.
    [[nodiscard]] static CutPoint OffsetPoint(int32_t x, int32_t y, double distance, double bearing);
    // Degrees clockwise from north of the direction (x1, y1) -> (x2, y2), in
    // [0, 360); 0 for a zero-length direction.
    [[nodiscard]] static double Bearing(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // Corridor corners c0..c4 at the half-width of this segment's row.
    void ComputeCorridor();
    // The corridor with its long edges joined to those of the neighbouring
    // segments of `polyline` (which holds this segment); kept as the joined
    // corners P0..P3.
    void JoinCorridorEdges(const CCutPolyline& polyline);
    // Where the line a -> b meets the line of this segment; none when the two
    // directions differ by more than 120 degrees or the lines are parallel.
    [[nodiscard]] std::optional<CutPoint> IntersectEdge(CutPoint a, CutPoint b) const;

    // kHitStart / kHitEnd within the node reach of an end, kHitInside within
    // the select band along the segment, else kHitNone.
    [[nodiscard]] int HitTest(int32_t x, int32_t y);
    // 1 when (x, y) lies in the node square around (node_x, node_y).
    [[nodiscard]] int NearNode(int32_t node_x, int32_t node_y, int32_t x, int32_t y) const;
    // Which side of the line a -> b the point (x, y) lies on: 1 left, 2
    // right, 0 on it.
    [[nodiscard]] static int SideOfLine(double ax, double ay, double bx, double by, double x, double y);

    // Map point to pixel point in the engine's view.
    [[nodiscard]] CutPoint MapToScreen(int32_t x, int32_t y) const;

    int32_t x1() const { return x1_; }
    int32_t y1() const { return y1_; }
    int32_t x2() const { return x2_; }
    int32_t y2() const { return y2_; }
    CutPoint Start() const { return {x1_, y1_}; }
    CutPoint End() const { return {x2_, y2_}; }
    double left_bearing() const { return left_bearing_; }
    double right_bearing() const { return right_bearing_; }
    // Both ends in one point (judged by the box, as finishing a line does).
    bool IsPoint() const { return box_[0] == box_[1] && box_[2] == box_[3]; }

    int32_t index() const { return index_; }
    void set_index(int32_t index) { index_ = index; }
    int32_t row() const { return row_; }
    int32_t node_size() const { return node_size_; }
    void set_node_size(int32_t size) { node_size_ = size; }
    int32_t select_size() const { return select_size_; }
    void set_select_size(int32_t size) { select_size_ = size; }

    // P0..P3 of the last join.
    const CutPoint* joined() const { return joined_; }

private:
    // Tests read the derived values through their probe (tests/cut_probe.h).
    friend struct CutLineProbe;

    [[nodiscard]] double Scale() const { return engine_ != nullptr ? engine_->scale : 0.0; }
    [[nodiscard]] bool InsideBand(int32_t x, int32_t y) const;

    int32_t x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    double slope_ = 0;
    uint32_t vertical_ = 0;
    double bearing_ = 0;
    double left_bearing_ = 0;
    double right_bearing_ = 0;
    double intercept_ = 0;
    double length_ = 0;
    int32_t index_ = 0;
    double box_[4] = {0, 0, 0, 0};  // minX, maxX, minY, maxY
    int32_t node_size_ = 3;
    int32_t node_reach_ = 0;
    int32_t select_size_ = 3;
    int32_t select_reach_ = 0;
    const CutAttributes* engine_ = nullptr;
    int32_t row_ = kOpenRow;
    CutPoint corridor_[5];
    CutPoint joined_[4];
};

}  // namespace carvel
