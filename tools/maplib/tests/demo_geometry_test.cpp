// Rings cut to the cells of a demo library's grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/maplib/demo_geometry.h"

namespace maplib {
namespace {

const Box kCell{0, 0, 100, 100};

// A ring written as (longitude, latitude) pairs, as one draws it.
std::vector<Position> Ring(std::initializer_list<std::pair<int32_t, int32_t>> lon_lat) {
    std::vector<Position> ring;
    for (const auto& [lon, lat] : lon_lat) ring.push_back({lat, lon});
    ring.push_back(ring.front());
    return ring;
}

double Area(const std::vector<Position>& ring) {
    double area = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Position& a = ring[i];
        const Position& b = ring[(i + 1) % ring.size()];
        area += static_cast<double>(a.lon) * b.lat - static_cast<double>(b.lon) * a.lat;
    }
    return std::abs(area) / 2.0;
}

// The stretches of the rings that lie along one of the cell's four sides, as
// intervals of that side: where two of them overlap, the rings hold an edge
// with nothing between it and its way back, which the canvas would paint.
std::string DoubledEdges(const std::vector<std::vector<Position>>& rings) {
    struct Stretch {
        int side;
        int64_t from, to;
    };
    std::vector<Stretch> stretches;
    for (const auto& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const Position& a = ring[i];
            const Position& b = ring[(i + 1) % ring.size()];
            const auto add = [&](int side, int64_t u, int64_t v) { stretches.push_back({side, std::min(u, v), std::max(u, v)}); };
            if (a.lat == b.lat && (a.lat == kCell.min_lat || a.lat == kCell.max_lat)) add(a.lat == kCell.min_lat ? 0 : 2, a.lon, b.lon);
            if (a.lon == b.lon && (a.lon == kCell.min_lon || a.lon == kCell.max_lon)) add(a.lon == kCell.min_lon ? 3 : 1, a.lat, b.lat);
        }
    }
    std::string doubled;
    for (size_t i = 0; i < stretches.size(); ++i) {
        for (size_t j = i + 1; j < stretches.size(); ++j) {
            const Stretch& s = stretches[i];
            const Stretch& t = stretches[j];
            if (s.side == t.side && std::min(s.to, t.to) > std::max(s.from, t.from)) {
                doubled += " side " + std::to_string(s.side) + " [" + std::to_string(s.from) + ", " + std::to_string(s.to) + "] and [" +
                           std::to_string(t.from) + ", " + std::to_string(t.to) + "]";
            }
        }
    }
    return doubled;
}

