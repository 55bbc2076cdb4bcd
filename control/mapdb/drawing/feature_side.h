// The feature-layer side of the drawing that the base-map layer and the
// task's dispatch call: the fixed-point map transform, the polygon clipper and
// the feature layers. Stand-ins are linked weakly until that side is in the
// tree; its own definitions take their place.
#pragma once

#include <cstdint>

#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {

// Makes the request's fixed-point transform for the map.
void SetMapTransform(DrawRequest& request, const MapDescriptor& map);
// A view-relative position (not rotated) -> pixel times the sub-pixel unit.
[[nodiscard]] PixelPoint MapToPixelFixed(const DrawRequest& request, int32_t lat, int32_t lon);

// One closed ring of pixel points into the polygon plane, kept closed when it
// leaves the canvas.
void ClipStartPolygon(DrawRequest& request, PixelPoint point, uint32_t fill_style);
void ClipPolygonLine(DrawRequest& request, PixelPoint point);
void ClipEndPolygon(DrawRequest& request, uint32_t fill_style);

// Every layer code that is not one of the database's fixed codes.
void DrawFeatureLayer(DrawRequest& request);

}  // namespace qp
