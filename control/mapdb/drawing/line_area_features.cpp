// Line and area features.
#include "control/mapdb/drawing/line_area_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/drawing/polygon_clipper.h"
#include "control/mapdb/drawing/road_names.h"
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

PixelPoint Shifted(PixelPoint p, uint8_t shift) {
    return {p.x >> shift, p.y >> shift};
}

// A stored position times its scale, as a Mercator position.
MPosition Scaled(const MPosition& stored, uint16_t scale) {
    return {static_cast<int32_t>(static_cast<uint32_t>(int64_t{stored.MLat} * scale)),
            static_cast<int32_t>(static_cast<uint32_t>(int64_t{stored.MLon} * scale))};
}

// The further vertices of a geometry that carries positions alone, taken
// straight from the library's bytes as the stream hands them over in one run:
// each a compact longitude step and a compact latitude step, step(dlat, dlon,
// last) per vertex. The stream stands within its data, after the first
// vertex; false (the stream bad) when the steps run past the data, or past
// what its meter would pay for.
template <typename Step>
bool ReadPositionSteps(MapDataStream& s, uint32_t n, Step&& step) {
    // From any offset within the run, the bytes behind it (the padding behind
    // the data at its very end) hold the longest forms of both steps.
    static_assert(kMapDataPadding >= 6);
    const uint32_t end =
        s.ReadableRun(static_cast<uint32_t>(std::min<uint64_t>(6ull * (n > 0 ? n - 1 : 0), UINT32_MAX)));
    const uint8_t* bytes = s.Buffer();
    uint32_t at = s.Position();
    for (uint32_t i = 1; i < n; ++i) {
        int16_t dlon = 0;
        int16_t dlat = 0;
        at += static_cast<uint32_t>(DecodeCompactI16(bytes + at, dlon));
        at += static_cast<uint32_t>(DecodeCompactI16(bytes + at, dlat));
        if (at > end) {
            s.EndRun(at);
            return false;
        }
        step(dlat, dlon, i + 1 == n);
    }
    s.EndRun(at);
    return true;
}

// The further vertices of a positions-only geometry to the visitor: through
// its own loop over the bytes when it has one, else one Next per vertex.
template <typename Visit>
bool VisitPositionSteps(MapDataStream& s, uint32_t n, uint16_t scale, Visit& visit) {
    if constexpr (requires { visit.FollowSteps(s, n, scale); }) {
        return visit.FollowSteps(s, n, scale);
    } else {
        return ReadPositionSteps(s, n,
                                 [&](int16_t dlat, int16_t dlon, bool last) { visit.Next(dlat, dlon, scale, last); });
    }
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
    const uint32_t vertex_bytes = FurtherVertexBytes(m);
    if (!FurtherVerticesFit(s, n, vertex_bytes)) {
        return false;
    }
    if (m == kGeometryPosition) {
        MPosition first;
        ReadMapPoint(s, first);
        if (MapStreamBad(s)) {
            return false;
        }
        visit.First(Scaled(first, scale));
        return VisitPositionSteps(s, n, scale, visit);
    }
    uint32_t countdown = 0;
    for (uint32_t i = 0; i < n && !MapStreamBad(s); ++i) {
        // Without fields and with no segment record due, the vertices left
        // read nothing.
        if (i > 0 && vertex_bytes == 0 && countdown == 0) {
            break;
        }
        int16_t dlon = 0;
        int16_t dlat = 0;
        MPosition first;
        if (i == 0) {
            if (m & kGeometryPosition)
                ReadMapPoint(s, first);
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
        if (m & kGeometryByteA)
            StreamReadU8(s, dropped);
        if (m & kGeometryByteB)
            StreamReadU8(s, dropped);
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
        const uint32_t vertex_bytes = FurtherRingVertexBytes(m);
        if (MapStreamBad(s) || !FurtherVerticesFit(s, n, vertex_bytes)) {
            return false;
        }
        uint16_t scale = first.scale;
        uint32_t countdown = (m & kGeometrySegment) ? first.segment.span : 0;
        if (m & kGeometryPosition) {
            visit.First(Scaled(first.position, scale));
        }
        if (m == kGeometryPosition) {
            if (!VisitPositionSteps(s, n, scale, visit)) {
                return false;
            }
            visit.End();
            continue;
        }
        for (uint32_t i = 1; i < n && !(vertex_bytes == 0 && countdown == 0); ++i) {
            int16_t dlon = 0;
            int16_t dlat = 0;
            ReadFurtherRingVertex(s, m, i + 1 < n, scale, countdown, dlat, dlon);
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
    explicit VertexTrack(const DrawRequest& request) : request_(request), turned_(TransformTurned(request.transform)) {}

    // The first vertex is placed about the view's middle: a line that begins
    // beyond the meridian opposite the view's west edge and runs back into a
    // view nearly half the world wide is drawn where it lies, not a world away.
    PixelPoint Start(const MPosition& position) {
        const MapView& view = request_.view;
        d_lat_ = int64_t{position.MLat} - view.MinLat - view.RotateLat;
        d_lon_ = MapViewRelativeLonAboutMiddle(view, position.MLon) - view.RotateLon;
        return Pixel();
    }
    PixelPoint Step(int16_t dlat, int16_t dlon, uint16_t scale) {
        d_lat_ += int64_t{dlat} * scale;
        d_lon_ += int64_t{dlon} * scale;
        return Pixel();
    }
    // The further vertices of a positions-only geometry straight from the
    // library's bytes (see ReadPositionSteps), each to at(pixel, lift, last),
    // lift when its step is zero.
    template <typename At>
    bool FollowSteps(MapDataStream& s, uint32_t n, uint16_t scale, At&& at) {
        return Follow(at, [&](auto&& step) {
            return ReadPositionSteps(s, n, [&](int16_t dlat, int16_t dlon, bool last) {
                step(int32_t{dlat} * scale, int32_t{dlon} * scale, last);
            });
        });
    }
#if defined(__x86_64__)
    // A run kept read whose box (begun at `first`, where the track was
    // started) lies where every vertex's differences fit 32 bits and every
    // pixel comes from the truncation alone: each axis of the pixel never
    // falls or never rises with its difference, so the box's corners decide
    // for every vertex between them. Such a run can be followed two lanes
    // at a time (latitude and longitude) with the same sums and the same
    // truncations: Packed* below.
    [[nodiscard]] bool Packs(const GeometryBox& box, const MPosition& first) const {
        if (turned_) {
            return false;
        }
        const int64_t lat_low = d_lat_ + (box.min_lat - first.MLat);
        const int64_t lat_high = d_lat_ + (box.max_lat - first.MLat);
        const int64_t lon_low = d_lon_ + box.min_dlon;
        const int64_t lon_high = d_lon_ + box.max_dlon;
        constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
        constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
        PixelPoint corner;
        return lat_low >= kLow && lat_high <= kHigh && lon_low >= kLow && lon_high <= kHigh &&
               TransformCentreOffsetUnturnedByTruncation(request_.transform, lat_low, lon_low, corner) &&
               TransformCentreOffsetUnturnedByTruncation(request_.transform, lat_high, lon_high, corner);
    }
    static constexpr uint32_t kSignBit = 0x80000000U;
    // The terms in lanes of (latitude, longitude), the latitude's negated:
    // b - k d and b + (-k) d round alike.
    struct Lanes {
        __m128d k;
        __m128d origin;
        __m128i bias;
        // In every lane: the sub-pixel unit less one, moved by the sign
        // bit, and the bound below which a difference moved by it lies less
        // than a unit from zero (see PackedBelowOnePixel).
        __m128i unit_less_one_signed;
        __m128i below_bound;
        // The differences of the vertex followed last.
        __m128i d;
    };
    [[nodiscard]] Lanes PackedStart() const {
        const MapTransform& t = request_.transform;
        return {_mm_set_pd(t.k_lon_cos, -t.k_lat_cos),
                _mm_set_pd(t.biased_x, t.biased_y),
                _mm_set1_epi32(static_cast<int32_t>(kFloorBias)),
                _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(request_.sub_pixel_unit) - 1U + kSignBit)),
                _mm_set1_epi32(static_cast<int32_t>(2U * static_cast<uint32_t>(request_.sub_pixel_unit) - 1U + kSignBit)),
                _mm_set_epi32(0, 0, static_cast<int32_t>(d_lon_), static_cast<int32_t>(d_lat_))};
    }
    // The next vertex of a step (a GeometryStep's two lanes) -> its pixel
    // in lanes (x, y), as TransformCentreOffsetUnturned gives it.
    static __m128i PackedStep(Lanes& lanes, __m128i step) {
        lanes.d = _mm_add_epi32(lanes.d, step);
        const __m128d sums = _mm_add_pd(lanes.origin, _mm_mul_pd(lanes.k, _mm_cvtepi32_pd(lanes.d)));
        const __m128i yx = _mm_sub_epi32(_mm_cvttpd_epi32(sums), lanes.bias);
        return _mm_shuffle_epi32(yx, _MM_SHUFFLE(3, 2, 0, 1));
    }
    void PackedEnd(const Lanes& lanes) {
        d_lat_ = _mm_cvtsi128_si32(lanes.d);
        d_lon_ = _mm_cvtsi128_si32(_mm_shuffle_epi32(lanes.d, _MM_SHUFFLE(3, 2, 0, 1)));
    }
    // All ones in the first two lanes where both of those lanes of two
    // pixels lie less than a unit apart (or both of a step's are zero), else
    // zeros: kept as a mask, so that the vertex followed next need not wait
    // for a move to and from the integer registers.
    //
    // As BelowOnePixel, one compare a lane: |d| < unit when d + unit - 1 lies
    // in [0, 2 unit - 2], an unsigned compare, made signed by moving both
    // sides by the sign bit.
    static __m128i PackedBelowOnePixel(const Lanes& lanes, __m128i from, __m128i to) {
        const __m128i moved = _mm_add_epi32(_mm_sub_epi32(to, from), lanes.unit_less_one_signed);
        return BothLanes(_mm_cmpgt_epi32(lanes.below_bound, moved));
    }
    static __m128i PackedZero(__m128i step) { return BothLanes(_mm_cmpeq_epi32(step, _mm_setzero_si128())); }
    static __m128i BothLanes(__m128i m) { return _mm_and_si128(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 2, 0, 1))); }
    static uint32_t LaneSet(__m128i m) { return static_cast<uint32_t>(_mm_cvtsi128_si32(m)) & 1U; }
    // b where the mask is set, else a.
    static __m128i Select(__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
    }
    static __m128i PackedPixel(PixelPoint p) { return _mm_set_epi32(0, 0, p.y, p.x); }
    static PixelPoint UnpackedPixel(__m128i p) {
        return {_mm_cvtsi128_si32(p), _mm_cvtsi128_si32(_mm_shuffle_epi32(p, _MM_SHUFFLE(3, 2, 0, 1)))};
    }