TEST(ClipRingTest, CutsRingsWithoutEdgesThatDoubleBackAlongTheCell) {
    const struct {
        const char* name;
        std::vector<Position> ring;
        double area;
        size_t rings;
    } cases[] = {
        // Two legs that meet beyond the top edge: two pieces, no edge across the gap.
        {"arch over the top edge", Ring({{10, 50}, {30, 50}, {30, 130}, {70, 130}, {70, 50}, {90, 50}, {90, 150}, {10, 150}}), 2000.0, 2},
        // Cut by the top and the bottom edge, twice each.
        {"H through two edges",
         Ring({{10, -50}, {30, -50}, {30, 40}, {70, 40}, {70, -50}, {90, -50}, {90, 150}, {70, 150}, {70, 60}, {30, 60}, {30, 150}, {10, 150}}),
         4800.0, 1},
        // The same drawn the other way round, as a hole is.
        {"H the other way round",
         Ring({{10, 150}, {30, 150}, {30, 60}, {70, 60}, {70, 150}, {90, 150}, {90, -50}, {70, -50}, {70, 40}, {30, 40}, {30, -50}, {10, -50}}),
         4800.0, 1},
        // Land all round the cell but for a bay from the north: the corners are kept.
        {"bay from the north", Ring({{-50, -50}, {150, -50}, {150, 150}, {60, 150}, {60, 50}, {40, 50}, {40, 150}, {-50, 150}}), 9000.0, 1},
        // Two bays in from the west and the east that pass each other.
        {"two bays", Ring({{-50, -50}, {150, -50}, {150, 70}, {20, 70}, {20, 80}, {150, 80}, {150, 150}, {-50, 150}, {-50, 30}, {80, 30}, {80, 20}, {-50, 20}}),
         10000.0 - 80 * 10 - 80 * 10, 1},
        {"cell inside the land", Ring({{-50, -50}, {150, -50}, {150, 150}, {-50, 150}}), 10000.0, 1},
        {"island inside the cell", Ring({{20, 20}, {40, 20}, {30, 40}}), 200.0, 1},
        {"island beside the cell", Ring({{120, 20}, {140, 20}, {130, 40}}), 0.0, 0},
        // Only touches the cell's edge from outside.
        {"island touching the cell", Ring({{100, 20}, {140, 20}, {130, 40}}), 0.0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<Position>> rings = ClipRing(c.ring, kCell);
        EXPECT_EQ(rings.size(), c.rings) << c.name;
        double area = 0.0;
        for (const auto& ring : rings) {
            area += Area(ring);
            for (const Position& p : ring) {
                EXPECT_TRUE(p.lat >= kCell.min_lat && p.lat <= kCell.max_lat && p.lon >= kCell.min_lon && p.lon <= kCell.max_lon)
                    << c.name << ": (" << p.lon << ", " << p.lat << ") lies outside the cell";
            }
        }
        EXPECT_DOUBLE_EQ(area, c.area) << c.name;
        EXPECT_EQ(DoubledEdges(rings), "") << c.name;
    }
}

// Lines cut to the land: a square island of 100 000 units with a lake in its
// middle, cut in two along a meridian as the cells of a library cut it.
TEST(LandMaskTest, KeepsThePiecesOfALineOnLand) {
    LandMask land(Box{-1000000, -1000000, 1000000, 1000000});
    land.AddRing(Ring({{0, 0}, {50000, 0}, {50000, 100000}, {0, 100000}}));
    land.AddRing(Ring({{50000, 0}, {100000, 0}, {100000, 100000}, {50000, 100000}}));
    land.AddRing(Ring({{40000, 40000}, {60000, 40000}, {60000, 60000}, {40000, 60000}}));
    // Reaching beyond the box of interest: left out.
    land.AddRing(Ring({{2000000, 0}, {2100000, 0}, {2100000, 100000}}));
    // Lines and pieces written as (longitude, latitude) pairs.
    using Line = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        const char* name;
        Line line;
        std::vector<Line> pieces;
    } cases[] = {
        {"from the sea across the island and its lake",
         {{20000, -30000}, {20000, 130000}, {45000, 130000}, {45000, -30000}},
         {{{20000, 0}, {20000, 100000}}, {{45000, 100000}, {45000, 60000}}, {{45000, 40000}, {45000, 0}}}},
        {"on land across the cut", {{30000, 80000}, {70000, 80000}, {80000, 80000}},
         {{{30000, 80000}, {50000, 80000}, {70000, 80000}, {80000, 80000}}}},
        {"from land out to sea", {{10000, 10000}, {-10000, -10000}}, {{{10000, 10000}, {0, 0}}}},
        {"at sea", {{-10000, -10000}, {-20000, 200000}}, {}},
        {"beyond the box", {{2050000, 10000}, {2060000, 10000}}, {}},
    };
    const auto positions = [](const Line& line) {
        std::vector<Position> out;
        for (const auto& [lon, lat] : line) out.push_back({lat, lon});
        return out;
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<Position>> pieces = land.Clip(positions(c.line));
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::vector<Position> expected = positions(c.pieces[i]);
            ASSERT_EQ(pieces[i].size(), expected.size()) << c.name << ", piece " << i;
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(pieces[i][k].lat, expected[k].lat) << c.name << ", piece " << i << ", point " << k;
                EXPECT_EQ(pieces[i][k].lon, expected[k].lon) << c.name << ", piece " << i << ", point " << k;
            }
        }
    }
}

