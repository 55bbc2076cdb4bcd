// Cutting rings to cells: the ring's runs inside the box, joined along the box's
// edge anticlockwise, as a clipper for one rectangle does it.
#include "tools/maplib/demo_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace maplib {
namespace {

struct Point {
    double lon = 0.0;  // x
    double lat = 0.0;  // y
};

bool Inside(const Point& p, const Box& box) {
    return p.lat >= static_cast<double>(box.min_lat) && p.lat <= static_cast<double>(box.max_lat) &&
           p.lon >= static_cast<double>(box.min_lon) && p.lon <= static_cast<double>(box.max_lon);
}

// The part of the segment a→b inside the box as parameters t0 ≤ t1 (Liang and
// Barsky); false when it misses the box.
bool SegmentInBox(const Point& a, const Point& b, const Box& box, double& t0, double& t1) {
    t0 = 0.0;
    t1 = 1.0;
    const double dx = b.lon - a.lon;
    const double dy = b.lat - a.lat;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.lon - static_cast<double>(box.min_lon), static_cast<double>(box.max_lon) - a.lon,
                         a.lat - static_cast<double>(box.min_lat), static_cast<double>(box.max_lat) - a.lat};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

// A point on the box's edge put exactly on it (a crossing computed in doubles
// may miss it by a rounding step).
Point Snap(Point p, const Box& box) {
    p.lon = std::clamp(p.lon, static_cast<double>(box.min_lon), static_cast<double>(box.max_lon));
    p.lat = std::clamp(p.lat, static_cast<double>(box.min_lat), static_cast<double>(box.max_lat));
    const double to_side[4] = {p.lat - static_cast<double>(box.min_lat), static_cast<double>(box.max_lon) - p.lon,
                               static_cast<double>(box.max_lat) - p.lat, p.lon - static_cast<double>(box.min_lon)};
    const int side = static_cast<int>(std::min_element(to_side, to_side + 4) - to_side);
    switch (side) {
        case 0: p.lat = static_cast<double>(box.min_lat); break;
        case 1: p.lon = static_cast<double>(box.max_lon); break;
        case 2: p.lat = static_cast<double>(box.max_lat); break;
        default: p.lon = static_cast<double>(box.min_lon); break;
    }
    return p;
}

// Where a point of the edge lies on the box's perimeter, walked anticlockwise
// from the south-west corner.
double PerimeterAt(const Point& p, const Box& box) {
    const double w = static_cast<double>(box.max_lon - box.min_lon);
    const double h = static_cast<double>(box.max_lat - box.min_lat);
    if (p.lat == static_cast<double>(box.min_lat)) return p.lon - static_cast<double>(box.min_lon);
    if (p.lon == static_cast<double>(box.max_lon)) return w + p.lat - static_cast<double>(box.min_lat);
    if (p.lat == static_cast<double>(box.max_lat)) return w + h + static_cast<double>(box.max_lon) - p.lon;
    return 2 * w + h + static_cast<double>(box.max_lat) - p.lat;
}

double SignedArea(const std::vector<Point>& ring) {
    double area = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        area += a.lon * b.lat - b.lon * a.lat;
    }
    return area / 2.0;
}

bool RingContains(const std::vector<Point>& ring, const Point& p) {
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point& a = ring[i];
        const Point& b = ring[j];
        if ((a.lat > p.lat) != (b.lat > p.lat) && p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon) {
            inside = !inside;
        }
    }
    return inside;
}

// One stretch of the ring inside the box, from where it comes in to where it
// leaves.
struct Run {
    std::vector<Point> points;
    double entry = 0.0;
    double exit = 0.0;
};

}  // namespace