#endif

    // The same from steps kept read in a block's index.
    template <typename At>
    void FollowRun(const GeometryStep* steps, uint32_t count, At&& at) {
        Follow(at, [&](auto&& step) {
            for (uint32_t i = 0; i < count; ++i) {
                step(steps[i].dlat, steps[i].dlon, i + 1 == count);
            }
            return true;
        });
    }

private:
    // The steps that `steps(step)` gives, step(dlat, dlon, last) each in
    // Mercator units. The vertex is followed in locals: a frame converts some
    // tens of thousands.
    template <typename At, typename Steps>
    bool Follow(At& at, Steps&& steps) {
        const MapTransform t = request_.transform;
        int64_t d_lat = d_lat_;
        int64_t d_lon = d_lon_;
        const auto follow = [&](auto pixel) {
            return steps([&](int32_t dlat, int32_t dlon, bool last) {
                d_lat += dlat;
                d_lon += dlon;
                at(pixel(t, d_lat, d_lon), (dlat | dlon) == 0, last);
            });
        };
        const bool read =
            turned_ ? follow([](const MapTransform& m, int64_t a, int64_t b) { return TransformCentreOffset(m, a, b); })
                    : follow([](const MapTransform& m, int64_t a, int64_t b) {
                          return TransformCentreOffsetUnturned(m, a, b);
                      });
        d_lat_ = d_lat;
        d_lon_ = d_lon;
        return read;
    }

    PixelPoint Pixel() const {
        return turned_ ? TransformCentreOffset(request_.transform, d_lat_, d_lon_)
                       : TransformCentreOffsetUnturned(request_.transform, d_lat_, d_lon_);
    }

    const DrawRequest& request_;
    bool turned_;
    int64_t d_lat_ = 0;
    int64_t d_lon_ = 0;
};

// A follower's way through the runs kept read in a block's index (its
// vertices given by steps, its box and first vertex): in lanes where the run
// packs (VertexTrack::Packs), else vertex by vertex. The follower (its track_,
// Follow and FollowPacked) derives from it.
template <typename Follower>
class RunsKeptRead {
public:
    void FollowRun(const GeometryRun& run, const GeometryStep* steps, const GeometryBox& box) {
        auto& follower = static_cast<Follower&>(*this);
#if defined(__x86_64__)
        if (follower.track_.Packs(box, run.first)) {
            if (run.zero_steps || !follower.PackedWithoutZeroSteps()) {
                follower.template FollowPacked<true>(steps, run.step_count);
            } else {
                follower.template FollowPacked<false>(steps, run.step_count);
            }
            return;
        }
#endif
        follower.Follow([&](auto&& at) {
            follower.track_.FollowRun(steps, run.step_count, at);
            return true;
        });
    }
};

bool BelowOnePixel(int64_t unit, PixelPoint from, PixelPoint to) {
    // Both compares made, with no branch between them, each as one unsigned
    // compare: |d| < unit when d + unit - 1 lies in [0, 2 unit - 2].
    const auto within = [&](int32_t a, int32_t b) {
        return static_cast<uint64_t>(int64_t{b} - a + (unit - 1)) < static_cast<uint64_t>(2 * unit - 1);
    };
    return static_cast<int>(within(from.x, to.x)) & static_cast<int>(within(from.y, to.y));
}

// The view's clip of an edge in pixels (the canvas, or the canvas enlarged by
// half its size on every side), with the two cases that cut nothing decided
// here first: both ends beyond one edge of the box (nothing is visible; an
// end on the edge is on the canvas's first or last column or row) and
// both within it (the edge stays as it is). Most edges of a frame are one or
// the other.
class EdgeClip {
public:
    EdgeClip(const MapView& view, bool extended)
        : view_(view),
          extended_(extended),
          empty_(MapViewIsEmpty(view)),
          low_x_(extended ? -int64_t{view.PixelWidth >> 1} : 0),
          low_y_(extended ? -int64_t{view.PixelHeight >> 1} : 0),
          high_x_(int64_t{view.PixelWidth} - 1 - low_x_),
          high_y_(int64_t{view.PixelHeight} - 1 - low_y_) {}

