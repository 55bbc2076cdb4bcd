// The DatabaseDrawing task: takes the map layers that the database queued for
// the plotter's frames, draws each into its frame's canvas under the window
// lock of its map window, and answers the plotter once per layer.
#pragma once

#include <cstdint>

#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {

// Draws one request taken from the queue and answers it, as the task does.
// A request for a window outside 0 to 2 draws nothing and is answered.
void DrawQueuedRequest(DBService& service, DrawRequest& request);

// Draws the layer of the request under its window lock (the request's graphics
// handle is bound and its language read): the fill of a window whose base map
// was not drawn since the libraries were opened, or the layer's drawer.
void DrawLayer(DBService& service, DrawRequest& request);

// The entry of the DatabaseDrawing task row.
int32_t DatabaseDrawingTask(int32_t parameter);

// After DBModuleLoad: the task's entry and the drawer of single marked
// features that the database's requests use.
void DBDrawingLoad();

}  // namespace qp