std::vector<std::vector<Position>> ClipRing(const std::vector<Position>& ring, const Box& box) {
    std::vector<Point> points;
    for (const Position& p : ring) {
        const Point q{static_cast<double>(p.lon), static_cast<double>(p.lat)};
        if (points.empty() || q.lon != points.back().lon || q.lat != points.back().lat) points.push_back(q);
    }
    while (points.size() > 1 && points.front().lon == points.back().lon && points.front().lat == points.back().lat) {
        points.pop_back();
    }
    if (points.size() < 3) return {};
    if (SignedArea(points) < 0.0) std::reverse(points.begin(), points.end());

    std::vector<std::vector<Point>> out;
    const auto first_outside =
        std::find_if(points.begin(), points.end(), [&](const Point& p) { return !Inside(p, box); });
    if (first_outside == points.end()) {
        out.push_back(points);
    } else {
        // Walked from a point outside, every run that starts also ends.
        std::rotate(points.begin(), first_outside, points.end());
        std::vector<Run> runs;
        Run run;
        bool open = false;
        for (size_t i = 0; i < points.size(); ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % points.size()];
            double t0 = 0.0;
            double t1 = 0.0;
            if (!SegmentInBox(a, b, box, t0, t1)) continue;
            const Point from{a.lon + t0 * (b.lon - a.lon), a.lat + t0 * (b.lat - a.lat)};
            const Point to{a.lon + t1 * (b.lon - a.lon), a.lat + t1 * (b.lat - a.lat)};
            if (!open) {
                // A ring that only touches the box from outside adds nothing.
                if (!Inside(b, box) && t0 == t1) continue;
                run = Run{};
                const Point entry = Snap(from, box);
                run.points.push_back(entry);
                run.entry = PerimeterAt(entry, box);
                open = true;
            }
            if (Inside(b, box)) {
                run.points.push_back(b);
            } else {
                const Point exit = Snap(to, box);
                run.points.push_back(exit);
                run.exit = PerimeterAt(exit, box);
                runs.push_back(std::move(run));
                open = false;
            }
        }
        const double w = static_cast<double>(box.max_lon - box.min_lon);
        const double h = static_cast<double>(box.max_lat - box.min_lat);
        const double perimeter = 2 * (w + h);
        const Point corners[4] = {{static_cast<double>(box.max_lon), static_cast<double>(box.min_lat)},
                                  {static_cast<double>(box.max_lon), static_cast<double>(box.max_lat)},
                                  {static_cast<double>(box.min_lon), static_cast<double>(box.max_lat)},
                                  {static_cast<double>(box.min_lon), static_cast<double>(box.min_lat)}};
        const double corner_at[4] = {w, w + h, 2 * w + h, perimeter};
        if (runs.empty()) {
            const Point centre{(static_cast<double>(box.min_lon) + static_cast<double>(box.max_lon)) / 2,
                               (static_cast<double>(box.min_lat) + static_cast<double>(box.max_lat)) / 2};
            if (RingContains(points, centre)) out.push_back({corners[3], corners[0], corners[1], corners[2]});
        }
        std::vector<bool> used(runs.size(), false);
        for (size_t start = 0; start < runs.size(); ++start) {
            if (used[start]) continue;
            std::vector<Point> joined;
            size_t current = start;
            while (!used[current]) {
                used[current] = true;
                const Run& r = runs[current];
                joined.insert(joined.end(), r.points.begin(), r.points.end());
                // The next entry anticlockwise from this exit, the corners passed
                // on the way added.
                size_t next = current;
                double best = perimeter * 2;
                for (size_t k = 0; k < runs.size(); ++k) {
                    double d = runs[k].entry - r.exit;
                    if (d < 0.0) d += perimeter;
                    if (d < best) {
                        best = d;
                        next = k;
                    }
                }
                std::vector<std::pair<double, int>> passed;
                for (int c = 0; c < 4; ++c) {
                    const double d = std::fmod(corner_at[c] - r.exit + perimeter, perimeter);
                    if (d > 0.0 && d < best) passed.push_back({d, c});
                }
                std::sort(passed.begin(), passed.end());
                for (const auto& [d, c] : passed) joined.push_back(corners[c]);
                current = next;
            }
            out.push_back(std::move(joined));
        }
    }

    std::vector<std::vector<Position>> rings;
    for (const auto& r : out) {
        std::vector<Position> positions;
        for (const Point& p : r) {
            Position q{static_cast<int32_t>(std::llround(p.lat)), static_cast<int32_t>(std::llround(p.lon))};
            if (!positions.empty() && positions.back().lat == q.lat && positions.back().lon == q.lon) continue;
            positions.push_back(q);
        }
        while (positions.size() > 1 && positions.front().lat == positions.back().lat &&
               positions.front().lon == positions.back().lon) {
            positions.pop_back();
        }
        if (positions.size() >= 3) rings.push_back(std::move(positions));
    }
    return rings;
}

