// Feature layers: every layer code that is not one of the database's fixed
// layers draws the features of the categories of that code, map by map and
// cell by cell over the window's visible maps, level by level, and then, when
// areas were filled, the area outlines over them.
#pragma once

#include <cstdint>

#include "control/mapdb/drawing/visible_map.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_library_file.h"

namespace qp {

class DBService;
struct DrawRequest;

// Draws one feature layer for the request's window, with this host's service.
void DrawFeatureLayer(DrawRequest& request);
void DrawFeatureLayer(DBService& service, DrawRequest& request);
// One level of the layer over the window's visible maps.
void DrawMapFeatures(DBService& service, DrawRequest& request);
// One cell of a map and its sub-cells, read from the cell's cursor.
void DrawCellFeatures(DBService& service, DrawRequest& request, MapCell& cell, MapDataStream& s,
                      MapLibraryFile& library);

}  // namespace qp
