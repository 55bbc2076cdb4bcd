// A custom map cut out of map libraries: the features of the chosen layers
// that fall in the blocks, with their categories and fill patterns, written
// as one map library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/mapdb/library/map_feature_walk.h"
#include "outside/atlasbinder/bind_map.h"

namespace atlasbinder {

// A layer pair (minor or "*", major) chooses the categories of that major
// category with that minor name, or all of them for "*".
[[nodiscard]] bool LayerChosen(const std::vector<std::pair<std::string, std::string>>& layers,
                               const std::string& major, const std::string& minor);

// Whether the map point (x = MLon, y = MLat) lies in a block (left and bottom
// edges included, right and top excluded).
[[nodiscard]] bool InsideBlock(const tBlockRecord& block, int32_t x, int32_t y);

// The map points that place a feature: a point's or line's vertices in
// Mercator units, or an area's centre.
[[nodiscard]] std::vector<qp::MPosition> FeatureAnchors(const qp::MapFeatureVisit& visit);

// The box (edges included) of an area's rings, as the reader kept it. False
// for other features and areas without positions.
[[nodiscard]] bool AreaBox(const qp::MapFeatureVisit& visit, qp::MRect& box);
// Whether a box (edges included) and a block (right and top excluded) share
// a point.
[[nodiscard]] bool BoxOverlapsBlock(const qp::MRect& box, const tBlockRecord& block);

struct CustomMapStats {
    uint32_t libraries = 0;  // usable libraries read
    uint32_t features = 0;   // features taken
};

// The custom map of the libraries' bytes (in build-list order). Libraries
// that do not load are skipped. Features are taken when their category is
// chosen and they meet a block of the finer level (any block when there is
// none of it): a point or line by one of its positions, an area by the box
// of its rings. Where several libraries hold areas of one category there,
// only the most detailed library's are taken: areas of one category share
// one even-odd fill, and overlapping copies would cancel out. Empty when the
// map cannot be written.
[[nodiscard]] std::vector<uint8_t> MakeCustomMap(const std::vector<std::vector<uint8_t>>& libraries,
                                                 const std::vector<tBlockRecord>& blocks,
                                                 const std::vector<std::pair<std::string, std::string>>& layers,
                                                 CustomMapStats* stats = nullptr);

}  // namespace atlasbinder