std::vector<std::vector<Position>> ClipLineToBox(const std::vector<Position>& line, const Box& box, bool inside) {
    std::vector<std::vector<Position>> pieces;
    std::vector<Position> piece;
    const auto add = [&](const Point& a, const Point& b, double t0, double t1) {
        if (t1 <= t0) return;
        const auto at = [&](double t) {
            return Position{static_cast<int32_t>(std::llround(a.lat + t * (b.lat - a.lat))),
                            static_cast<int32_t>(std::llround(a.lon + t * (b.lon - a.lon)))};
        };
        const Position from = at(t0);
        if (piece.empty() || piece.back().lat != from.lat || piece.back().lon != from.lon) {
            if (piece.size() >= 2) pieces.push_back(std::move(piece));
            piece = {from};
        }
        piece.push_back(at(t1));
    };
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Point a{static_cast<double>(line[i].lon), static_cast<double>(line[i].lat)};
        const Point b{static_cast<double>(line[i + 1].lon), static_cast<double>(line[i + 1].lat)};
        double t0 = 0.0;
        double t1 = 0.0;
        const bool meets = SegmentInBox(a, b, box, t0, t1);
        if (inside) {
            if (meets) add(a, b, t0, t1);
        } else if (!meets) {
            add(a, b, 0.0, 1.0);
        } else {
            add(a, b, 0.0, t0);
            add(a, b, t1, 1.0);
        }
    }
    if (piece.size() >= 2) pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<Box> BoxesOutside(const Box& cell, const Box& box) {
    if (box.max_lat <= cell.min_lat || box.min_lat >= cell.max_lat || box.max_lon <= cell.min_lon || box.min_lon >= cell.max_lon) {
        return {cell};
    }
    std::vector<Box> out;
    const int64_t south = std::max(cell.min_lat, box.min_lat);
    const int64_t north = std::min(cell.max_lat, box.max_lat);
    if (cell.min_lat < south) out.push_back({cell.min_lat, cell.min_lon, south, cell.max_lon});
    if (north < cell.max_lat) out.push_back({north, cell.min_lon, cell.max_lat, cell.max_lon});
    if (cell.min_lon < box.min_lon) out.push_back({south, cell.min_lon, north, box.min_lon});
    if (box.max_lon < cell.max_lon) out.push_back({south, box.max_lon, north, cell.max_lon});
    return out;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
// Half a thousandth of a degree: how far from a cut a point of the data on it lies.
constexpr double kOnCut = 0.0006;

// The cuts of a tiling: the meridians and parallels between its tiles.
class TileCuts {
public:
    explicit TileCuts(int zoom) {
        const int tiles = 1 << zoom;
        step_ = 360.0 / tiles;
        for (int row = 0; row <= tiles; ++row) {
            parallels_.push_back(std::atan(std::sinh(kPi * (1.0 - 2.0 * row / tiles))) * 180.0 / kPi);
        }
        std::sort(parallels_.begin(), parallels_.end());
    }

    // The cut that the edge runs along, as {0 meridian or 1 parallel, its
    // index}; {-1, 0} when it runs along none.
    [[nodiscard]] std::pair<int, int> Along(const Degrees& a, const Degrees& b) const {
        const int ma = Meridian(a.lon);
        if (ma >= 0 && ma == Meridian(b.lon)) return {0, ma};
        const int pa = Parallel(a.lat);
        if (pa >= 0 && pa == Parallel(b.lat)) return {1, pa};
        return {-1, 0};
    }

private:
    [[nodiscard]] int Meridian(double lon) const {
        const double k = std::round((lon + 180.0) / step_);
        return std::abs(lon - (-180.0 + k * step_)) <= kOnCut ? static_cast<int>(k) : -1;
    }
    [[nodiscard]] int Parallel(double lat) const {
        const auto at = std::lower_bound(parallels_.begin(), parallels_.end(), lat - kOnCut);
        return at != parallels_.end() && *at <= lat + kOnCut ? static_cast<int>(at - parallels_.begin()) : -1;
    }

    double step_ = 360.0;
    std::vector<double> parallels_;
};

// Square kilometres inside a ring of points in degrees.
double SquareKm(const std::vector<Degrees>& ring) {
    if (ring.size() < 3) return 0.0;
    double twice = 0.0;
    double lat = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Degrees& a = ring[i];
        const Degrees& b = ring[(i + 1) % ring.size()];
        twice += a.lon * b.lat - b.lon * a.lat;
        lat += a.lat;
    }
    constexpr double kKmPerDegree = 111.32;
    return std::abs(twice) / 2.0 * kKmPerDegree * kKmPerDegree * std::cos(lat / static_cast<double>(ring.size()) * kPi / 180.0);
}

