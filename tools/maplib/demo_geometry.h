// Geometry of the demo map data: rings cut to the cells of a library's grid.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/maplib/map_library_writer.h"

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

}  // namespace maplib