    bool operator()(PixelPoint& from, PixelPoint& to) const {
        if (empty_) {
            return false;
        }
        if ((from.x < low_x_ && to.x < low_x_) || (from.x > high_x_ && to.x > high_x_) ||
            (from.y < low_y_ && to.y < low_y_) || (from.y > high_y_ && to.y > high_y_)) {
            return false;
        }
        if (from.x >= low_x_ && from.x <= high_x_ && to.x >= low_x_ && to.x <= high_x_ && from.y >= low_y_ &&
            from.y <= high_y_ && to.y >= low_y_ && to.y <= high_y_) {
            return true;
        }
        return extended_ ? MapViewClipLineExtended(view_, from, to) : MapViewClipLine(view_, from, to);
    }

    // The edges gathered in fixed-point pixels (from_x, from_y, to_x, to_y
    // each, in that order), shifted down and clipped as above: edge(from, to)
    // for each that keeps something.
    template <typename Gathered, typename Edge>
    void Each(const Gathered* edges, uint32_t count, uint8_t shift, Edge&& edge) const {
        static_assert(sizeof(Gathered) == 4 * sizeof(int32_t));
        if (empty_) {
            return;
        }
#if defined(__x86_64__)
        // The two cases that cut nothing, decided for both ends and both axes
        // at once; the bounds fit 32 bits, as the view's pixel size does.
        const auto lanes = [](int64_t x, int64_t y) {
            return _mm_set_epi32(static_cast<int32_t>(y), static_cast<int32_t>(x), static_cast<int32_t>(y),
                                 static_cast<int32_t>(x));
        };
        const __m128i low = lanes(low_x_, low_y_);
        const __m128i high = lanes(high_x_, high_y_);
        const __m128i count_shift = _mm_cvtsi32_si128(shift);
        for (uint32_t i = 0; i < count; ++i) {
            const __m128i e =
                _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(edges + i)),
                              count_shift);
            // Per lane: before the low bound, past the high one (a bound's
            // own pixel is drawn).
            const __m128i at_low = _mm_cmpgt_epi32(low, e);
            const __m128i at_high = _mm_cmpgt_epi32(e, high);
            const auto both_ends = [](__m128i m) {
                return _mm_and_si128(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
            };
            if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(both_ends(at_low), both_ends(at_high)))) & 3) != 0) {
                continue;
            }
            PixelPoint from{_mm_cvtsi128_si32(e), _mm_cvtsi128_si32(_mm_shuffle_epi32(e, _MM_SHUFFLE(1, 1, 1, 1)))};
            PixelPoint to{_mm_cvtsi128_si32(_mm_shuffle_epi32(e, _MM_SHUFFLE(2, 2, 2, 2))),
                          _mm_cvtsi128_si32(_mm_shuffle_epi32(e, _MM_SHUFFLE(3, 3, 3, 3)))};
            const __m128i outside = _mm_or_si128(at_low, at_high);
            if (_mm_movemask_ps(_mm_castsi128_ps(outside)) == 0 ||
                (extended_ ? MapViewClipLineExtended(view_, from, to) : MapViewClipLine(view_, from, to))) {
                edge(from, to);
            }
        }
#else
        for (uint32_t i = 0; i < count; ++i) {
            PixelPoint from = Shifted({edges[i].from_x, edges[i].from_y}, shift);
            PixelPoint to = Shifted({edges[i].to_x, edges[i].to_y}, shift);
            if ((*this)(from, to)) {
                edge(from, to);
            }
        }
#endif
    }

private:
    const MapView& view_;
    bool extended_;
    bool empty_;
    int64_t low_x_;
    int64_t low_y_;
    int64_t high_x_;
    int64_t high_y_;
};

// Follows a polyline in fixed-point pixels: steps below a pixel in both
// directions are merged with the next, and a zero step lifts the pen for the
// edge after it. Each visible edge, clipped to the canvas, goes to the edge
// action (`Edge(from, to)` in pixels).
//
// Whether a step merges follows the data with no pattern a branch could
// learn, so the edges are first gathered without branching and then drawn
// together.
template <typename EdgeAction>
class PolylineFollower : public RunsKeptRead<PolylineFollower<EdgeAction>> {
public:
    static constexpr bool kDrawsNothingWithinOnePixel = true;

    PolylineFollower(DrawRequest& request, bool extended_clip, EdgeAction action)
        : request_(request), track_(request), clip_(request.view, extended_clip), action_(std::move(action)) {}

    void First(const MPosition& position) {
        point_ = track_.Start(position);
        pen_up_ = false;
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool /*last*/) {
        Follow([&](auto&& at) {
            at(track_.Step(dlat, dlon, scale), dlat == 0 && dlon == 0, false);
            return true;
        });
        Flush();
    }
    bool FollowSteps(MapDataStream& s, uint32_t n, uint16_t scale) {
        const bool read = Follow([&](auto&& at) { return track_.FollowSteps(s, n, scale, at); });
        Flush();
        return read;
    }
    // Leaves the edges gathered, to be drawn with those of the lines after
    // it, by Flush at the latest.

    void End() {}
    void Flush() {
        clip_.Each(edges_.data(), gathered_, request_.sub_pixel_shift,
                   [&](PixelPoint from, PixelPoint to) { action_.Edge(from, to); });
        gathered_ = 0;
    }
    EdgeAction& Action() { return action_; }

private:
    friend RunsKeptRead<PolylineFollower>;
    static constexpr uint32_t kGathered = 64;
    // Left unset until gathered: a pen is made for every category of a cell.
    struct Edge {
        int32_t from_x;
        int32_t from_y;
        int32_t to_x;
        int32_t to_y;
    };

    // Each next vertex from the point (the last one drawn to) with the pen as
    // it is; lift: the pen is up for the edge after it. An edge drawn is
    // gathered. The state is followed in locals, which the compiler keeps
    // in registers.
    //
    // The point's coordinates and the pen are kept as plain integers, and
    // the choices as selects between them, so that nothing of the state goes
    // through memory from one vertex to the next.
    template <typename Steps>
    bool Follow(Steps&& steps) {
        int32_t point_x = point_.x;
        int32_t point_y = point_.y;
        uint32_t pen_down = pen_up_ ? 0 : 1;
        uint32_t gathered = gathered_;
        const int64_t unit = request_.sub_pixel_unit;
        Edge* const edges = edges_.data();
        const bool read = steps([&](PixelPoint next, bool lift, bool /*last*/) {
            const uint32_t below = static_cast<uint32_t>(BelowOnePixel(unit, {point_x, point_y}, next));
            // Merged: the pen is down and the step below a pixel; the point stays.
            const uint32_t merged = pen_down & below;
            edges[gathered] = {point_x, point_y, next.x, next.y};
            gathered += pen_down & (below ^ 1);
            point_x = merged != 0 ? point_x : next.x;
            point_y = merged != 0 ? point_y : next.y;
            pen_down = static_cast<uint32_t>(!lift);
            if (gathered == kGathered) [[unlikely]] {
                gathered_ = gathered;
                Flush();
                gathered = 0;
            }
        });
        gathered_ = gathered;
        point_ = {point_x, point_y};
        pen_up_ = pen_down == 0;
        return read;
    }

#if defined(__x86_64__)
    // Without zero steps the pen stays down over a run that starts with it
    // down.
    [[nodiscard]] bool PackedWithoutZeroSteps() const { return !pen_up_; }
    // Follow over a run that packs (VertexTrack::Packs), in lanes; without
    // zero steps (and the pen down) the steps need not be looked at for them.
    template <bool kZeroSteps>
    void FollowPacked(const GeometryStep* steps, uint32_t count) {
        VertexTrack::Lanes lanes = track_.PackedStart();
        __m128i point = VertexTrack::PackedPixel(point_);
        // All ones while the pen is up.
        __m128i pen_up = _mm_set1_epi32(pen_up_ ? -1 : 0);
        uint32_t gathered = gathered_;
        Edge* const edges = edges_.data();
        // In stretches that cannot fill the edges gathered, so that no call
        // lies within the loop over the vertices: the lanes stay in registers.
        for (uint32_t i = 0; i < count;) {
            if (gathered == kGathered) {
                gathered_ = gathered;
                Flush();
                gathered = 0;
            }
            const uint32_t end = i + std::min(count - i, kGathered - gathered);
            for (; i < end; ++i) {
                const __m128i step = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(steps + i));
                const __m128i next = VertexTrack::PackedStep(lanes, step);
                const __m128i below = VertexTrack::PackedBelowOnePixel(lanes, point, next);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(edges + gathered), _mm_unpacklo_epi64(point, next));
                if constexpr (kZeroSteps) {
                    // Drawn: the pen down and the step a pixel or more;
                    // merged: the pen down and the step below a pixel, the
                    // point staying.
                    const __m128i drawn = _mm_andnot_si128(_mm_or_si128(pen_up, below), _mm_set1_epi32(-1));
                    gathered += VertexTrack::LaneSet(drawn);
                    point = VertexTrack::Select(_mm_andnot_si128(pen_up, below), next, point);
                    pen_up = VertexTrack::PackedZero(step);
                } else {
                    gathered += VertexTrack::LaneSet(below) ^ 1U;
                    point = VertexTrack::Select(below, next, point);
                }
            }
        }
        track_.PackedEnd(lanes);
        // Never left full: the other ways in gather before they look.
        gathered_ = gathered;
        if (gathered == kGathered) {
            Flush();
        }
        point_ = VertexTrack::UnpackedPixel(point);
        pen_up_ = VertexTrack::LaneSet(pen_up) != 0;
    }