size_t Root(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Adds the shore of a closed ring of a lake's piece: its edges from one cut
// to the next, as lines.
void AddShore(const std::vector<Degrees>& ring, const TileCuts& cuts, std::vector<std::vector<Degrees>>& shore) {
    const size_t edges = ring.size() - 1;
    size_t start = 0;
    for (size_t k = 0; k < edges; ++k) {
        if (cuts.Along(ring[k], ring[k + 1]).first >= 0) {
            start = k + 1;
            break;
        }
    }
    std::vector<Degrees> line;
    for (size_t n = 0; n < edges; ++n) {
        const size_t k = (start + n) % edges;
        if (cuts.Along(ring[k], ring[k + 1]).first >= 0) {
            if (line.size() >= 2) shore.push_back(std::move(line));
            line.clear();
            continue;
        }
        if (line.empty()) line.push_back(ring[k]);
        line.push_back(ring[k + 1]);
    }
    if (line.size() >= 2) shore.push_back(std::move(line));
}

// Metres on the ground per degree of latitude.
constexpr double kMetresPerDegree = 111320.0;

// The distance on the ground, in metres, of p from the segment from a to b,
// measured on the plane that touches the earth at a.
double MetresFromSegment(const Degrees& p, const Degrees& a, const Degrees& b) {
    const double east = std::cos(a.lat * kPi / 180.0) * kMetresPerDegree;
    const double bx = (b.lon - a.lon) * east;
    const double by = (b.lat - a.lat) * kMetresPerDegree;
    const double px = (p.lon - a.lon) * east;
    const double py = (p.lat - a.lat) * kMetresPerDegree;
    const double length2 = bx * bx + by * by;
    const double t = length2 > 0.0 ? std::clamp((px * bx + py * by) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - t * bx, py - t * by);
}

// Keeps the points of line[from..to] that the line needs to stay within
// `metres` of itself (Douglas and Peucker's way), the ends always.
void KeepNeeded(const std::vector<Degrees>& line, size_t from, size_t to, double metres, std::vector<bool>& keep) {
    keep[from] = keep[to] = true;
    std::vector<std::pair<size_t, size_t>> stretches{{from, to}};
    while (!stretches.empty()) {
        const auto [a, b] = stretches.back();
        stretches.pop_back();
        double farthest = metres;
        size_t at = a;
        for (size_t k = a + 1; k < b; ++k) {
            const double d = MetresFromSegment(line[k], line[a], line[b]);
            if (d > farthest) {
                farthest = d;
                at = k;
            }
        }
        if (at == a) continue;
        keep[at] = true;
        stretches.emplace_back(a, at);
        stretches.emplace_back(at, b);
    }
}

// A closed ring of a lake's piece, simplified: the points on a cut stay, so
// that pieces go on meeting where they met; between them, and from the first
// point round to the point farthest from it in a ring that meets no cut,
// only the points needed to stay within `metres`. Empty when less than a
// triangle is left.
std::vector<Degrees> SimplifiedRing(const std::vector<Degrees>& ring, const TileCuts& cuts, double metres) {
    if (ring.size() < 4) return {};
    const size_t last = ring.size() - 1;
    std::vector<bool> keep(ring.size(), false);
    std::vector<size_t> anchors{0};
    for (size_t k = 0; k < last; ++k) {
        if (cuts.Along(ring[k], ring[k + 1]).first < 0) continue;
        keep[k] = keep[k + 1] = true;
        if (anchors.back() != k) anchors.push_back(k);
        anchors.push_back(k + 1);
    }
    if (anchors.size() == 1) {
        size_t farthest = 0;
        double most = -1.0;
        for (size_t k = 1; k < last; ++k) {
            const double d = MetresFromSegment(ring[k], ring[0], ring[0]);
            if (d > most) {
                most = d;
                farthest = k;
            }
        }
        anchors.push_back(farthest);
    }
    if (anchors.back() != last) anchors.push_back(last);
    for (size_t i = 0; i + 1 < anchors.size(); ++i) KeepNeeded(ring, anchors[i], anchors[i + 1], metres, keep);
    std::vector<Degrees> kept;
    for (size_t k = 0; k < ring.size(); ++k) {
        if (keep[k]) kept.push_back(ring[k]);
    }
    return kept.size() >= 4 ? kept : std::vector<Degrees>{};
}

}  // namespace

