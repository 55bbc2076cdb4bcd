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

struct CustomMapStats {
    uint32_t libraries = 0;  // usable libraries read
    uint32_t features = 0;   // features taken
};

// The custom map of the libraries' bytes (in build-list order). Libraries
// that do not load are skipped. Features are taken when one of their
// positions (an area's centre) lies in a block of the finer level (any block
// when there is none of it) and their category is chosen. Empty when the
// map cannot be written.
[[nodiscard]] std::vector<uint8_t> MakeCustomMap(const std::vector<std::vector<uint8_t>>& libraries,
                                                 const std::vector<tBlockRecord>& blocks,
                                                 const std::vector<std::pair<std::string, std::string>>& layers,
                                                 CustomMapStats* stats = nullptr);

}  // namespace atlasbinder
