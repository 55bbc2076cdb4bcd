/*
 * Turns the stored vertex lists of two line features into straight segments and looks for the
 * first pair that meets. FindFirstCrossing drives it: ReadLineFeature fetches both features, their
 * vertices become absolute, scaled segments, and SegmentsCross is tried pair by pair until one
 * succeeds, after which the first line's label is read. LineFeatureBounds reads a feature the same
 * way but only gathers its rectangle. Longitude serves as x and latitude as y in the slope
 * arithmetic.
 */
#include "control/search/line_crossings.h"

#include <cmath>
#include <vector>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/library/map_format.h"
#include "control/search/polyline_segments.h"

namespace qp {
namespace {

// The slope of a segment that runs north-south.
constexpr double kSteepSlope = 4294967294.0;

bool Within(int64_t v, int64_t a, int64_t b) {
    return (v >= a && v <= b) || (v >= b && v <= a);
}

// Both of p and q strictly below both of r and s, or strictly above both.
bool Apart(int32_t p, int32_t q, int32_t r, int32_t s) {
    // The comparisons are strict, so ranges that share just an end value, such as 0..5 and 5..9,
    // are not apart and go on to the exact test.
    return (p < r && q < r && p < s && q < s) || (p > r && q > r && p > s && q > s);
}

double Slope(const MPosition& from, const MPosition& to) {
    // Guards the division below; two north-south segments get the same value here and so count as
    // parallel in SegmentsCross.
    if (to.MLon == from.MLon) {
        return kSteepSlope;
    }
    return (static_cast<double>(to.MLat) - from.MLat) / (static_cast<double>(to.MLon) - from.MLon);
}

struct Segment {
    MPosition from;
    MPosition to;
};

// The segments of a vertex list: a point after a break starts a new run.
std::vector<Segment> SegmentsOf(const FeatureParts& parts) {
    std::vector<Segment> segments;
    if (parts.vertex_count == 0 || !parts.positions) {
        return segments;
    }
    MPosition current{ScaledCoordinate(parts.positions[0].MLat, parts.scale), ScaledCoordinate(parts.positions[0].MLon, parts.scale)};
    bool jump = false;
    for (uint32_t i = 1; i < parts.vertex_count; ++i) {
        const MPosition& v = parts.positions[static_cast<int32_t>(i)];
        // A break leaves the running position where it was, so the next delta still counts from
        // the last point before it. With scaling left aside, (10,10), (5,0), (0,0), (0,5), (5,0)
        // gives the segments (10,10)-(15,10) and (15,15)-(20,15).
        if (v.MLat == 0 && v.MLon == 0) {
            jump = true;
            continue;
        }
        const MPosition next{AddCoordinates(current.MLat, ScaledCoordinate(v.MLat, parts.scale)),
                             AddCoordinates(current.MLon, ScaledCoordinate(v.MLon, parts.scale))};
        if (!jump) {
            segments.push_back({current, next});
        }
        jump = false;
        current = next;
    }
    return segments;
}

}  // namespace

bool SegmentsCross(const MPosition& p, const MPosition& q, const MPosition& r, const MPosition& s,
                   MPosition& crossing) {
    if (Apart(p.MLat, q.MLat, r.MLat, s.MLat) || Apart(p.MLon, q.MLon, r.MLon, s.MLon)) {
        return false;
    }
    const double ma = Slope(p, q);
    const double mb = Slope(r, s);
    // Also keeps the divisor ma - mb below from being zero.
    if (ma == mb) {
        return false;
    }
    // Solves p.MLat + ma * (x - p.MLon) = r.MLat + mb * (x - r.MLon) for the longitude x. With P
    // (lat 0, lon 0), Q (10, 10), R (10, 0) and S (0, 10) the slopes are 1 and -1, so x = 10 / 2 =
    // 5, and the next step gives y = 5.
    const double x_real =
        (static_cast<double>(p.MLon) * ma - static_cast<double>(r.MLon) * mb + (static_cast<double>(r.MLat) - p.MLat)) /
        (ma - mb);
    const int32_t x = TruncateToI32(x_real);
    // The latitude comes from P-Q unless that is too steep: multiplied by such a slope, the
    // fraction lost in truncating x would become a huge error, so R-S is used instead.
    const double y_real = ma < 2147483647.0 ? (static_cast<double>(x) - p.MLon) * ma + p.MLat
                                            : (static_cast<double>(x) - r.MLon) * mb + r.MLat;
    const int32_t y = TruncateToI32(y_real);
    // The solution belongs to two endless lines; it is kept only if it lies within both segments,
    // end points included.
    if (!Within(y, p.MLat, q.MLat) || !Within(y, r.MLat, s.MLat) || !Within(x, p.MLon, q.MLon) ||
        !Within(x, r.MLon, s.MLon)) {
        return false;
    }
    crossing = {y, x};
    return true;
}

bool FirstCrossingOfLines(const FeatureParts& a, const FeatureParts& b, MPosition& crossing) {
    const std::vector<Segment> as = SegmentsOf(a);
    const std::vector<Segment> bs = SegmentsOf(b);
    for (const Segment& sa : as) {
        for (const Segment& sb : bs) {
            if (SegmentsCross(sa.from, sa.to, sb.from, sb.to, crossing)) {
                return true;
            }
        }
    }
    return false;
}

// `line` is borrowed from the returned feature, so the caller must keep that pointer for as long
// as it uses `line`. On failure both are null.
CountedPtr<MapFeature> ReadLineFeature(MapLibraryFile& library, MapDataStream& stream, uint16_t category,
                                       uint32_t offset, LineFeature*& line) {
    line = nullptr;
    CountedPtr<CategoryTemplate> line_category = MapLibraryGetCategoryTemplate(library, category);
    // The sum is made in 64 bits, so a large offset cannot wrap round to a position inside the
    // file.
    const uint64_t at = uint64_t{kMapLibraryHeaderSize} + library.header.s1 + offset;
    if (!line_category || line_category->klass != kCategoryLine || at >= stream.Size()) {
        return nullptr;
    }
    stream.Seek(at);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(stream, *line_category, library.library_index);
    if (!feature || MapStreamBad(stream)) {
        return nullptr;
    }
    line = dynamic_cast<LineFeature*>(feature.Get());
    return line != nullptr ? feature : nullptr;
}

void LineFeatureBounds(MapLibraryFile& library, MapDataStream& stream, uint16_t category, uint32_t offset,
                       LineBounds& bounds) {
    // On an early return the minima stay above the maxima, which marks the rectangle as empty.
    bounds = LineBounds();
    LineFeature* line = nullptr;
    const CountedPtr<MapFeature> feature = ReadLineFeature(library, stream, category, offset, line);
    if (line == nullptr || line->parts.vertex_count == 0 || !line->parts.positions) {
        return;
    }
    const FeatureParts& parts = line->parts;
    // Unscaled sums, as stored; the scale is applied to the four limits.
    MPosition current = parts.positions[0];
    // A (0, 0) break needs no case of its own here: it adds nothing, so the same point is merely
    // measured twice.
    for (uint32_t i = 0; i < parts.vertex_count; ++i) {
        if (i > 0) {
            current.MLat = AddCoordinates(current.MLat, parts.positions[static_cast<int32_t>(i)].MLat);
            current.MLon = AddCoordinates(current.MLon, parts.positions[static_cast<int32_t>(i)].MLon);
        }
        bounds.min_first = std::min(bounds.min_first, current.MLat);
        bounds.min_second = std::min(bounds.min_second, current.MLon);
        bounds.max_first = std::max(bounds.max_first, current.MLat);
        bounds.max_second = std::max(bounds.max_second, current.MLon);
    }
    bounds.min_first = ScaledCoordinate(bounds.min_first, parts.scale);
    bounds.min_second = ScaledCoordinate(bounds.min_second, parts.scale);
    bounds.max_first = ScaledCoordinate(bounds.max_first, parts.scale);
    bounds.max_second = ScaledCoordinate(bounds.max_second, parts.scale);
}

void ReadLineLabelAt(const MapLibraryFile& library, uint32_t label, DRCompoundName& place, CellString& text,
                     MapReadBudget& meter) {
    FourTextRecord record;
    (void)ReadFeatureLabelRecord(library, label, text, record, meter);
    place = {record.texts[0], record.texts[1], record.texts[2], record.texts[3], record.value};
}

void ReadLineLabel(const MapLibraryFile& library, const LineFeature& line, DRCompoundName& place, CellString& text,
                   MapReadBudget& meter) {
    // The two-label bit is tested first, so it wins if both bits are set.
    if ((line.field_mask & kLineTwoLabels) != 0) {
        ReadLineLabelAt(library, line.value_pair[1], place, text, meter);
    } else if ((line.field_mask & kLineOneLabel) != 0) {
        ReadLineLabelAt(library, line.value, place, text, meter);
    } else {
        place = DRCompoundName();
        text = CellString();
    }
}

// The names are filled in even when the lines do not cross, while `crossing`, `label_a` and
// `label_text_a` are written only with a crossing, so `found` must be looked at before they are
// used.
void FindFirstCrossing(MapLibraryFile& library_a, MapDataStream& stream_a, uint16_t category_a, uint32_t offset_a,
                       MapLibraryFile& library_b, MapDataStream& stream_b, uint16_t category_b, uint32_t offset_b,
                       uint8_t& found, MPosition& crossing, DRCompoundName& label_a, CellString& label_text_a,
                       CellString& name_a, CellString& name_b) {
    found = 0;
    name_a = CellString();
    name_b = CellString();
    if (stream_a.Meter() == nullptr || stream_b.Meter() == nullptr) {
        return;
    }
    LineFeature* a = nullptr;
    LineFeature* b = nullptr;
    const CountedPtr<MapFeature> feature_a = ReadLineFeature(library_a, stream_a, category_a, offset_a, a);
    name_a = a != nullptr ? LineFeatureNameText(*a, *stream_a.Meter()) : CellString();
    const CountedPtr<MapFeature> feature_b = ReadLineFeature(library_b, stream_b, category_b, offset_b, b);
    name_b = b != nullptr ? LineFeatureNameText(*b, *stream_b.Meter()) : CellString();
    if (a == nullptr || b == nullptr || !FirstCrossingOfLines(a->parts, b->parts, crossing)) {
        return;
    }
    found = 1;
    ReadLineLabel(library_a, *a, label_a, label_text_a, *stream_a.Meter());
}

}  // namespace qp
