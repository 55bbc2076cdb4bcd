// A map layer to draw: what the plotter's draw-layer message carries, queued by
// the map database for its drawing task, and the per-window state that the
// drawing task keeps in the service.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_set>

#include "control/graphics/graphics_handle.h"
#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/drawing/polygon_clipper.h"
#include "control/mapdb/drawing/visible_map.h"
#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/service/feature_search_state.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr int32_t kMapWindowCount = 3;
// The entries of a window's visible-map list.
inline constexpr int16_t kVisibleMapLimit = 200;

struct DrawRequest : CountedListLinks<DrawRequest> {
    // The frame's requester: the host of the canvas and of the settings.
    MessageAddress requester;
    ResourceHandle canvas;
    uint16_t frame_sequence = 0;
    uint16_t layer_code = 0;
    int16_t map_instance = 0;
    uint8_t SendUpdates = 0;
    uint32_t background = 0;
    uint32_t language = 0;
    MapView view;
    float view_scale = 0.0f;
    // Where the answer goes (the plotter).
    MessageAddress reply;
    // Set under the queue lock by an abort or a rescan; the renderers poll it
    // from the drawing task.
    std::atomic<uint8_t> aborted{0};
    [[nodiscard]] bool Aborted() const { return aborted.load(std::memory_order_relaxed) != 0; }
    // Made by the drawing task, bound to the canvas, dropped with the answer.
    CountedPtr<GraphicsHandle> graphics;

    // The working state of the renderers.
    // The level of the feature layer being drawn.
    uint16_t level = 0;
    // 1 while the second stage of a feature layer draws area outlines.
    uint8_t outline_stage = 0;
    // 1 once an area of this layer was painted into the polygon plane, whose
    // areas all come from the library polygon_layer_key.
    uint8_t polygon_layer_open = 0;
    uint16_t polygon_layer_key = 0;
    // Of the current map, made for this Resolution and latitude span.
    MapTransform transform;
    uint32_t transform_resolution = 0;
    int32_t transform_span = 0;
    PolygonClipperState clipper;
    // Zero for drawing; a map feature search fills it.
    FeatureSearchState search;
    // The library whose features are being read.
    CountedPtr<MapLibraryFile> library;
    // The marked map features that lie in this frame's view.
    MarkedFeatureList marked_features;
    // Fraction bits of fixed-point pixels (4 to 16) and 1 shifted by them.
    uint8_t sub_pixel_shift = 4;
    int32_t sub_pixel_unit = 16;
    // The largest latitude and longitude differences the transform may
    // multiply without leaving 32 bits.
    int32_t overflow_limit_lat = 0;
    int32_t overflow_limit_lon = 0;
};

using DrawRequestQueue = CountedList<DrawRequest>;

// The first byte of a window's map options: the map is shown.
inline constexpr int32_t kMapShownOption = 0;

// What one frame has read of one library: its meter, and the map records it
// read, each once however many entries name it.
struct FrameReading {
    explicit FrameReading(const MapLibraryFile& library) : budget(library.FrameBudget()) {}
    MapReadBudget budget;
    std::unordered_set<uint64_t> maps;
};

// What the drawing task keeps per map window.
struct MapWindowState {
    int16_t visible_map_count = 0;
    CountedPtr<VisibleMap> visible_maps;
    uint8_t window_map_options[16] = {};
    uint8_t over_zoomed = 0;
    uint8_t layer0_drawn = 0;
    // The readings of the libraries by the last frame, from its base map on
    // (by library index), and how they ended so far: complete, or the worst
    // of its libraries' (a budget spent, the heap full). The frame draws what
    // was read.
    std::map<uint16_t, FrameReading> frame_readings;
    MapReadStatus read_status = MapReadStatus::kComplete;
};

}  // namespace qp