std::vector<Lake> JoinLakePieces(std::vector<GeoPolygon> pieces, int tile_zoom) {
    const TileCuts cuts(tile_zoom);
    // Where each piece lies along each cut: {kind, cut, from, to, piece}.
    std::vector<std::tuple<int, int, double, double, size_t>> along;
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (const auto& ring : pieces[i]) {
            for (size_t k = 0; k + 1 < ring.size(); ++k) {
                const auto [kind, cut] = cuts.Along(ring[k], ring[k + 1]);
                if (kind < 0) continue;
                const double u = kind == 0 ? ring[k].lat : ring[k].lon;
                const double v = kind == 0 ? ring[k + 1].lat : ring[k + 1].lon;
                along.emplace_back(kind, cut, std::min(u, v), std::max(u, v), i);
            }
        }
    }
    std::sort(along.begin(), along.end());
    std::vector<size_t> parent(pieces.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    for (size_t k = 0; k < along.size();) {
        // One cut: the stretches that overlap join their pieces.
        const int kind = std::get<0>(along[k]);
        const int cut = std::get<1>(along[k]);
        double reach = std::get<3>(along[k]);
        size_t reacher = std::get<4>(along[k]);
        size_t next = k + 1;
        for (; next < along.size() && std::get<0>(along[next]) == kind && std::get<1>(along[next]) == cut; ++next) {
            const auto& [from, to, piece] = std::tie(std::get<2>(along[next]), std::get<3>(along[next]), std::get<4>(along[next]));
            if (from <= reach + kOnCut) parent[Root(parent, piece)] = Root(parent, reacher);
            if (to > reach) {
                reach = to;
                reacher = piece;
            }
        }
        k = next;
    }

    std::vector<Lake> lakes;
    std::vector<size_t> lake_of(pieces.size(), SIZE_MAX);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const size_t root = Root(parent, i);
        if (lake_of[root] == SIZE_MAX) {
            lake_of[root] = lakes.size();
            lakes.emplace_back();
        }
        Lake& lake = lakes[lake_of[root]];
        GeoPolygon& piece = pieces[i];
        for (size_t r = 0; r < piece.size(); ++r) lake.square_km += (r == 0 ? 1.0 : -1.0) * SquareKm(piece[r]);
        for (auto& ring : piece) {
            if (ring.size() < 2) continue;
            if (ring.front().lat != ring.back().lat || ring.front().lon != ring.back().lon) ring.push_back(ring.front());
            AddShore(ring, cuts, lake.shore);
        }
        lake.pieces.push_back(std::move(piece));
    }
    return lakes;
}