// A lake's outline for the wide scales, from lakes joined as the data cut
// them: the points that stray less than the allowance go, those that stray
// more stay, and so do those on the tiles' cuts, where the pieces of one lake
// go on meeting; a lake less than a triangle wide goes.
TEST(SimplifiedLakeTest, KeepsWhatShowsAndTheCuts) {
    constexpr int kZoom = 5;  // meridians every 11.25 degrees
    constexpr double kStray = 1000.0;
    constexpr double kPi = 3.14159265358979323846;
    // A ring of `count` points round (lat, lon), `radius` degrees of latitude
    // wide, every other point `wiggle` degrees farther out.
    const auto round = [&](double lat, double lon, double radius, int count, double wiggle) {
        std::vector<Degrees> ring;
        for (int i = 0; i < count; ++i) {
            const double a = 2.0 * kPi * i / count;
            const double r = radius + (i % 2 == 1 ? wiggle : 0.0);
            ring.push_back({lat + r * std::sin(a), lon + r * std::cos(a) / std::cos(lat * kPi / 180.0)});
        }
        ring.push_back(ring.front());
        return ring;
    };
    // The same lake as two pieces, west and east of the meridian at 11.25.
    const auto cut = [&](double side) {
        std::vector<Degrees> ring;
        for (int i = 0; i <= 200; ++i) {
            ring.push_back({45.0 + 0.2 * i / 200.0, 11.25 + side * (0.1 + (i % 2 == 1 ? 0.0002 : 0.0))});
        }
        ring.push_back({45.2, 11.25});
        ring.push_back({45.1, 11.25});
        ring.push_back({45.0, 11.25});
        ring.push_back(ring.front());
        return GeoPolygon{ring};
    };
    const struct {
        const char* name;
        std::vector<GeoPolygon> pieces;
        size_t most_points;  // of the simplified outline
        size_t pieces_kept;
        std::vector<Degrees> kept;  // points that must stay
    } cases[] = {
        {"a round lake whose shore wiggles by 50 m", {{round(45.0, 5.0, 0.2, 600, 0.00045)}}, 150, 1, {}},
        {"a square lake with a bay 3 km deep",
         {{{{45.0, 5.0}, {45.0, 5.1}, {45.03, 5.05}, {45.0, 5.2}, {45.2, 5.2}, {45.2, 5.0}, {45.0, 5.0}}}},
         7, 1, {{45.03, 5.05}}},
        {"a lake with an island smaller than the allowance",
         {{round(45.0, 5.0, 0.2, 600, 0.0), round(45.0, 5.0, 0.003, 40, 0.0)}}, 150, 1, {}},
        {"a pond smaller than the allowance", {{round(45.0, 5.0, 0.003, 40, 0.0)}}, 0, 0, {}},
        {"a lake cut at a meridian", {cut(-1.0), cut(1.0)}, 20, 2, {{45.1, 11.25}, {45.0, 11.25}, {45.2, 11.25}}},
    };
    // How far p lies from the ring on the ground, in metres, measured on the
    // plane that touches the earth at p.
    const auto from_ring = [&](const Degrees& p, const std::vector<Degrees>& ring) {
        const double east = std::cos(p.lat * kPi / 180.0) * 111320.0;
        double nearest = 1e9;
        for (size_t k = 0; k + 1 < ring.size(); ++k) {
            const double ax = (ring[k].lon - p.lon) * east, ay = (ring[k].lat - p.lat) * 111320.0;
            const double bx = (ring[k + 1].lon - p.lon) * east, by = (ring[k + 1].lat - p.lat) * 111320.0;
            const double dx = bx - ax, dy = by - ay;
            const double t = std::clamp(-(ax * dx + ay * dy) / std::max(dx * dx + dy * dy, 1e-9), 0.0, 1.0);
            nearest = std::min(nearest, std::hypot(ax + t * dx, ay + t * dy));
        }
        return nearest;
    };
    for (const auto& c : cases) {
        const std::vector<Lake> lakes = JoinLakePieces(c.pieces, kZoom);
        ASSERT_EQ(lakes.size(), 1u) << c.name;
        const Lake simplified = SimplifiedLake(lakes[0], kZoom, kStray);
        EXPECT_EQ(simplified.square_km, lakes[0].square_km) << c.name;
        ASSERT_EQ(simplified.pieces.size(), c.pieces_kept) << c.name;
        size_t points = 0;
        for (size_t i = 0; i < simplified.pieces.size(); ++i) {
            // Islands that go leave the outer ring and the rest.
            ASSERT_LE(simplified.pieces[i].size(), lakes[0].pieces[i].size()) << c.name;
            for (size_t r = 0; r < simplified.pieces[i].size(); ++r) {
                const std::vector<Degrees>& ring = simplified.pieces[i][r];
                points += ring.size();
                EXPECT_GE(ring.size(), 4u) << c.name << ": less than a triangle";
                EXPECT_EQ(ring.front().lat, ring.back().lat) << c.name;
                EXPECT_EQ(ring.front().lon, ring.back().lon) << c.name;
                for (const Degrees& p : lakes[0].pieces[i][r]) {
                    EXPECT_LE(from_ring(p, ring), kStray + 5.0) << c.name << ": (" << p.lat << ", " << p.lon << ") left out";
                }
            }
        }
        EXPECT_LE(points, c.most_points) << c.name;
        for (const Degrees& k : c.kept) {
            bool found = false;
            for (const GeoPolygon& piece : simplified.pieces) {
                for (const auto& ring : piece) {
                    for (const Degrees& p : ring) found = found || (p.lat == k.lat && p.lon == k.lon);
                }
            }
            EXPECT_TRUE(found) << c.name << ": (" << k.lat << ", " << k.lon << ") went";
        }
        // The shore runs along the kept outline and never along a cut.
        size_t shore_points = 0;
        for (const auto& line : simplified.shore) {
            shore_points += line.size();
            for (size_t k = 0; k + 1 < line.size(); ++k) {
                EXPECT_FALSE(line[k].lon == 11.25 && line[k + 1].lon == 11.25) << c.name << ": a shore along the cut";
            }
        }
        EXPECT_LE(shore_points, points) << c.name;
        EXPECT_EQ(simplified.shore.empty(), simplified.pieces.empty()) << c.name;
    }
}

}  // namespace
}  // namespace maplib