#endif

    DrawRequest& request_;
    VertexTrack track_;
    EdgeClip clip_;
    EdgeAction action_;
    PixelPoint point_;
    bool pen_up_ = false;
    uint32_t gathered_ = 0;
    std::array<Edge, kGathered> edges_;
};

// Draws each edge in a graphics line style, each paid for from the frame's
// meter before it is drawn, by the pixels its pen covers (a wide pen's band
// and the discs at its ends): past the budget the edges are left undrawn and
// the frame ends with its budget spent.
struct DrawEdges {
    DrawRequest* request;
    uint32_t line_style;
    uint16_t width;
    MapReadBudget* meter;
    void Edge(PixelPoint from, PixelPoint to) const {
        if (!request->graphics || meter == nullptr || !meter->Spend(MapPenCost(from, to))) {
            return;
        }
        request->graphics->DrawLine(static_cast<int16_t>(from.x), static_cast<int16_t>(from.y),
                                    static_cast<int16_t>(to.x), static_cast<int16_t>(to.y),
                                    static_cast<int32_t>(line_style), false);
    }
    // The pixels the edge's pen covers, in reads: a pixel of its length for
    // each pixel of the pen's width (three at least, for the double and
    // triple styles and the ticks), and a wide pen's discs at both ends.
    [[nodiscard]] uint64_t MapPenCost(PixelPoint from, PixelPoint to) const {
        const uint64_t length =
            static_cast<uint64_t>(std::max(std::llabs(int64_t{to.x} - from.x), std::llabs(int64_t{to.y} - from.y)) + 1);
        const uint64_t across = std::max<uint64_t>(width, 3);
        const uint64_t discs = line_style == kLineStyleWide ? 2 * uint64_t{width} * width : 0;
        return (length * across + discs) / kPixelsPerRead + 1;
    }
};
using PolylinePen = PolylineFollower<DrawEdges>;

PolylinePen MakePolylinePen(DrawRequest& request, uint32_t line_style, uint16_t width, MapDataStream& s,
                            bool extended_clip) {
    return PolylinePen(request, extended_clip, DrawEdges{&request, line_style, width, s.Meter()});
}

// Follows a ring into the polygon clipper: as the pen, but a merged step is
// flushed at a zero step and at the ring's last vertex, and every edge
// belongs to the polygon. An edge of a pixel or more keeps both its ends:
// where land is cut into cells and tiles, the cut runs from one such end to
// the other in the rings on both sides, which toggle the plane at the same
// pixels and fill as one. (Merged into the coast before it, the cut's first
// end would lean the cut, and leave a column of sea beside it.) The vertices
// kept are gathered, as the pen's edges are, and then handed on together.
class RingFill : public RunsKeptRead<RingFill> {
public:
    RingFill(DrawRequest& request, uint32_t fill_style) : request_(request), track_(request), fill_style_(fill_style) {}

    void First(const MPosition& position) {
        point_ = track_.Start(position);
        before_ = point_;
        ClipStartPolygon(request_, Shifted(point_, request_.sub_pixel_shift), fill_style_);
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool last) {
        Follow([&](auto&& at) {
            at(track_.Step(dlat, dlon, scale), dlat == 0 && dlon == 0, last);
            return true;
        });
    }
    bool FollowSteps(MapDataStream& s, uint32_t n, uint16_t scale) {
        return Follow([&](auto&& at) { return track_.FollowSteps(s, n, scale, at); });
    }

    void End() { ClipEndPolygon(request_, fill_style_); }

private:
    friend RunsKeptRead<RingFill>;
    static constexpr uint32_t kGathered = 128;
    // Left unset until gathered, as the pen's edges.
    using Point = FixedPixelPoint;

