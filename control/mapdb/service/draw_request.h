// A map layer to draw: what the plotter's draw-layer message carries, queued by
// the map database for its drawing task, and the working context of the layer
// drawers while the task draws it; and the per-window state that the drawing
// task keeps in the service.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/graphics/graphics_handle.h"
#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/map_view.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr int32_t kMapWindowCount = 3;
// The entries of a window's visible-map list.
inline constexpr int16_t kVisibleMapLimit = 200;
// Texts drawn on maps come in this many languages; a stored language beyond
// them draws in the first.
inline constexpr uint32_t kMapLanguageCount = 12;

// The fixed-point transform of the map being drawn: map units to pixels times
// the sub-pixel unit. In the request's order: origin terms, then the four
// coefficients.
struct MapTransform {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t c_lat_sin = 0;
    int32_t c_lon_cos = 0;
    int32_t c_lon_sin = 0;
    int32_t c_lat_cos = 0;
};

// The polygon clipper's state for the ring being drawn.
struct PolygonClipperState {
    uint8_t started = 0;
    int32_t previous_region = -1;
    int32_t current_region = -1;
    int32_t last_exit_side = -1;
    int32_t entry_side = -1;
    int32_t first_entry_side = -1;
    // In eighths of a turn.
    int16_t winding = 0;
    int16_t first_winding = 0;
    PixelPoint last_point;
    PixelPoint exit_point;
    PixelPoint first_entry_point;
    PixelPoint first_point;
    PixelPoint last_sent;
};

struct DrawRequest : CountedListLinks<DrawRequest> {
    // The frame's requester: the host of the canvas, of the language setting
    // and of the window map options.
    MessageAddress requester;
    ResourceHandle canvas;
    uint16_t frame_sequence = 0;
    uint16_t layer_code = 0;
    int16_t map_instance = 0;
    uint8_t SendUpdates = 0;
    uint32_t background = 0;
    // 0 to 11, read when the drawing task takes the request.
    uint32_t language = 0;
    MapView view;
    float view_scale = 0.0f;
    // Where the answer goes (the plotter).
    MessageAddress reply;
    // Set under the queue lock by an abort or a rescan; the renderers poll it
    // from the drawing task.
    std::atomic<uint8_t> aborted{0};
    // Bound to the canvas while the task draws; dropped with the answer.
    CountedPtr<GraphicsHandle> graphics;

    // Feature layers: the level being drawn, the second (outline) stage, and
    // whether areas of this layer were painted into the polygon plane and of
    // which library.
    uint16_t level = 0;
    uint8_t outline_stage = 0;
    uint8_t polygon_layer_open = 0;
    uint16_t polygon_layer_key = 0;
    // The current map's fixed-point transform and its cache key.
    MapTransform transform;
    uint32_t transform_resolution = 0;
    int32_t transform_span = 0;
    PolygonClipperState clipper;
    // The library whose features are being read.
    CountedPtr<MapLibraryFile> library;
    // The marked map features in this frame's view.
    MarkedFeatureList marked_features;
    // Fraction bits of the fixed-point pixels (4 to 16) and 1 shifted by them.
    uint8_t sub_pixel_shift = 4;
    int32_t sub_pixel_unit = 16;
    // The largest latitude and longitude differences the transform's fast path
    // may multiply without overflow.
    int32_t overflow_limit_lat = 0;
    int32_t overflow_limit_lon = 0;
};

using DrawRequestQueue = CountedList<DrawRequest>;

// One cell of a map's grid (or of a grid nested in a cell), with the cursor
// through which the feature layers of a frame read its category list layer by
// layer.
struct MapCell {
    uint16_t sub_cell_count = 0;
    CountedPtr<MapCell> sub_cells;
    // Absolute offsets in the library's data; -1 for an empty cell.
    int32_t headers_start = -1;
    int32_t headers_end = -1;
    // Only while the cells are chosen.
    MRect rect;
    int32_t resume_offset = -1;
    uint16_t resume_layer = 0;
    int16_t current_layer = -1;
    uint8_t at_start = 1;
    int32_t read_offset = -1;
};

// A map that the base-map layer chose for a window, with its cells in view.
struct VisibleMap {
    uint16_t cell_count = 0;
    CountedPtr<MapCell> cells;
    uint16_t library_index = 0;
    uint32_t map_index = 0;
};

// What the drawing task keeps per map window.
struct MapWindowState {
    int16_t visible_map_count = 0;
    CountedPtr<VisibleMap> visible_maps;
    // The window's map options as the last base-map layer read them: byte 0
    // map shown, byte 1 map outlines shown.
    uint8_t window_map_options[16] = {};
    uint8_t over_zoomed = 0;
    uint8_t layer0_drawn = 0;
};

}  // namespace qp
