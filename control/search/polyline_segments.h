// House numbers along a line feature: the segment records of a street line
// give, per run of edges, the first and last number on each side. These
// helpers decode the records and place a number on the line, 20 m off it on
// its side, for the address search.
#pragma once

#include <cstdint>

#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/positions/mercator_position.h"

namespace qp {

// Coordinate arithmetic on numbers from a file: scaled and added in 64 bits
// and kept as the stored 32-bit values (wrapping, never overflowing), and
// reals truncated toward zero within the i32 range.
[[nodiscard]] inline int32_t ScaledCoordinate(int32_t v, uint16_t scale) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * scale);
}
[[nodiscard]] inline int32_t AddCoordinates(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(a) + b);
}
[[nodiscard]] int32_t TruncateToI32(double v);

// The numbers of one segment. left_to and right_to carry over: on entry they
// hold the previous segment's end numbers (0 for a line's first segment).
struct SegmentNumbers {
    int32_t left_from = 0;
    int32_t left_to = 0;
    int32_t right_from = 0;
    int32_t right_to = 0;
    bool left_open = false;
    bool right_open = false;
};

// Decodes one record for the number whose lowest byte is `number_low`: a
// side is open when the number may lie on it (its parity, or any parity for
// the mixed kinds). Record fields: kind is the type, span the edge count,
// first = {start step, span}, second = {left start step, left span, right
// start step, right span}.
void DecodePolylineSegment(const SegmentRecord& segment, uint8_t number_low, SegmentNumbers& numbers);

inline constexpr uint8_t kLeftSide = 1;
inline constexpr uint8_t kRightSide = 0;

// The position of `number` on the line, moved 20 units to its side; false
// when no segment holds it. The left side is tried first.
[[nodiscard]] bool LocateNumberOnLine(const LineFeature& line, uint32_t number, uint8_t& side, MPosition& position);

// The walk along one segment's edges (vertex indexes first_edge to last,
// inclusive, deltas) from its start point to the number's fraction of the
// segment length. False when no edge is reached (an undefined fraction, or a
// zero length).
[[nodiscard]] bool InterpolateAlongLine(const MPosition& start, const FeatureParts& parts, uint32_t first_edge,
                                        uint32_t last, uint32_t number, double length, int32_t from, int32_t to,
                                        MPosition& position, uint8_t side);

}  // namespace qp