    // Each next vertex, kept (and gathered) unless its step from the point
    // kept last is below a pixel and neither a zero step nor the last; and
    // the vertex before it, when that was merged and the step between the
    // two is a pixel or more. The points are kept in plain integers, as the
    // pen's is.
    template <typename Steps>
    bool Follow(Steps&& steps) {
        int32_t point_x = point_.x;
        int32_t point_y = point_.y;
        int32_t before_x = before_.x;
        int32_t before_y = before_.y;
        uint32_t gathered = 0;
        const int64_t unit = request_.sub_pixel_unit;
        Point* const points = points_.data();
        const bool read = steps([&](PixelPoint next, bool cut, bool last) {
            const auto long_edge = static_cast<uint32_t>(!BelowOnePixel(unit, {before_x, before_y}, next));
            points[gathered] = {before_x, before_y};
            gathered += long_edge & static_cast<uint32_t>(before_x != point_x || before_y != point_y);
            const uint32_t kept = static_cast<uint32_t>(last) | static_cast<uint32_t>(cut) | long_edge |
                                  static_cast<uint32_t>(!BelowOnePixel(unit, {point_x, point_y}, next));
            points[gathered] = {next.x, next.y};
            gathered += kept;
            point_x = kept != 0 ? next.x : point_x;
            point_y = kept != 0 ? next.y : point_y;
            before_x = next.x;
            before_y = next.y;
            if (gathered + 2 > kGathered) [[unlikely]] {
                Send(gathered);
                gathered = 0;
            }
        });
        Send(gathered);
        point_ = {point_x, point_y};
        before_ = {before_x, before_y};
        return read;
    }
#if defined(__x86_64__)
    [[nodiscard]] static bool PackedWithoutZeroSteps() { return true; }
    // Follow over a run that packs (VertexTrack::Packs), in lanes; without
    // zero steps the steps need not be looked at for them.
    template <bool kZeroSteps>
    void FollowPacked(const GeometryStep* steps, uint32_t count) {
        VertexTrack::Lanes lanes = track_.PackedStart();
        __m128i point = VertexTrack::PackedPixel(point_);
        uint32_t gathered = 0;
        Point* const points = points_.data();
        __m128i next = VertexTrack::PackedPixel(before_);
        // The vertex before the next: kept too, when it was merged and the
        // step from it is a pixel or more (a long edge keeps both ends).
        const auto keep_before = [&](__m128i before, __m128i below_before) {
            const __m128i merged =
                _mm_andnot_si128(VertexTrack::BothLanes(_mm_cmpeq_epi32(before, point)), _mm_set1_epi32(-1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(points + gathered), before);
            gathered += VertexTrack::LaneSet(_mm_andnot_si128(below_before, merged));
        };
        // In stretches that cannot fill the points gathered, as the pen's,
        // two points a vertex at most; the last vertex, kept whatever its
        // step, after them.
        for (uint32_t i = 0; i < count;) {
            if (gathered + 2 > kGathered) {
                Send(gathered);
                gathered = 0;
            }
            const uint32_t end = i + std::min(count - i, (kGathered - gathered) / 2);
            for (const uint32_t before_last = std::min(end, count - 1); i < before_last; ++i) {
                const __m128i step = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(steps + i));
                const __m128i before = next;
                next = VertexTrack::PackedStep(lanes, step);
                // Kept: a step of a pixel or more from the point kept last or
                // from the vertex before, or a zero step.
                const __m128i below_before = VertexTrack::PackedBelowOnePixel(lanes, before, next);
                keep_before(before, below_before);
                __m128i below = _mm_and_si128(VertexTrack::PackedBelowOnePixel(lanes, point, next), below_before);
                if constexpr (kZeroSteps) {
                    below = _mm_andnot_si128(VertexTrack::PackedZero(step), below);
                }
                _mm_storel_epi64(reinterpret_cast<__m128i*>(points + gathered), next);
                gathered += VertexTrack::LaneSet(below) ^ 1U;
                point = VertexTrack::Select(below, next, point);
            }
            if (i + 1 == count && i < end) {
                const __m128i before = next;
                next = VertexTrack::PackedStep(lanes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(steps + i)));
                keep_before(before, VertexTrack::PackedBelowOnePixel(lanes, before, next));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(points + gathered), next);
                ++gathered;
                ++i;
            }
        }
        Send(gathered);
        track_.PackedEnd(lanes);
        // The ring's last vertex, kept.
        point_ = VertexTrack::UnpackedPixel(count > 0 ? next : point);
        before_ = point_;
    }
#endif

    void Send(uint32_t gathered) { ClipPolygonLines(request_, points_.data(), gathered, request_.sub_pixel_shift); }

    DrawRequest& request_;
    VertexTrack track_;
    uint32_t fill_style_;
    // The point kept last, and the vertex followed last.
    PixelPoint point_;
    PixelPoint before_;
    std::array<Point, kGathered> points_;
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

// Called after each record with the scratch record that holds its fields.
struct NoRecordCall {
    template <typename Feature>
    void operator()(Feature&) const {}
};

// Walks the line records of an entry with a pen.
template <typename Pen, typename OnRecord = NoRecordCall>
void WalkLines(DrawRequest& request, const CategoryTemplate& category, MapDataStream& s, uint32_t data_end, Pen& pen,
               OnRecord&& on_record = {}) {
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
        if (MapStreamBad(s) || s.Position() <= start) {
            return;
        }
        on_record(*line);
        if (SearchAborted(request)) {
            return;
        }
    }
}

template <typename Visit, typename OnRecord = NoRecordCall>
void WalkAreas(DrawRequest& request, const CategoryTemplate& category, MapDataStream& s, uint32_t data_end,
               Visit& visit, OnRecord&& on_record = {}) {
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
        if (MapStreamBad(s) || s.Position() <= start) {
            return;
        }
        on_record(*area);
        if (SearchAborted(request)) {
            return;
        }
    }
}

// Follows the lines or rings of a block into boxes, one a line or ring, and
// keeps them read when asked to.
class BoxTrack {
public:
    BoxTrack(GeometryBlockIndex& index, bool keep_runs) : index_(index), keep_runs_(keep_runs) {}

    void First(const MPosition& position) {
        index_.boxes.push_back({position.MLon, position.MLat, position.MLat, 0, 0});
        if (keep_runs_) {
            index_.runs.push_back({position, static_cast<uint32_t>(index_.steps.size()), 0, false});
        }
        lat_ = position.MLat;
        dlon_ = 0;
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool /*last*/) {
        lat_ += int64_t{dlat} * scale;
        dlon_ += int64_t{dlon} * scale;
        GeometryBox& box = index_.boxes.back();
        box.min_lat = std::min(box.min_lat, lat_);
        box.max_lat = std::max(box.max_lat, lat_);
        box.min_dlon = std::min(box.min_dlon, dlon_);
        box.max_dlon = std::max(box.max_dlon, dlon_);
        if (keep_runs_) {
            const GeometryStep step{int32_t{dlat} * scale, int32_t{dlon} * scale};
            index_.steps.push_back(step);
            GeometryRun& run = index_.runs.back();
            ++run.step_count;
            run.zero_steps = run.zero_steps || (step.dlat == 0 && step.dlon == 0);
        }
    }
    void End() {}

private:
    GeometryBlockIndex& index_;
    bool keep_runs_;
    int64_t lat_ = 0;
    int64_t dlon_ = 0;
};

// Reads a block of line or area records (head fields, geometry, tail fields)
// into its index; null when a record does not read whole, so that the block
// is walked as it stands.
template <typename Feature, typename ReadGeometry>
std::shared_ptr<const GeometryBlockIndex> IndexGeometryBlock(Feature& scratch, uint32_t head_fields,
                                                             uint32_t geometry_field, uint32_t tail_fields,
                                                             uint16_t parts_mask, uint16_t scale, MapDataStream& s,
                                                             uint32_t data_end, ReadGeometry&& read_geometry) {
    auto index = std::make_shared<GeometryBlockIndex>();
    index->end = data_end;
    index->field_mask = static_cast<uint16_t>(scratch.field_mask);
    index->parts_mask = parts_mask;
    index->parts_scale = scale;
    BoxTrack track(*index, (parts_mask & static_cast<uint16_t>(~kMaskKnown)) == kGeometryPosition);
    const uint32_t mask = scratch.field_mask;
    while (s.Position() < data_end) {
        const uint32_t start = s.Position();
        scratch.Read(s, mask & head_fields);
        GeometryRecordEntry record;
        record.geometry = s.Position();
        record.first_box = static_cast<uint32_t>(index->boxes.size());
        if ((mask & geometry_field) && !read_geometry(s, parts_mask, scale, track)) {
            return nullptr;
        }
        scratch.Read(s, mask & tail_fields);
        if (MapStreamBad(s) || s.Position() <= start) {
            return nullptr;
        }
        record.box_count = static_cast<uint32_t>(index->boxes.size()) - record.first_box;
        if ((mask & geometry_field) == 0) {
            record.geometry = s.Position();
        }
        index->records.push_back(record);
    }
    return index;
}

