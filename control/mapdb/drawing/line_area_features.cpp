// Line and area features.
#include "control/mapdb/drawing/line_area_features.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/drawing/polygon_clipper.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

constexpr uint32_t kLineNameFields = 0x01F;  // the fields before the geometry
constexpr uint32_t kLineGeometry = 0x020;
constexpr uint32_t kLineTailFields = 0x3C0;  // the fields after it
constexpr uint32_t kAreaHeadFields = 0x03;
constexpr uint32_t kAreaGeometry = 0x04;
constexpr uint32_t kAreaTailFields = 0x18;
// The area prototype carries styles of its own: its category has outlines.
constexpr uint8_t kAreaHasOutline = 0x02;
constexpr uint16_t kMaxLineWidth = 400;

bool Aborted(const DrawRequest& request) {
    return request.aborted.load() != 0;
}

PixelPoint Shifted(PixelPoint p, uint8_t shift) {
    return {p.x >> shift, p.y >> shift};
}

// A stored position times its scale, as a Mercator position.
MPosition Scaled(const MPosition& stored, uint16_t scale) {
    return {static_cast<int32_t>(static_cast<uint32_t>(int64_t{stored.MLat} * scale)),
            static_cast<int32_t>(static_cast<uint32_t>(int64_t{stored.MLon} * scale))};
}

// The fewest bytes a vertex after the first takes.
uint32_t FurtherVertexBytes(uint16_t m) {
    uint32_t bytes = 0;
    bytes += (m & kGeometryPosition) ? 2 : 0;
    bytes += (m & kGeometryValue) ? 1 : 0;
    bytes += (m & kGeometryByteA) ? 1 : 0;
    bytes += (m & kGeometryByteB) ? 1 : 0;
    return bytes == 0 ? 1 : bytes;
}

// Reads a line's geometry straight from the stream: the count, the first
// vertex (visit.First with its Mercator position) and each further vertex
// (visit.Next with its step in the scale's units; last = the line's last).
// False when the data do not fit.
template <typename Visit>
bool ReadLineVertices(MapDataStream& s, uint16_t parts_mask, uint16_t scale, Visit&& visit) {
    const uint16_t m = parts_mask & static_cast<uint16_t>(~kMaskKnown);
    uint32_t n = 0;
    ReadCompactU32(s, n);
    if (MapStreamBad(s)) {
        return false;
    }
    if (n == 0 || m == 0) {
        return true;
    }
    if (!StreamCheckCount(s, n - 1, FurtherVertexBytes(m))) {
        return false;
    }
    uint32_t countdown = 0;
    for (uint32_t i = 0; i < n && !MapStreamBad(s); ++i) {
        int16_t dlon = 0;
        int16_t dlat = 0;
        MPosition first;
        if (i == 0) {
            if (m & kGeometryPosition) ReadMapPoint(s, first);
            if (m & kGeometryValue) {
                float value = 0.0f;
                ReadFixed24x8(s, value);
            }
        } else {
            if (m & kGeometryPosition) {
                ReadCompactI16(s, dlon);
                ReadCompactI16(s, dlat);
            }
            if (m & kGeometryValue) {
                float d = 0.0f;
                ReadCompactFixed(s, d);
            }
        }
        uint8_t dropped = 0;
        if (m & kGeometryByteA) StreamReadU8(s, dropped);
        if (m & kGeometryByteB) StreamReadU8(s, dropped);
        if (m & kGeometrySegment) {
            if (i == 0) {
                SegmentRecord segment;
                ReadSegmentRecord(s, segment);
                countdown = segment.span;
            } else if (i + 2 < n && countdown > 0 && --countdown == 0) {
                SegmentRecord segment;
                ReadSegmentRecord(s, segment);
                countdown = segment.span;
            }
        }
        if (MapStreamBad(s)) {
            return false;
        }
        if (!(m & kGeometryPosition)) {
            continue;
        }
        if (i == 0) {
            visit.First(Scaled(first, scale));
        } else {
            visit.Next(dlat, dlon, scale, i + 1 == n);
        }
    }
    return !MapStreamBad(s);
}

