// The part of a draw request that a map feature search uses: with search mode
// set, the renderers of the feature-layer walk measure features against the
// search's pixel, position or texts and keep the best one, or hand every match
// to the caller's collector, instead of drawing. All zero or empty for a
// drawing request.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "control/mapdb/drawing/visible_map.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_read_budget.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// Receives each feature of a list-mode search; its result bounds how far the
// search widens.
using FeatureCollector = double (*)(void* context, const CountedPtr<FeatureResource>& feature);
// Asked, when set, before a point at the position is made into a feature for
// the collector: false only where the collector would certainly refuse it
// (with the same context).
using FeatureWanted = bool (*)(void* context, const MPosition& position);

// A point of a block that a widening list search has yet to offer: how near
// the ring's centre it lies (the cosine of its angular distance) and where
// its record starts.
struct RingPoint {
    double cos_distance = 0.0;
    uint32_t start = 0;
};
// What a widening list search still has to offer of one block: its
// one-position records as a heap with the nearest on top, and the records of
// several positions, which every step reads again.
struct RingBlock {
    std::vector<RingPoint> points;
    std::vector<uint32_t> read_whole;
};

struct FeatureSearchState {
    // 1: the renderers measure instead of drawing.
    uint8_t search_mode = 0;
    // Set when a candidate has been kept.
    uint8_t found = 0;
    // The best candidate so far; an empty resource (type 0) at the start.
    CountedPtr<FeatureResource> best;
    // The pixel to hit.
    int16_t pixel_x = 0;
    int16_t pixel_y = 0;
    // Best squared pixel distances so far, starting at the limits squared.
    int32_t point_distance = 0;
    int32_t line_distance = 0;
    // 1: a feature must have exactly the search text as its name (and a point
    // the search position as its position).
    uint8_t text_mode = 0;
    MPosition position;
    CellString text;
    // Text searches compare point names with the text only when it is set.
    uint8_t match_flag = 0;
    // 1: every match goes to the collector instead of being kept as best.
    uint8_t list_mode = 0;
    CellString second_text;
    CellString third_text;
    // The area that position and text searches read, and the part of it that
    // the previous step of a text search already read.
    MRect box;
    MRect covered_box;
    FeatureCollector collector = nullptr;
    void* collector_context = nullptr;
    FeatureWanted wanted = nullptr;
    double collector_result = 0.0;
    // A widening list search offers in each step only the points between the
    // circle of the step before and its own, about `ring_centre` on the
    // sphere, as cosines of their angular radii: within the outer circle when
    // cos(distance) >= ring_outer_cos, beyond the inner one when below
    // ring_inner_cos (above 1 in the first step).
    uint8_t ring = 0;
    RPosition ring_centre;
    double ring_inner_cos = 2.0;
    double ring_outer_cos = 1.0;
    // The feature blocks (library and file offset) that a list search has
    // handed over whole: every match in them went to the collector, so a
    // later step, or another box of the same step, skips them. A block with
    // points beyond the step's ring is read again by the next step: the
    // renderer sets block_deferred then.
    std::set<std::pair<const void*, uint64_t>> listed_blocks;
    uint8_t block_deferred = 0;
    // The category lists (library and file offset) whose every entry a list
    // search has handed over whole or passed over for good (a category that
    // cannot be read, a block beyond the file): a later step skips them.
    struct PlaceHash {
        size_t operator()(const std::pair<const void*, uint64_t>& place) const {
            return std::hash<const void*>()(place.first) ^ std::hash<uint64_t>()(place.second * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_set<std::pair<const void*, uint64_t>, PlaceHash> finished_lists;
    // The cells of each map's grid (library and grid offset) that a step of
    // a list search took whole, its box leaving none out: the later steps
    // take them again. How many cells they are in all.
    struct StepCells {
        CountedPtr<MapCell> cells;
        uint16_t count = 0;
    };
    std::map<std::pair<const void*, uint64_t>, StepCells> step_cells;
    uint64_t step_cells_held = 0;
    // The blocks' points still to be offered, learnt by the first step that
    // read each block.
    std::map<std::pair<const void*, uint64_t>, RingBlock> ring_blocks;
    // The nearest-line search: its box, its result and its limit.
    MRect line_box;
    uint16_t line_value = 0;
    U32List line_texts;
    int32_t line_distance_limit = 0;
    // The flag with which the caller stops the search (null: not stoppable):
    // polled after every map, cell entry and record.
    const std::atomic<uint8_t>* abort = nullptr;
    // What the search may still read of each library's maps (by library),
    // taken from its size when the search first reads it; and how the
    // search's reading ended: complete, or the worst of its libraries' (a
    // budget spent, the heap full), the search then answering what it found
    // in what it had read.
    std::map<const void*, MapReadBudget> read_budgets;
    MapReadStatus read_status = MapReadStatus::kComplete;
};

}  // namespace qp
