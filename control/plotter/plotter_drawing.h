// The PlotterDrawing task: draws the overlay jobs that the Plotter task
// queues, one at a time in the order queued, and answers LayerDrawn for each.
#pragma once

#include <cstdint>

#include "control/plotter/overlay_job.h"
#include "control/plotter/plotter_state.h"

namespace qp {

// Binds a graphics handle on the requester's host to the job's canvas, reads
// the window's plot options and the host's language into the job and draws
// the overlay of its layer code (the marked waypoints collected from the
// state first); other codes draw nothing.
void DrawOverlayJob(PlotterState& state, OverlayJob& job);
// The two steps after the binding: the settings read into the job, and the
// overlay of the job's code drawn with the job's graphics.
void ReadOverlaySettings(OverlayJob& job);
void DrawOverlay(PlotterState& state, OverlayJob& job);
// Drops the job's graphics and canvases and posts LayerDrawn with flag 0 to
// the job's reply address.
void PostOverlayLayerDrawn(OverlayJob& job);

// The entry of task row 8; returns once the firmware stops.
int32_t PLDrawingTaskMain(int32_t parameter);

}  // namespace qp
