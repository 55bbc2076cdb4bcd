// OverlayJob: one of the plotter's own layers of a frame waiting to be drawn
// by the PlotterDrawing task. The Plotter task queues it for a DrawLayer and
// may mark it cancelled while it waits; the drawing task takes it, draws it
// and answers LayerDrawn for it, cancelled or not.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/graphics/graphics_handle.h"
#include "control/mapdb/positions/map_view.h"
#include "control/plotter/marked_waypoints.h"
#include "control/plotter/plot_settings.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

struct OverlayJob : CountedListLinks<OverlayJob> {
    // The frame's requester: its host holds the canvases, the settings and the
    // records that are drawn.
    MessageAddress requester;
    ResourceHandle canvas;
    // May be empty.
    ResourceHandle second_canvas;
    uint16_t MapInstance = 0;
    MapView view;
    uint16_t frame_sequence = 0;
    uint16_t layer_code = 0;
    // Where LayerDrawn goes: the Plotter task.
    MessageAddress reply;
    // Written under the plotter lock while the job is queued, read by the
    // drawing without it.
    std::atomic<uint8_t> cancelled{0};
    // Read when the drawing task takes the job.
    uint32_t language = 0;
    CountedPtr<GraphicsHandle> graphics;
    PlotOptions options;
    // The marked waypoints that lie in the view (the marked-waypoint layer).
    MarkedWaypointList kept;
};

}  // namespace qp