// Whether a line or ring can reach the box its edges are clipped to: the
// canvas, or the canvas enlarged by half its size on every side. Beyond it on
// one side, every edge is cut away and every ring encloses nothing of the
// canvas. The box is taken once into the differences from the view's
// rotation centre that the vertices are followed in, a pixel wider on every
// side for rounding; a turned view takes every line and ring.
class ClipReach {
public:
    explicit ClipReach(const DrawRequest& request, bool extended) {
        const MapView& view = request.view;
        const MapTransform& t = request.transform;
        turned_ = TransformTurned(t);
        const int64_t margin_x = (extended ? view.PixelWidth >> 1 : 0) + 1;
        const int64_t margin_y = (extended ? view.PixelHeight >> 1 : 0) + 1;
        Range(t.origin_x, t.k_lon_cos, -margin_x, view.PixelWidth - 1 + margin_x, request.sub_pixel_unit, lon_low_,
              lon_high_);
        Range(t.origin_y, -t.k_lat_cos, -margin_y, view.PixelHeight - 1 + margin_y, request.sub_pixel_unit, lat_low_,
              lat_high_);
        // As the vertices are followed (see VertexTrack::Start): a latitude
        // less the view's south edge and the rotation centre, a longitude as
        // its difference from the view's middle plus half the view's width,
        // less the rotation centre. Those terms go into the ranges once.
        const auto lat = static_cast<double>(-int64_t{view.MinLat} - view.RotateLat);
        const int32_t half = view.ExtentLon / 2;
        MPosition middle{0, AddInt32(view.MinLon, half)};
        MPositionWrapLon(middle);
        middle_lon_ = middle.MLon;
        const auto lon = static_cast<double>(int64_t{half} - view.RotateLon);
        lat_low_ -= lat;
        lat_high_ -= lat;
        lon_low_ -= lon;
        lon_high_ -= lon;
    }

    bool operator()(const GeometryBox& box) const {
        if (turned_) {
            return true;
        }
        const auto lon = static_cast<double>(MercatorLonDelta(box.first_lon, middle_lon_));
        return static_cast<double>(box.max_lat) >= lat_low_ && static_cast<double>(box.min_lat) <= lat_high_ &&
               lon + static_cast<double>(box.max_dlon) >= lon_low_ &&
               lon + static_cast<double>(box.min_dlon) <= lon_high_;
    }

private:
    // The differences d whose pixel, floor(origin + k d) shifted down, lies
    // from low to high.
    static void Range(double origin, double k, int64_t low, int64_t high, int32_t unit, double& d_low, double& d_high) {
        if (k == 0.0 || !std::isfinite(k)) {
            d_low = -std::numeric_limits<double>::infinity();
            d_high = std::numeric_limits<double>::infinity();
            return;
        }
        const double a = (static_cast<double>((low - 1) * unit) - origin) / k;
        const double b = (static_cast<double>((high + 2) * unit) - origin) / k;
        d_low = std::min(a, b);
        d_high = std::max(a, b);
    }

    bool turned_ = false;
    int32_t middle_lon_ = 0;
    double lat_low_ = 0.0;
    double lat_high_ = 0.0;
    double lon_low_ = 0.0;
    double lon_high_ = 0.0;
};

const FeatureParts& PartsOf(const LineFeature& line) {
    return line.parts;
}
const FeatureParts& PartsOf(const AreaFeature& area) {
    return area.geometry.parts;
}

// Whether a pen draws nothing of a line or ring whose vertices all lie within
// a pixel of each other (every step is merged).
template <typename Visit>
concept DrawsNothingWithinOnePixel = Visit::kDrawsNothingWithinOnePixel;

// Whether every vertex of a box lies less than a pixel, in fixed-point
// pixels, from every other (the floors of two values less than a unit less
// one apart are less than a unit apart; a second unit spares rounding); a
// turned view takes none.
class WithinOnePixel {
public:
    explicit WithinOnePixel(const DrawRequest& request)
        : turned_(TransformTurned(request.transform)),
          lat_(std::abs(request.transform.k_lat_cos)),
          lon_(std::abs(request.transform.k_lon_cos)),
          limit_(static_cast<double>(request.sub_pixel_unit) - 2.0) {}

    bool operator()(const GeometryBox& box) const {
        return !turned_ && static_cast<double>(box.max_lat - box.min_lat) * lat_ < limit_ &&
               static_cast<double>(box.max_dlon - box.min_dlon) * lon_ < limit_;
    }

private:
    bool turned_;
    double lat_;
    double lon_;
    double limit_;
};

// Draws a block's records through its index: only those with a line or ring
// that may show are read, from their geometry on, or taken from the index
// where it keeps them read. False (the stream where it was) when the block
// has no index, so that it is walked as it stands.
template <typename Feature, typename Visit, typename ReadGeometry>
bool DrawIndexedBlock(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category, uint16_t klass,
                      uint32_t head_fields, uint32_t geometry_field, uint32_t tail_fields, MapDataStream& s,
                      uint32_t data_end, bool extended, Visit& visit, ReadGeometry&& read_geometry) {
    if (MapViewIsEmpty(request.view) || category.klass != klass || !category.prototype) {
        return false;
    }
    const auto& prototype = static_cast<const Feature&>(*category.prototype);
    const uint16_t parts_mask = PartsOf(prototype).mask;
    const uint16_t scale = PartsOf(prototype).scale;
    const uint32_t block = s.Position();
    std::shared_ptr<const GeometryBlockIndex> index = library.geometry_indexes.Find(block, data_end);
    if (!index || index->field_mask != prototype.field_mask || index->parts_mask != parts_mask ||
        index->parts_scale != scale) {
        CountedPtr<Feature> scratch = ScratchOf<Feature>(category, klass);
        index = IndexGeometryBlock(*scratch, head_fields, geometry_field, tail_fields, parts_mask, scale, s, data_end,
                                   read_geometry);
        // An index the meter cut short is not the block's: the block is
        // walked as it stands, as far as the meter pays.
        if (s.Meter() != nullptr && s.Meter()->Ended()) {
            return false;
        }
        s.ClearFailed();
        s.Seek(block);
        if (!index) {
            return false;
        }
        // Kept while the library has room for what it keeps.
        if (library.TakeKeptRoom(sizeof(GeometryBlockIndex) + index->records.size() * sizeof(GeometryRecordEntry) +
                                 index->boxes.size() * sizeof(GeometryBox) + index->runs.size() * sizeof(GeometryRun) +
                                 index->steps.size() * sizeof(GeometryStep))) {
            library.geometry_indexes.Keep(block, index);
        }
    }
    if ((prototype.field_mask & geometry_field) == 0) {
        return true;
    }
    const ClipReach reach(request, extended);
    const WithinOnePixel within_one_pixel(request);
    const auto shows = [&](const GeometryBox& box) {
        if constexpr (DrawsNothingWithinOnePixel<Visit>) {
            if (within_one_pixel(box)) {
                return false;
            }
        }
        return reach(box);
    };
    const bool kept_read = index->runs.size() == index->boxes.size();
    // A pen may hold the edges of the lines kept read until the block ends.
    struct Flush {
        Visit& visit;
        ~Flush() {
            if constexpr (requires { visit.Flush(); }) {
                visit.Flush();
            }
        }
    } flush{visit};
    for (const GeometryRecordEntry& record : index->records) {
        const GeometryBox* boxes = index->boxes.data() + record.first_box;
        if (std::any_of(boxes, boxes + record.box_count, shows)) {
            if (kept_read) {
                for (uint32_t i = 0; i < record.box_count; ++i) {
                    const GeometryRun& run = index->runs[record.first_box + i];
                    visit.First(run.first);
                    visit.FollowRun(run, index->steps.data() + run.first_step, boxes[i]);
                    if (klass == kCategoryArea) {
                        visit.End();
                    }
                }
            } else {
                s.Seek(record.geometry);
                if (!read_geometry(s, parts_mask, scale, visit)) {
                    return true;
                }
            }
        }
        if (SearchAborted(request)) {
            return true;
        }
    }
    return true;
}