// Reads an area's rings straight from the stream: visit.First at each ring's
// first vertex, visit.Next per further vertex, visit.End after each ring.
template <typename Visit>
bool ReadAreaRings(MapDataStream& s, uint16_t parts_mask, uint16_t parts_scale, Visit&& visit) {
    const uint16_t m = parts_mask & static_cast<uint16_t>(~kMaskKnown);
    uint32_t rings = 0;
    ReadCompactU32(s, rings);
    if (MapStreamBad(s) || !StreamCheckCount(s, rings, 1)) {
        return false;
    }
    for (uint32_t r = 0; r < rings; ++r) {
        uint32_t n = 0;
        ReadCompactU32(s, n);
        if (MapStreamBad(s)) {
            return false;
        }
        if (n == 0) {
            continue;
        }
        GeometryTemplate first;
        first.field_mask = static_cast<uint16_t>(parts_mask | kMaskKnown);
        first.scale = parts_scale;
        LoadMapRecord(s, first);
        if (MapStreamBad(s) || !StreamCheckCount(s, n - 1, FurtherVertexBytes(m))) {
            return false;
        }
        uint16_t scale = first.scale;
        uint32_t countdown = (m & kGeometrySegment) ? first.segment.span : 0;
        if (m & kGeometryPosition) {
            visit.First(Scaled(first.position, scale));
        }
        for (uint32_t i = 1; i < n; ++i) {
            int16_t dlon = 0;
            int16_t dlat = 0;
            if (m & kGeometryPosition) {
                ReadCompactI16(s, dlon);
                ReadCompactI16(s, dlat);
            }
            if (m & kGeometryValue) {
                float d = 0.0f;
                ReadCompactFixed(s, d);
            }
            uint8_t dropped = 0;
            if (m & kGeometryByteA) StreamReadU8(s, dropped);
            if (m & kGeometryByteB) StreamReadU8(s, dropped);
            if (m & kGeometryScale) StreamReadU16(s, scale);
            if ((m & kGeometrySegment) && i + 1 < n && countdown > 0 && --countdown == 0) {
                SegmentRecord segment;
                ReadSegmentRecord(s, segment);
                countdown = segment.span;
            }
            if (MapStreamBad(s)) {
                return false;
            }
            if (m & kGeometryPosition) {
                visit.Next(dlat, dlon, scale, i + 1 == n);
            }
        }
        if (m & kGeometryPosition) {
            visit.End();
        }
    }
    return true;
}

// A vertex followed along a polyline or ring: its difference from the view's
// rotation centre in Mercator units, kept in 64 bits (no wrap: a line that
// crosses the date line goes on beyond it), and its fixed-point pixel.
class VertexTrack {
public:
    explicit VertexTrack(const DrawRequest& request) : request_(request) {}

    PixelPoint Start(const MPosition& position) {
        MPosition p = position;
        MapViewToRelative(request_.view, p);
        d_lat_ = int64_t{p.MLat} - request_.view.RotateLat;
        d_lon_ = int64_t{p.MLon} - request_.view.RotateLon;
        return Pixel();
    }
    PixelPoint Step(int16_t dlat, int16_t dlon, uint16_t scale) {
        d_lat_ += int64_t{dlat} * scale;
        d_lon_ += int64_t{dlon} * scale;
        return Pixel();
    }

private:
    PixelPoint Pixel() const { return CentreOffsetToPixelFixed(request_, d_lat_, d_lon_); }

    const DrawRequest& request_;
    int64_t d_lat_ = 0;
    int64_t d_lon_ = 0;
};

bool BelowOnePixel(const DrawRequest& request, PixelPoint from, PixelPoint to) {
    const int64_t unit = request.sub_pixel_unit;
    return std::abs(int64_t{to.x} - from.x) < unit && std::abs(int64_t{to.y} - from.y) < unit;
}