Lake SimplifiedLake(const Lake& lake, int tile_zoom, double metres) {
    const TileCuts cuts(tile_zoom);
    Lake simplified;
    simplified.square_km = lake.square_km;
    for (const GeoPolygon& piece : lake.pieces) {
        GeoPolygon kept;
        for (const auto& ring : piece) {
            std::vector<Degrees> outline = SimplifiedRing(ring, cuts, metres);
            // A piece whose outer ring collapses goes with its islands.
            if (outline.empty() && kept.empty()) break;
            if (outline.empty()) continue;
            AddShore(outline, cuts, simplified.shore);
            kept.push_back(std::move(outline));
        }
        if (!kept.empty()) simplified.pieces.push_back(std::move(kept));
    }
    return simplified;
}

namespace {

// The side of a cell of the mask's index, in map units (some 30 km).
constexpr int64_t kMaskCell = int64_t{1} << 15;
// A cell's reference point, off its centre by fractions of a unit that no
// edge between whole units passes through.
constexpr double kReferenceX = kMaskCell / 2 + 0.37;
constexpr double kReferenceY = kMaskCell / 2 + 0.61;

int64_t MaskCellOf(double v) { return static_cast<int64_t>(std::floor(v / static_cast<double>(kMaskCell))); }
int64_t MaskKey(int64_t row, int64_t column) { return row * 4000003 + column; }

double Cross(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Where the segment p→q meets the segment a→b, as a fraction of p→q; false
// when they do not meet or run along each other.
bool Crossing(double px, double py, double qx, double qy, double ax, double ay, double bx, double by, double& t) {
    const double p_side = Cross(ax, ay, bx, by, px, py);
    const double q_side = Cross(ax, ay, bx, by, qx, qy);
    const double a_side = Cross(px, py, qx, qy, ax, ay);
    const double b_side = Cross(px, py, qx, qy, bx, by);
    if (p_side == q_side) return false;
    if ((p_side > 0 && q_side > 0) || (p_side < 0 && q_side < 0)) return false;
    if ((a_side > 0 && b_side > 0) || (a_side < 0 && b_side < 0)) return false;
    t = p_side / (p_side - q_side);
    return true;
}

}  // namespace

void LandMask::AddRing(const std::vector<Position>& ring) {
    if (ring.size() < 3) return;
    int64_t min_lat = INT64_MAX, min_lon = INT64_MAX, max_lat = INT64_MIN, max_lon = INT64_MIN;
    for (const Position& p : ring) {
        min_lat = std::min<int64_t>(min_lat, p.lat);
        max_lat = std::max<int64_t>(max_lat, p.lat);
        min_lon = std::min<int64_t>(min_lon, p.lon);
        max_lon = std::max<int64_t>(max_lon, p.lon);
    }
    if (max_lat < area_.min_lat || min_lat > area_.max_lat || max_lon < area_.min_lon || min_lon > area_.max_lon) return;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Position& a = ring[i];
        const Position& b = ring[(i + 1) % ring.size()];
        if (a.lat == b.lat && a.lon == b.lon) continue;
        const auto id = static_cast<uint32_t>(edges_.size());
        edges_.push_back({static_cast<double>(a.lon), static_cast<double>(a.lat), static_cast<double>(b.lon),
                          static_cast<double>(b.lat)});
        const Edge& e = edges_.back();
        const int64_t first_row = MaskCellOf(std::min(e.ay, e.by));
        const int64_t last_row = MaskCellOf(std::max(e.ay, e.by));
        const int64_t first_column = MaskCellOf(std::min(e.ax, e.bx));
        const int64_t last_column = MaskCellOf(std::max(e.ax, e.bx));
        for (int64_t row = first_row; row <= last_row; ++row) {
            rows_[row].push_back(id);
            for (int64_t column = first_column; column <= last_column; ++column) cells_[MaskKey(row, column)].push_back(id);
        }
    }
}

const std::vector<uint32_t>* LandMask::EdgesIn(int64_t row, int64_t column) const {
    const auto found = cells_.find(MaskKey(row, column));
    return found == cells_.end() ? nullptr : &found->second;
}

