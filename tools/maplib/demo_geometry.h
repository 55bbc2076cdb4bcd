// Geometry of the demo map data: rings cut to the cells of a library's grid,
// and lakes joined from the pieces a data set cuts them into.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tools/maplib/map_library_writer.h"
#include "tools/maplib/topojson.h"

namespace maplib {

// A cell of a library's grid, in map units, edges included.
struct Box {
    int64_t min_lat, min_lon, max_lat, max_lon;
};

// The part of the area inside one ring that lies in the box, as rings: where
// the ring leaves the box, the cut runs along the box's edge to the next place
// where the ring comes back in, so that every edge along the box bounds the
// area on one side only (the canvas paints level edges in the fill colour; an
// edge doubled back on itself would draw a line across the sea). A box wholly
// inside the ring comes back as itself.
[[nodiscard]] std::vector<std::vector<Position>> ClipRing(const std::vector<Position>& ring, const Box& box);

// The land that a library draws, for ending the lines of other data (borders
// whose coast is coarser or finer than the land's) at its coast; or any other
// set of rings, such as a land's inland waters. A place lies
// on land when an odd number of its rings hold it: outer edges and holes
// alike, and pieces of one land cut to cells, whose edges along a cell's side
// come in pairs.
class LandMask {
public:
    // Only rings that reach into this box are kept: the lines to be cut lie
    // in it.
    explicit LandMask(const Box& area) : area_(area) {}

    void AddRing(const std::vector<Position>& ring);

    // The pieces of the line that lie on land, in their order; where a piece
    // meets the coast it ends at the crossing.
    [[nodiscard]] std::vector<std::vector<Position>> Clip(const std::vector<Position>& line) const;

    // Whether the place lies on land.
    [[nodiscard]] bool Holds(const Position& p) const {
        return OnLand(static_cast<double>(p.lon), static_cast<double>(p.lat));
    }

private:
    struct Edge {
        double ax, ay, bx, by;  // longitude (x) and latitude (y) of its ends
    };
    [[nodiscard]] bool OnLand(double x, double y) const;
    [[nodiscard]] bool CellOnLand(int64_t row, int64_t column) const;
    [[nodiscard]] const std::vector<uint32_t>* EdgesIn(int64_t row, int64_t column) const;

    Box area_;
    std::vector<Edge> edges_;
    // The edges by the cells that their boxes touch, and by the rows of cells
    // that they span.
    std::unordered_map<int64_t, std::vector<uint32_t>> cells_;
    std::unordered_map<int64_t, std::vector<uint32_t>> rows_;
    // Whether the reference point of a cell lies on land, found once.
    mutable std::unordered_map<int64_t, bool> cell_on_land_;
};

// The pieces of a line inside the box (edges included), or outside it, in
// their order; a piece that crosses the box's edge ends on it.
[[nodiscard]] std::vector<std::vector<Position>> ClipLineToBox(const std::vector<Position>& line, const Box& box, bool inside);

// The parts of the cell outside the box, as boxes: up to four, the strips
// south and north of it across the cell and those west and east of it
// between them.
[[nodiscard]] std::vector<Box> BoxesOutside(const Box& cell, const Box& box);

// A lake: its pieces (each an outer ring and its islands), its area in square
// kilometres and its shore as lines.
struct Lake {
    std::vector<GeoPolygon> pieces;
    double square_km = 0.0;
    std::vector<std::vector<Degrees>> shore;
};

// The lakes of a data set that cuts its lakes into pieces at the edges of the
// web map's tiles of one zoom (meridians every 360 / 2^zoom degrees, and the
// parallels between the tiles' rows), with its positions in thousandths of a
// degree: pieces that meet along a cut are one lake, whose area is theirs
// together and whose shore is their edges less those that run along a cut.
[[nodiscard]] std::vector<Lake> JoinLakePieces(std::vector<GeoPolygon> pieces, int tile_zoom);

// The lake, as JoinLakePieces gives it, with an outline that strays at most
// `metres` from its own: its rings keep the points needed for that and those
// on the cuts; a ring left less than a triangle goes (a piece with its
// islands). Its shore is that of the simplified rings.
[[nodiscard]] Lake SimplifiedLake(const Lake& lake, int tile_zoom, double metres);

}  // namespace maplib
