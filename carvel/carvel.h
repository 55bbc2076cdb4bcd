// The library's exports: editing, drawing and reading back the borders,
// their drawing attributes, and the cartridge build. The program binds them by
// name; they all work on the library's one engine and keep nothing of the
// caller.
#pragma once

#include <cstdint>

#include "platform/gdi/device_context.h"

#define CARVEL_EXPORT __attribute__((visibility("default")))

namespace carvel {

class CCutEngine;

// The library's engine, built when the library loads.
CCutEngine& TheEngine();

extern "C" {

// Appends (x, y) to the current polyline (a new one when there is none). 1.
CARVEL_EXPORT int32_t TAddPolyPoint(int32_t x, int32_t y);
// Starts a new current polyline, closed when `closed` is non-zero. 1.
CARVEL_EXPORT int32_t TAddPolyline(int32_t closed);
// Pixel row and column to map y and x, written back in place (the first
// pointer gets y). 1; 0 for a null pointer.
CARVEL_EXPORT int32_t TCalcCoord(int32_t* row, int32_t* column);
// Deletes every border; the undo history stays. 1.
CARVEL_EXPORT int32_t TClearAll();
// Degrees to Mercator units, in place, unrounded. 1; 0 for a null pointer.
CARVEL_EXPORT int32_t TDegree2Merc(double* longitude, double* latitude);
// Deletes the node, line or polygon at (x, y): 0 nothing there, 2 a node or
// line, 3 a closed polygon.
CARVEL_EXPORT int32_t TDeletePoint(int32_t x, int32_t y);
// Draws the borders into the context: flag 1 with the tile squares only
// while no drag is under way, -1 always with them, anything else nothing. 1.
CARVEL_EXPORT int32_t TDraw(platform::HDC dc, int32_t flag);
// The number of segments of polyline i (0 for no such polyline).
CARVEL_EXPORT int32_t TGetNumPoints(int32_t i);
// The number of polylines, open and closed.
CARVEL_EXPORT int32_t TGetNumPolygons();
// The end (end != 0) or start of segment j of polyline i: 1, or 0 with
// (0, 0) when there is no such segment.
CARVEL_EXPORT int32_t TGetPoint(int32_t i, int32_t j, int32_t end, int32_t* x, int32_t* y);
// The closed flag of polyline i (0 for no such polyline).
CARVEL_EXPORT int32_t TIsPolyLineClosed(int32_t i);
// Builds (or, with "Estimate" as the first layer item, estimates) the custom
// map of the borders through the atlas binder. 1 when the binder made its
// output, 0 when it failed.
CARVEL_EXPORT int32_t TMakeCartridge(const char* output_path, const char* build_list_path,
                                     const char* definition_library_path, const char* layer_list);
// Sends a map point to the current interaction mode; returns its step code.
CARVEL_EXPORT int32_t TSendPoint(int32_t x, int32_t y);
// The tile size and the pen of the tile squares. 1.
CARVEL_EXPORT int32_t TSetBlockAttributes(int32_t block_size, int32_t style, int32_t width, int32_t colour);
CARVEL_EXPORT int32_t TSetBlockSize(int32_t block_size);
// Pens (and sizes) of a row: 0 open polylines, 1 closed polygons. 1; 0 for
// another row, which changes nothing.
CARVEL_EXPORT int32_t TSetConnectionAttributes(int32_t row, int32_t unused, int32_t style, int32_t width,
                                               int32_t colour);
CARVEL_EXPORT int32_t TSetCorridorAttributes(int32_t row, int32_t half_width, int32_t style, int32_t width,
                                             int32_t colour);
CARVEL_EXPORT int32_t TSetNodeAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour);
CARVEL_EXPORT int32_t TSetSelectAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour);
// Accepted and without effect. 1.
CARVEL_EXPORT int32_t TSetCorridorWidth(int32_t width);
CARVEL_EXPORT int32_t TSetNodeSize(int32_t size);
CARVEL_EXPORT int32_t TSetSelectWidth(int32_t width);
// Layer flags of a row; bit 8 (tile squares) is one flag for both rows. 1; 0
// for another row.
CARVEL_EXPORT int32_t TSetLayers(int32_t row, int32_t flags);
// Sets the interaction mode. 1.
CARVEL_EXPORT int32_t TSetMode(int32_t mode);
// The view: map rectangle x0..x1 x y0..y1 shown in width x height pixels.
// 1; 0 for a width of 0, which changes nothing.
CARVEL_EXPORT int32_t TSetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height);
// Restores the borders as they were before the last editing step. 1.
CARVEL_EXPORT int32_t TUndo();
}

}  // namespace carvel