// Follows a polyline in fixed-point pixels: steps below a pixel in both
// directions are merged with the next, and a zero step lifts the pen for the
// edge after it.
class PolylinePen {
public:
    PolylinePen(DrawRequest& request, uint32_t line_style, bool extended_clip)
        : request_(request), track_(request), line_style_(line_style), extended_clip_(extended_clip) {}

    void First(const MPosition& position) {
        point_ = track_.Start(position);
        pen_up_ = false;
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool /*last*/) {
        const bool lift = dlat == 0 && dlon == 0;
        const PixelPoint next = track_.Step(dlat, dlon, scale);
        if (!pen_up_ && BelowOnePixel(request_, point_, next)) {
            pen_up_ = lift;
            return;
        }
        if (!pen_up_) {
            DrawEdge(point_, next);
        }
        point_ = next;
        pen_up_ = lift;
    }
    void End() {}

private:
    void DrawEdge(PixelPoint from_fixed, PixelPoint to_fixed) {
        PixelPoint from = Shifted(from_fixed, request_.sub_pixel_shift);
        PixelPoint to = Shifted(to_fixed, request_.sub_pixel_shift);
        const bool visible = extended_clip_ ? MapViewClipLineExtended(request_.view, from, to)
                                            : MapViewClipLine(request_.view, from, to);
        if (visible && request_.graphics) {
            request_.graphics->DrawLine(static_cast<int16_t>(from.x), static_cast<int16_t>(from.y),
                                        static_cast<int16_t>(to.x), static_cast<int16_t>(to.y),
                                        static_cast<int32_t>(line_style_), false);
        }
    }

    DrawRequest& request_;
    VertexTrack track_;
    uint32_t line_style_;
    bool extended_clip_;
    PixelPoint point_;
    bool pen_up_ = false;
};

// Follows a ring into the polygon clipper: as the pen, but a merged step is
// flushed at a zero step and at the ring's last vertex, and every edge
// belongs to the polygon.
class RingFill {
public:
    RingFill(DrawRequest& request, uint32_t fill_style) : request_(request), track_(request), fill_style_(fill_style) {}

    void First(const MPosition& position) {
        point_ = track_.Start(position);
        ClipStartPolygon(request_, Shifted(point_, request_.sub_pixel_shift), fill_style_);
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool last) {
        const bool cut = dlat == 0 && dlon == 0;
        const PixelPoint next = track_.Step(dlat, dlon, scale);
        if (!last && !cut && BelowOnePixel(request_, point_, next)) {
            return;
        }
        point_ = next;
        ClipPolygonLine(request_, Shifted(point_, request_.sub_pixel_shift));
    }
    void End() { ClipEndPolygon(request_, fill_style_); }

private:
    DrawRequest& request_;
    VertexTrack track_;
    uint32_t fill_style_;
    PixelPoint point_;
};

// A scratch record of the category: each record is read over it, so fields
// a record does not carry keep the prototype's (or the last record's) values;
// only the geometry, read straight from the file, is drawn.
template <typename Feature>
CountedPtr<Feature> ScratchOf(const CategoryTemplate& category, uint16_t klass) {
    if (category.klass != klass || !category.prototype) {
        return nullptr;
    }
    return CountedNew<Feature>(static_cast<const Feature&>(*category.prototype));
}

// Walks the line records of an entry with a pen.
void WalkLines(DrawRequest& request, const CategoryTemplate& category, MapDataStream& s, uint32_t data_end,
               PolylinePen& pen) {
    CountedPtr<LineFeature> line = ScratchOf<LineFeature>(category, kCategoryLine);
    if (!line) {
        return;
    }
    const uint32_t mask = line->field_mask;
    const uint16_t parts_mask = line->parts.mask;
    const uint16_t scale = line->parts.scale;
    while (s.Position() < data_end && !MapStreamBad(s)) {
        const uint32_t start = s.Position();
        line->Read(s, mask & kLineNameFields);
        if ((mask & kLineGeometry) && !ReadLineVertices(s, parts_mask, scale, pen)) {
            return;
        }
        line->Read(s, mask & kLineTailFields);
        if (MapStreamBad(s) || s.Position() <= start || Aborted(request)) {
            return;
        }
    }
}