// A ray from the cell's reference point to the east crosses the land's edges
// an odd number of times when the point lies on land.
bool LandMask::CellOnLand(int64_t row, int64_t column) const {
    const auto [at, added] = cell_on_land_.try_emplace(MaskKey(row, column), false);
    if (!added) return at->second;
    const auto edges = rows_.find(row);
    if (edges == rows_.end()) return false;
    const double x = static_cast<double>(column * kMaskCell) + kReferenceX;
    const double y = static_cast<double>(row * kMaskCell) + kReferenceY;
    bool inside = false;
    for (uint32_t id : edges->second) {
        const Edge& e = edges_[id];
        if ((e.ay > y) != (e.by > y) && x < e.ax + (e.bx - e.ax) * (y - e.ay) / (e.by - e.ay)) inside = !inside;
    }
    at->second = inside;
    return inside;
}

// From the cell's reference point to the place: each edge crossed on the way
// (all lie in the cell) turns land into sea or back.
bool LandMask::OnLand(double x, double y) const {
    const int64_t row = MaskCellOf(y);
    const int64_t column = MaskCellOf(x);
    bool inside = CellOnLand(row, column);
    const std::vector<uint32_t>* edges = EdgesIn(row, column);
    if (edges == nullptr) return inside;
    const double rx = static_cast<double>(column * kMaskCell) + kReferenceX;
    const double ry = static_cast<double>(row * kMaskCell) + kReferenceY;
    for (uint32_t id : *edges) {
        const Edge& e = edges_[id];
        double t = 0.0;
        if (Crossing(rx, ry, x, y, e.ax, e.ay, e.bx, e.by, t)) inside = !inside;
    }
    return inside;
}

std::vector<std::vector<Position>> LandMask::Clip(const std::vector<Position>& line) const {
    std::vector<std::vector<Position>> pieces;
    std::vector<Position> piece;
    const auto end_piece = [&] {
        if (piece.size() >= 2) pieces.push_back(std::move(piece));
        piece.clear();
    };
    std::vector<uint32_t> near;
    std::vector<double> cuts;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const double ax = line[i].lon;
        const double ay = line[i].lat;
        const double bx = line[i + 1].lon;
        const double by = line[i + 1].lat;
        // The edges of the cells that the step's box touches, once each.
        near.clear();
        for (int64_t row = MaskCellOf(std::min(ay, by)); row <= MaskCellOf(std::max(ay, by)); ++row) {
            for (int64_t column = MaskCellOf(std::min(ax, bx)); column <= MaskCellOf(std::max(ax, bx)); ++column) {
                if (const std::vector<uint32_t>* edges = EdgesIn(row, column)) near.insert(near.end(), edges->begin(), edges->end());
            }
        }
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        cuts = {0.0, 1.0};
        for (uint32_t id : near) {
            const Edge& e = edges_[id];
            double t = 0.0;
            if (Crossing(ax, ay, bx, by, e.ax, e.ay, e.bx, e.by, t)) cuts.push_back(t);
        }
        std::sort(cuts.begin(), cuts.end());
        const auto at = [&](double t) {
            if (t == 0.0) return line[i];
            if (t == 1.0) return line[i + 1];
            return Position{static_cast<int32_t>(std::llround(ay + t * (by - ay))), static_cast<int32_t>(std::llround(ax + t * (bx - ax)))};
        };
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const double t0 = cuts[k];
            const double t1 = cuts[k + 1];
            if (t1 <= t0) continue;
            const double mid = (t0 + t1) / 2;
            if (!OnLand(ax + mid * (bx - ax), ay + mid * (by - ay))) {
                end_piece();
                continue;
            }
            const Position from = at(t0);
            if (piece.empty() || piece.back().lat != from.lat || piece.back().lon != from.lon) {
                end_piece();
                piece.push_back(from);
            }
            piece.push_back(at(t1));
        }
    }
    end_piece();
    return pieces;
}

}  // namespace maplib
