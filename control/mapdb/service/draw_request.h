// A map layer to draw: what the plotter's draw-layer message carries, queued by
// the map database for its drawing task, and the per-window state that the
// drawing task keeps in the service.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/mapdb/positions/map_view.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr int32_t kMapWindowCount = 3;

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
};

using DrawRequestQueue = CountedList<DrawRequest>;

// A map that the base-map layer chose for a window.
struct VisibleMap {
    uint16_t library_index = 0;
    uint32_t map_index = 0;
};

// What the drawing task keeps per map window.
struct MapWindowState {
    int16_t visible_map_count = 0;
    CountedPtr<VisibleMap> visible_maps;
    uint8_t window_map_options[16] = {};
    uint8_t over_zoomed = 0;
    uint8_t layer0_drawn = 0;
};

}  // namespace qp