template <typename Visit>
void WalkAreas(DrawRequest& request, const CategoryTemplate& category, MapDataStream& s, uint32_t data_end,
               Visit& visit) {
    CountedPtr<AreaFeature> area = ScratchOf<AreaFeature>(category, kCategoryArea);
    if (!area) {
        return;
    }
    const uint32_t mask = area->field_mask;
    const uint16_t parts_mask = area->geometry.parts.mask;
    const uint16_t scale = area->geometry.parts.scale;
    while (s.Position() < data_end && !MapStreamBad(s)) {
        const uint32_t start = s.Position();
        area->Read(s, mask & kAreaHeadFields);
        if ((mask & kAreaGeometry) && !ReadAreaRings(s, parts_mask, scale, visit)) {
            return;
        }
        area->Read(s, mask & kAreaTailFields);
        if (MapStreamBad(s) || s.Position() <= start || Aborted(request)) {
            return;
        }
    }
}

// Mode 0: the width in pixels picks the graphics style.
uint32_t PixelWidthStyle(DrawRequest& request, uint16_t w, bool ticked, bool patterned) {
    GraphicsHandle& g = *request.graphics;
    switch (w) {
        case 1:
            if (ticked) {
                g.SetTickCounter(1);
                return kLineStyleTicked;
            }
            return patterned ? kLineStylePatterned : kLineStyleThin;
        case 2:
            if (ticked) {
                g.SetTickCounter(2);
                return kLineStyleTickedDouble;
            }
            return patterned ? kLineStylePatternedDouble : kLineStyleDouble;
        case 3:
            if (ticked) {
                g.SetTickCounter(3);
                g.SetLineWidth(3);
                return kLineStyleTickedWide;
            }
            return patterned ? kLineStylePatternedTriple : kLineStyleTriple;
        default:
            g.SetLineWidth(w);
            if (ticked) {
                g.SetTickCounter(w);
                return kLineStyleTickedWide;
            }
            return kLineStyleWide;
    }
}

// Modes 1 to 3: a width in map units at the view scale.
uint16_t MapUnitWidth(const DrawStyle& style, float scale) {
    const double pixels = static_cast<double>(style.width) / scale;
    // A width beyond the largest drawn is drawn at the largest anyway.
    int64_t w = std::isfinite(pixels) ? RoundDoubleToInt(std::min(pixels, 1.0e6)) : 1000000;
    if (w != 0) {
        w |= 1;
    }
    w = std::max<int64_t>(w, style.minimum_width);
    if (style.width_mode == 2 && w >= 2 * int64_t{style.reduction}) {
        w -= 2 * int64_t{style.reduction};
    } else if (style.width_mode == 3) {
        w = (2 * w) / 3;
        if (w != 0 && w % 2 == 0) {
            w -= 1;
        }
    }
    return static_cast<uint16_t>(std::clamp<int64_t>(w, 0, kMaxLineWidth));
}

}  // namespace

bool SelectLineStyle(DrawRequest& request, const DrawStyle& style, uint16_t& width, uint32_t& line_style) {
    if (!request.graphics) {
        return false;
    }
    const bool ticked = style.tick_mode == 2;
    const bool patterned = (style.read_mask & 0x20) != 0;
    GraphicsHandle& g = *request.graphics;
    // Width modes beyond 3 are taken as pixel widths.
    if (style.width_mode == 0 || style.width_mode > 3) {
        width = style.width;
        if (width == 0) {
            return false;
        }
        line_style = PixelWidthStyle(request, width, ticked, patterned);
    } else {
        width = MapUnitWidth(style, request.view_scale);
        if (width == 0) {
            return false;
        }
        g.SetLineWidth(width);
        if (ticked) {
            g.SetTickCounter(width);
            line_style = kLineStyleTickedWide;
        } else {
            line_style = kLineStyleWide;
        }
    }
    if (patterned) {
        g.SetLinePattern(style.pattern, style.pattern_length);
    }
    g.SetColor(kColorPen, style.color);
    return true;
}

