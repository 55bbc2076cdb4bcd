/*
 * Finds where a house number lies on a street line by walking its vertices segment by segment.
 * LocateNumberOnLine keeps the running point, the segment's length and its remaining vertices,
 * while DecodePolylineSegment turns the record at a segment's first vertex into number ranges for
 * both sides. Ranges build on the previous segment's end numbers, so records must be decoded in
 * line order into the same SegmentNumbers. Once a range holds the number, InterpolateAlongLine
 * walks the segment's edges to the matching fraction of its length and shifts the point to its
 * side.
 */
#include "control/search/polyline_segments.h"

#include <climits>
#include <cmath>

#include "control/mapdb/positions/memo_math.h"

namespace qp {
namespace {

// Vertices after the first are deltas; a delta of (0, 0) marks a gap in the line, and the delta
// after it is a jump that is not part of the street.
bool IsBreak(const MPosition& v) {
    return v.MLat == 0 && v.MLon == 0;
}

bool Between(uint32_t number, int32_t a, int32_t b) {
    // Compared in 64 bits so that a number above 2147483647 does not turn negative. Both orders
    // are tried because a street's numbers may fall along the line.
    const int64_t n = number;
    return (n >= a && n <= b) || (n >= b && n <= a);
}

bool SameParity(int32_t first, uint8_t number_low) {
    // The lowest bit decides parity, so the number's low byte is enough, and the unsigned cast
    // gives the right bit for negative values too.
    return (static_cast<uint32_t>(first) & 1u) == (number_low & 1u);
}

}  // namespace

int32_t TruncateToI32(double v) {
    // Written as a negation so that NaN lands here as well and yields 0. Converting NaN or an
    // out-of-range double to int32_t is undefined, hence the limits on both ends.
    if (!(v > -2147483648.0)) {
        return std::isnan(v) ? 0 : INT32_MIN;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

void DecodePolylineSegment(const SegmentRecord& segment, uint8_t number_low, SegmentNumbers& n) {
    const int32_t old_left = n.left_to;
    const int32_t old_right = n.right_to;
    const int32_t start_step = segment.first[0];
    const int32_t span = segment.first[1];
    // Direction of counting. In kinds 4 to 7 one side's numbers are derived from the other's, one
    // step along or back in this direction.
    const int32_t s = span >= 0 ? 1 : -1;
    // Numbers come from the file: their sums wrap as the stored 32-bit values
    // do rather than overflow.
    switch (segment.kind) {
        case 1:
        case 2:
        case 3:
        case 8:
            n.left_from = AddCoordinates(old_left, segment.second[0]);
            n.left_to = AddCoordinates(n.left_from, segment.second[1]);
            n.right_from = AddCoordinates(old_right, segment.second[2]);
            n.right_to = AddCoordinates(n.right_from, segment.second[3]);
            break;
        case 4:
            // The left side carries the span and the right lies one inside it at both ends. From
            // an old left end of 0, step 1 and span 8 give left 1 to 9 and right 2 to 8.
            n.left_from = AddCoordinates(old_left, start_step);
            n.left_to = AddCoordinates(n.left_from, span);
            n.right_from = AddCoordinates(n.left_from, s);
            n.right_to = AddCoordinates(n.left_to, -s);
            break;
        case 5:
            // Here the span runs from the left start to the right end. From an old left end of 0,
            // step 1 and span 9 give left 1 to 9 and right 2 to 10.
            n.left_from = AddCoordinates(old_left, start_step);
            n.right_from = AddCoordinates(n.left_from, s);
            n.right_to = AddCoordinates(n.left_from, span);
            n.left_to = AddCoordinates(n.right_to, -s);
            break;
        case 6:
            // Kind 4 with the sides exchanged, counted on from the old right end.
            n.right_from = AddCoordinates(old_right, start_step);
            n.right_to = AddCoordinates(n.right_from, span);
            n.left_from = AddCoordinates(n.right_from, s);
            n.left_to = AddCoordinates(n.right_to, -s);
            break;
        case 7:
            // Kind 5 with the sides exchanged: from an old right end of 0, step 1 and span 9 give
            // right 1 to 9 and left 2 to 10.
            n.right_from = AddCoordinates(old_right, start_step);
            n.left_from = AddCoordinates(n.right_from, s);
            n.left_to = AddCoordinates(n.right_from, span);
            n.right_to = AddCoordinates(n.left_to, -s);
            break;
        default:
            // A segment of any other kind has no numbers. It also resets the carried ends, so the
            // next record counts from 0 again.
            n.left_from = n.left_to = n.right_from = n.right_to = 0;
            break;
    }
    // The start number stands for the parity of its whole side. Kind 2 takes any parity on the
    // left, kind 3 on the right and kind 8 on both.
    switch (segment.kind) {
        case 1:
        case 4:
        case 5:
        case 6:
        case 7:
            n.left_open = SameParity(n.left_from, number_low);
            n.right_open = SameParity(n.right_from, number_low);
            break;
        case 2:
            n.left_open = true;
            n.right_open = SameParity(n.right_from, number_low);
            break;
        case 3:
            n.left_open = SameParity(n.left_from, number_low);
            n.right_open = true;
            break;
        case 8:
            n.left_open = n.right_open = true;
            break;
        default:
            n.left_open = n.right_open = false;
            break;
    }
}

bool InterpolateAlongLine(const MPosition& start, const FeatureParts& parts, uint32_t first_edge, uint32_t last,
                          uint32_t number, double length, int32_t from, int32_t to, MPosition& position,
                          uint8_t side) {
    // Equal end numbers leave the fraction undefined, and a segment of breaks
    // only has no length: neither has a place for the number.
    if (from == to || !(length > 0.0) || !parts.positions || last >= parts.vertex_count) {
        return false;
    }
    // Works for falling ranges too: number 7 on 9 to 1 gives (7 - 9) / (1 - 9) = 0.25. Converting
    // to double first avoids integer overflow in the differences.
    const double f = (static_cast<double>(number) - from) / (static_cast<double>(to) - from);
    MPosition point = start;
    double cumulative = 0.0;
    bool jump = false;
    for (uint32_t i = first_edge; i <= last; ++i) {
        const MPosition& v = parts.positions[static_cast<int32_t>(i)];
        if (IsBreak(v)) {
            jump = true;
            continue;
        }
        const double d_first = ScaledCoordinate(v.MLat, parts.scale);
        const double d_second = ScaledCoordinate(v.MLon, parts.scale);
        // The delta after a break moves the point but adds no length, just as LocateNumberOnLine
        // leaves it out of the length it passes in.
        if (jump) {
            jump = false;
            point.MLat = AddCoordinates(point.MLat, ScaledCoordinate(v.MLat, parts.scale));
            point.MLon = AddCoordinates(point.MLon, ScaledCoordinate(v.MLon, parts.scale));
            continue;
        }
        const double l = std::sqrt(d_first * d_first + d_second * d_second);
        // The first edge whose end reaches the fraction holds the number. With edges of 30 and 70
        // and f = 0.5, the first ends at 0.3 and the second at 1.0, so t = (0.5 - 0.3) * 100 / 70,
        // about 0.29 of the second edge. If the first edge has no length and f is 0, t is NaN;
        // TruncateToI32 makes that 0 and the start point itself is returned.
        if ((cumulative + l) / length >= f) {
            const double t = (f - cumulative / length) * length / l;
            position.MLat = AddCoordinates(point.MLat, TruncateToI32(d_first * t));
            position.MLon = AddCoordinates(point.MLon, TruncateToI32(d_second * t));
            // Mercator lengths grow with latitude by 1 / cos, so the offset is divided by the
            // cosine at the found point: at 60 degrees, 20 becomes 40 map units.
            const double phi = RPositionFromMPosition(position).RLat;
            const double c = MemoCos(phi);
            // Each side's offset is truncated with its own sign: where it
            // saturates, the right side's is not the left side's negated.
            const double o1 = 20.0 * d_second / (c * l);
            const double o2 = 20.0 * d_first / (c * l);
            const double toward = side == kLeftSide ? 1.0 : -1.0;
            // The offset is the edge direction turned by a right angle: on an edge running along
            // increasing MLon, the left side moves toward greater MLat and the right side toward
            // smaller.
            position.MLat = AddCoordinates(position.MLat, TruncateToI32(toward * o1));
            position.MLon = AddCoordinates(position.MLon, TruncateToI32(-toward * o2));
            // Comes last, since both the step along the edge and the sideways shift can change the
            // longitude.
            MPositionWrapLon(position);
            return true;
        }
        cumulative += l;
        point.MLat = AddCoordinates(point.MLat, ScaledCoordinate(v.MLat, parts.scale));
        point.MLon = AddCoordinates(point.MLon, ScaledCoordinate(v.MLon, parts.scale));
    }
    return false;
}

bool LocateNumberOnLine(const LineFeature& line, uint32_t number, uint8_t& side, MPosition& position) {
    // The outputs start as right side and default position, and every false return leaves them so.
    side = kRightSide;
    position = MPosition();
    const FeatureParts& parts = line.parts;
    const uint32_t n = parts.vertex_count;
    if (n < 2 || !parts.positions || !parts.segments || parts.segments[0].span == 0) {
        return false;
    }
    const auto low = static_cast<uint8_t>(number & 0xFF);
    SegmentNumbers numbers;
    DecodePolylineSegment(parts.segments[0], low, numbers);
    // Counts the vertices to pass before the one that ends the segment: a span of 3 gives 2,
    // reaches 0 after vertices 1 and 2, and the segment ends at vertex 3.
    int32_t remaining = static_cast<int32_t>(parts.segments[0].span) - 1;
    MPosition current{ScaledCoordinate(parts.positions[0].MLat, parts.scale), ScaledCoordinate(parts.positions[0].MLon, parts.scale)};
    MPosition start = current;
    uint32_t first_edge = 1;
    double length = 0.0;
    bool after_break = false;
    for (uint32_t index = 1; index < n;) {
        const MPosition& v = parts.positions[static_cast<int32_t>(index)];
        if (IsBreak(v)) {
            // A break uses up one of the segment's vertices, like any other entry, though it adds
            // no length.
            --remaining;
            ++index;
            after_break = true;
            continue;
        }
        const int32_t d_first = ScaledCoordinate(v.MLat, parts.scale);
        const int32_t d_second = ScaledCoordinate(v.MLon, parts.scale);
        bool new_start = after_break;
        if (!after_break) {
            const double a = d_first;
            const double b = d_second;
            length += std::sqrt(a * a + b * b);
            // Numbers are tested when a segment ends, because the fraction needs its full length.
            // A segment whose span runs past the line's last vertex therefore does not get tested.
            if (remaining <= 0) {
                // The segment ends at this vertex.
                if (numbers.left_open && Between(number, numbers.left_from, numbers.left_to)) {
                    side = kLeftSide;
                    // Once a side claims the number, failing to place it ends the whole search;
                    // neither the other side nor a later segment is tried.
                    if (!InterpolateAlongLine(start, parts, first_edge, index, number, length, numbers.left_from,
                                              numbers.left_to, position, kLeftSide)) {
                        position = MPosition();
                        side = kRightSide;
                        return false;
                    }
                    return true;
                }
                if (numbers.right_open && Between(number, numbers.right_from, numbers.right_to)) {
                    side = kRightSide;
                    if (!InterpolateAlongLine(start, parts, first_edge, index, number, length, numbers.right_from,
                                              numbers.right_to, position, kRightSide)) {
                        position = MPosition();
                        return false;
                    }
                    return true;
                }
                // The vertex that ends one segment also starts the next, and its record is found
                // under that vertex's index. The decode reads the old end numbers still held in
                // numbers.
                const SegmentRecord& next = parts.segments[static_cast<int32_t>(index)];
                DecodePolylineSegment(next, low, numbers);
                // The full span, without the 1 taken off for the first segment, because the
                // decrement below still runs for this vertex.
                remaining = next.span;
                length = 0.0;
                new_start = true;
            }
        }
        --remaining;
        ++index;
        current.MLat = AddCoordinates(current.MLat, d_first);
        current.MLon = AddCoordinates(current.MLon, d_second);
        if (new_start) {
            // Taken after the delta has been added and index moved on: start is the vertex just
            // reached, and first_edge is the delta that leads away from it.
            start = current;
            first_edge = index;
        }
        after_break = false;
    }
    // The line ended without an open side holding the number.
    return false;
}

}  // namespace qp