template <typename Visit>
bool DrawIndexedLines(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category, MapDataStream& s,
                      uint32_t data_end, bool extended, Visit& visit) {
    return DrawIndexedBlock<LineFeature>(
        request, library, category, kCategoryLine, kLineNameFields, kLineGeometry, kLineTailFields, s, data_end,
        extended, visit,
        [](MapDataStream& in, uint16_t mask, uint16_t scale, auto& v) { return ReadLineVertices(in, mask, scale, v); });
}

template <typename Visit>
bool DrawIndexedAreas(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category, MapDataStream& s,
                      uint32_t data_end, bool extended, Visit& visit) {
    return DrawIndexedBlock<AreaFeature>(
        request, library, category, kCategoryArea, kAreaHeadFields, kAreaGeometry, kAreaTailFields, s, data_end,
        extended, visit,
        [](MapDataStream& in, uint16_t mask, uint16_t scale, auto& v) { return ReadAreaRings(in, mask, scale, v); });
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

// The pixel width of a line style at the view scale, as SelectLineStyle
// chooses it, without a canvas.
uint16_t LineWidthAt(const DrawStyle& style, float scale) {
    if (style.width_mode == 0 || style.width_mode > 3) {
        return style.width;
    }
    return MapUnitWidth(style, scale);
}

// The best candidate of a search is a point: lines no longer count.
bool BestIsPoint(const DrawRequest& request) {
    const FeatureResource* best = request.search.best.Get();
    return best != nullptr && (best->type == kFeaturePoint || best->type == kFeaturePointWithExit);
}

// In a hit test the style chosen for the view; a text search takes the first.
template <typename Rule>
int32_t SearchRule(const DrawRequest& request, const Rule* rules, uint32_t count) {
    if (request.search.text_mode != 0 || request.search.list_mode != 0) {
        return count > 0 && rules != nullptr ? 0 : -1;
    }
    return ChooseDrawRule(rules, count, request.view_scale, request.level);
}

// Keeps the least squared pixel distance of the edges from the search pixel.
struct MeasureEdges {
    PixelPoint pixel;
    uint16_t width;
    int64_t nearest = std::numeric_limits<int64_t>::max();
    void Edge(PixelPoint from, PixelPoint to) {
        nearest = std::min(nearest, SegmentHitDistance(pixel, from, to, width));
    }
    // The least distance since the last call, then none.
    int64_t TakeNearest() { return std::exchange(nearest, std::numeric_limits<int64_t>::max()); }
};

// Counts the ring edges that cross the horizontal line through the search
// pixel to its left, over all rings of an area, in fixed-point pixels: an
// odd count puts the pixel inside (a hole's edges count too).
class AreaHitTest {
public:
    explicit AreaHitTest(DrawRequest& request)
        : track_(request),
          x_(int64_t{request.search.pixel_x} * request.sub_pixel_unit),
          y_(int64_t{request.search.pixel_y} * request.sub_pixel_unit) {}

    void First(const MPosition& position) {
        first_ = track_.Start(position);
        last_ = first_;
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool /*last*/) {
        const PixelPoint next = track_.Step(dlat, dlon, scale);
        Edge(last_, next);
        last_ = next;
    }
    void End() { Edge(last_, first_); }
    // Whether the pixel lay inside the rings since the last call.
    bool TakeInside() {
        const bool inside = (crossings_ & 1) != 0;
        crossings_ = 0;
        return inside;
    }

private:
    void Edge(PixelPoint a, PixelPoint b) {
        if (!(std::min(a.y, b.y) < y_ && y_ <= std::max(a.y, b.y))) {
            return;
        }
        // Far-off vertices come saturated to the ends of 32 bits: their
        // differences are taken in 64 bits.
        const double x = a.x + static_cast<double>(y_ - a.y) * static_cast<double>(int64_t{b.x} - a.x) /
                                   static_cast<double>(int64_t{b.y} - a.y);
        if (x < static_cast<double>(x_)) {
            ++crossings_;
        }
    }

    VertexTrack track_;
    int64_t x_;
    int64_t y_;
    PixelPoint first_;
    PixelPoint last_;
    uint32_t crossings_ = 0;
};

// The name of a found line: a composed road name (or its road names, joined)
// when the prototype carries no name text, else its name text; composed for
// the search whose meter is given, and cut as long names are.
CellString FoundLineName(const DrawRequest& request, const MapLibraryFile& library, uint16_t prototype_mask,
                         LineFeature& line, MapReadBudget& meter) {
    if ((prototype_mask & (0x001 | 0x100 | 0x200)) == 0 && (prototype_mask & (0x002 | 0x004)) != 0) {
        CellString name;
        MapNameBuilder builder(name, meter);
        if (prototype_mask & 0x002) {
            (void)AppendRoadName(builder, request, library, line.road_name, meter);
            return name;
        }
        const CellString separator = CellStringFromText(", ", -1);
        for (uint32_t i = 0; i < line.road_names.count && line.road_names.values; ++i) {
            if ((i > 0 && !builder.Append(separator)) ||
                !AppendRoadName(builder, request, library, line.road_names.values[static_cast<int32_t>(i)], meter)) {
                break;
            }
        }
        return name;
    }
    return LineFeatureNameText(line, meter);
}

// A text search keeps only features of exactly the search text.
bool NameMatches(const DrawRequest& request, const CellString& name) {
    return request.search.text_mode == 0 || CellStringEqual(SearchName(name), request.search.text);
}

void SearchLineFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        MapDataStream& s, uint32_t data_end) {
    MapReadBudget* const search_meter = s.Meter();
    if ((category.flags & kCategoryHitTest) == 0 || BestIsPoint(request) || search_meter == nullptr) {
        return;
    }
    MapReadBudget& meter = *search_meter;
    const auto& prototype = static_cast<const LineFeature&>(*category.prototype);
    const int32_t chosen = SearchRule(request, prototype.rules.Get(), prototype.rule_count);
    if (chosen < 0) {
        return;
    }
    const DrawStyle& style = prototype.rules[chosen].part;
    const uint16_t width = LineWidthAt(style, request.view_scale);
    const bool wide = !(style.width_mode == 0 || style.width_mode > 3) || width > 3;
    PolylineFollower<MeasureEdges> pen(request, wide && style.tick_mode != 2,
                                       MeasureEdges{{request.search.pixel_x, request.search.pixel_y}, width});
    const uint16_t prototype_mask = prototype.field_mask;
    WalkLines(request, category, s, data_end, pen, [&](LineFeature& line) {
        const int64_t d = pen.Action().TakeNearest();
        if (d > request.search.line_distance || BestIsPoint(request)) {
            return;
        }
        const CellString name = FoundLineName(request, library, prototype_mask, line, meter);
        if (!NameMatches(request, name)) {
            return;
        }
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = kFeatureLine;
        feature->name = name;
        feature->resolution = static_cast<uint16_t>(request.transform_resolution);
        feature->value = line.measure;
        feature->line_style = style;
        request.search.line_distance = static_cast<int32_t>(d);
        request.search.found = 1;
        request.search.best = feature;
    });
}