void RenderLineFeatures(DrawRequest& request, MapLibraryFile& /*library*/, const CategoryTemplate& category,
                        MapDataStream& s, uint32_t data_end) {
    if (category.klass != kCategoryLine || !category.prototype) {
        return;
    }
    const auto& prototype = static_cast<const LineFeature&>(*category.prototype);
    const int32_t chosen =
        ChooseDrawRule(prototype.rules.Get(), prototype.rule_count, request.view_scale, request.level);
    if (chosen < 0) {
        return;
    }
    uint16_t width = 0;
    uint32_t line_style = 0;
    if (!SelectLineStyle(request, prototype.rules[chosen].part, width, line_style)) {
        return;
    }
    PolylinePen pen(request, line_style, line_style == kLineStyleWide);
    WalkLines(request, category, s, data_end, pen);
}

void DrawAreaGroup(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                   MapDataStream& s, uint32_t data_end) {
    if (category.klass != kCategoryArea || !category.prototype) {
        return;
    }
    const auto& prototype = static_cast<const AreaFeature&>(*category.prototype);
    const int32_t chosen =
        ChooseDrawRule(prototype.rules.Get(), prototype.rule_count, request.view_scale, request.level);
    if (chosen < 0) {
        return;
    }
    const AreaDrawRule& rule = prototype.rules[chosen];
    const bool has_outline = (prototype.read_mask & kAreaHasOutline) != 0;
    if (request.outline_stage != 0) {
        if (has_outline) {
            RenderAreaOutlines(request, category, rule.part.outline, s, data_end);
        }
        return;
    }
    if (rule.part.fill_color == kPixelTransparent && rule.part.fill_pattern == -1) {
        // Nothing to fill: the outline now, unless the outline stage will
        // draw it over this layer's filled areas.
        if (request.polygon_layer_open == 0 && has_outline) {
            RenderAreaOutlines(request, category, rule.part.outline, s, data_end);
        }
        return;
    }
    RenderAreaFeatures(request, library, category, rule, s, data_end, library.library_index);
}

void RenderAreaFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        const AreaDrawRule& rule, MapDataStream& s, uint32_t data_end, uint16_t library_index) {
    if (!request.graphics) {
        return;
    }
    GraphicsHandle& g = *request.graphics;
    // All areas of one layer and one library share the polygon plane and are
    // painted together when the library changes or the layer ends.
    if (request.polygon_layer_open == 0) {
        g.StartPolygonLayer();
        request.polygon_layer_open = 1;
        request.polygon_layer_key = library_index;
    } else if (request.polygon_layer_key != library_index) {
        g.EndPolygonLayer();
        g.StartPolygonLayer();
        request.polygon_layer_key = library_index;
    }
    g.SetColor(kColorFill, rule.part.fill_color);
    uint32_t fill_style = 0;
    if (rule.part.fill_pattern != -1) {
        g.SetFillPatternSymbol(MapLibrarySymbolId(library, rule.part.fill_pattern));
        fill_style = 1;
    }
    RingFill fill(request, fill_style);
    WalkAreas(request, category, s, data_end, fill);
}

void RenderAreaOutlines(DrawRequest& request, const CategoryTemplate& category, const DrawStyle& outline,
                        MapDataStream& s, uint32_t data_end) {
    uint16_t width = 0;
    uint32_t line_style = 0;
    if (!SelectLineStyle(request, outline, width, line_style)) {
        return;
    }
    PolylinePen pen(request, line_style, false);
    WalkAreas(request, category, s, data_end, pen);
}

}  // namespace qp