void SearchAreaFeatures(DrawRequest& request, const CategoryTemplate& category, MapDataStream& s, uint32_t data_end) {
    const FeatureResource* best = request.search.best.Get();
    if ((category.flags & kCategoryHitTest) == 0 ||
        (best != nullptr && (best->type == kFeaturePoint || best->type == kFeatureLine))) {
        return;
    }
    const auto& prototype = static_cast<const AreaFeature&>(*category.prototype);
    const int32_t chosen = SearchRule(request, prototype.rules.Get(), prototype.rule_count);
    if (chosen < 0) {
        return;
    }
    const AreaFillPart& style = prototype.rules[chosen].part;
    AreaHitTest test(request);
    WalkAreas(request, category, s, data_end, test, [&](AreaFeature& area) {
        if (!test.TakeInside() || !NameMatches(request, area.name)) {
            return;
        }
        const FeatureResource* now = request.search.best.Get();
        if (now != nullptr && (now->type == kFeaturePoint || now->type == kFeatureLine)) {
            return;
        }
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = kFeatureArea;
        feature->name = area.name;
        feature->area_style = style;
        request.search.found = 1;
        request.search.best = feature;
    });
}

// The distance in Mercator units of a position from a segment, across the
// segment's minor axis, or the larger axis distance to its nearer end.
int64_t MercatorSegmentDistance(int64_t p_lat, int64_t p_lon, int64_t a_lat, int64_t a_lon, int64_t b_lat,
                                int64_t b_lon) {
    const bool lon_major = std::abs(b_lon - a_lon) >= std::abs(b_lat - a_lat);
    const int64_t p_major = lon_major ? p_lon : p_lat;
    const int64_t a_major = lon_major ? a_lon : a_lat;
    const int64_t b_major = lon_major ? b_lon : b_lat;
    if (p_major >= std::min(a_major, b_major) && p_major <= std::max(a_major, b_major)) {
        const int64_t p_minor = lon_major ? p_lat : p_lon;
        const int64_t a_minor = lon_major ? a_lat : a_lon;
        const int64_t b_minor = lon_major ? b_lat : b_lon;
        const double t =
            b_major == a_major ? 0.0 : static_cast<double>(p_major - a_major) / static_cast<double>(b_major - a_major);
        return std::llabs(p_minor -
                          std::llround(static_cast<double>(a_minor) + t * static_cast<double>(b_minor - a_minor)));
    }
    const bool nearer_a = std::llabs(p_major - a_major) <= std::llabs(p_major - b_major);
    return std::max(std::llabs(p_lat - (nearer_a ? a_lat : b_lat)), std::llabs(p_lon - (nearer_a ? a_lon : b_lon)));
}

// Follows a line in Mercator units and keeps its least distance from the
// search position.
class NearestLineTrack {
public:
    explicit NearestLineTrack(const MPosition& position) : p_lat_(position.MLat), p_lon_(position.MLon) {}

    void First(const MPosition& position) {
        lat_ = position.MLat;
        lon_ = position.MLon;
    }
    void Next(int16_t dlat, int16_t dlon, uint16_t scale, bool /*last*/) {
        const int64_t lat = lat_ + int64_t{dlat} * scale;
        const int64_t lon = lon_ + int64_t{dlon} * scale;
        nearest_ = std::min(nearest_, MercatorSegmentDistance(p_lat_, p_lon_, lat_, lon_, lat, lon));
        lat_ = lat;
        lon_ = lon;
    }
    void End() {}
    int64_t TakeNearest() {
        const int64_t d = nearest_;
        nearest_ = std::numeric_limits<int64_t>::max();
        return d;
    }

private:
    int64_t p_lat_;
    int64_t p_lon_;
    int64_t lat_ = 0;
    int64_t lon_ = 0;
    int64_t nearest_ = std::numeric_limits<int64_t>::max();
};

}  // namespace

void NearestLineInCell(DrawRequest& request, MapLibraryFile& library, const MapCell& cell, int64_t& best,
                       MapReadBudget& meter) {
    if (cell.headers_start < 0 || meter.Ended()) {
        return;
    }
    for (int32_t i = 0; i < cell.sub_cell_count && cell.sub_cells; ++i) {
        NearestLineInCell(request, library, cell.sub_cells[i], best, meter);
    }
    MapDataStream s = library.Read(meter);
    s.Seek(static_cast<uint32_t>(cell.headers_start));
    uint32_t count = 0;
    ReadCompactU32(s, count);
    const uint64_t headers_end = static_cast<uint32_t>(cell.headers_end);
    while (!s.Bad() && s.Position() < headers_end && !SearchAborted(request)) {
        CategoryEntry entry;
        ReadCategoryEntry(s, entry);
        if (s.Bad()) {
            return;
        }
        const uint32_t next_entry = s.Position();
        if (entry.category >= static_cast<uint32_t>(library.category_count)) {
            continue;
        }
        const CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(library, entry.category);
        const uint64_t data_start = headers_end + entry.data_offset;
        const uint64_t data_end = data_start + entry.data_size;
        if (!category || category->klass != kCategoryLine || (category->flags & kCategoryNearestLine) == 0 ||
            !category->prototype || data_end > library.Size()) {
            continue;
        }
        // The block is paid for as if read whole, as the drawing pays.
        if (!meter.Spend(uint64_t{entry.data_size} + 1)) {
            return;
        }
        s.Seek(data_start);
        s.Paid(static_cast<uint32_t>(data_start), static_cast<uint32_t>(data_end));
        NearestLineTrack track(request.search.position);
        WalkLines(request, *category, s, static_cast<uint32_t>(data_end), track, [&](LineFeature& line) {
            const int64_t d = track.TakeNearest();
            if (d < best && d <= request.search.line_distance_limit) {
                best = d;
                request.search.found = 1;
                request.search.line_value = static_cast<uint16_t>(line.value);
                request.search.line_texts = line.text_indexes;
            }
        });
        s.ClearPaid();
        s.ClearFailed();
        s.Seek(next_entry);
    }
}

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

void RenderLineFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        MapDataStream& s, uint32_t data_end) {
    if (category.klass != kCategoryLine || !category.prototype) {
        return;
    }
    if (request.search.search_mode != 0) {
        SearchLineFeatures(request, library, category, s, data_end);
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
    const bool extended = line_style == kLineStyleWide;
    PolylinePen pen = MakePolylinePen(request, line_style, width, s, extended);
    if (!DrawIndexedLines(request, library, category, s, data_end, extended, pen)) {
        WalkLines(request, category, s, data_end, pen);
    }
}

void DrawAreaGroup(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category, MapDataStream& s,
                   uint32_t data_end) {
    if (category.klass != kCategoryArea || !category.prototype) {
        return;
    }
    if (request.search.search_mode != 0) {
        SearchAreaFeatures(request, category, s, data_end);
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
            RenderAreaOutlines(request, library, category, rule.part.outline, s, data_end);
        }
        return;
    }
    if (rule.part.fill_color == kPixelTransparent && rule.part.fill_pattern == -1) {
        // Nothing to fill: the outline now, unless the outline stage will
        // draw it over this layer's filled areas.
        if (request.polygon_layer_open == 0 && has_outline) {
            RenderAreaOutlines(request, library, category, rule.part.outline, s, data_end);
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
        g.SetFillPatternSymbol(MapLibrarySymbolIdOfCategory(library, category.index, rule.part.fill_pattern));
        fill_style = 1;
    }
    RingFill fill(request, fill_style);
    if (!DrawIndexedAreas(request, library, category, s, data_end, false, fill)) {
        WalkAreas(request, category, s, data_end, fill);
    }
}

void RenderAreaOutlines(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        const DrawStyle& outline, MapDataStream& s, uint32_t data_end) {
    uint16_t width = 0;
    uint32_t line_style = 0;
    if (!SelectLineStyle(request, outline, width, line_style)) {
        return;
    }
    PolylinePen pen = MakePolylinePen(request, line_style, width, s, false);
    if (!DrawIndexedAreas(request, library, category, s, data_end, false, pen)) {
        WalkAreas(request, category, s, data_end, pen);
    }
}

}  // namespace qp
