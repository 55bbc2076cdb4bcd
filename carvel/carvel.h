// The library's exports for editing borders. The program binds them by name;
// they all work on the library's one engine and keep nothing of the caller.
#pragma once

#include <cstdint>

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
// Deletes every border; the undo history stays. 1.
CARVEL_EXPORT int32_t TClearAll();
// Deletes the node, line or polygon at (x, y): 0 nothing there, 2 a node or
// line, 3 a closed polygon.
CARVEL_EXPORT int32_t TDeletePoint(int32_t x, int32_t y);
// Sends a map point to the current interaction mode; returns its step code.
CARVEL_EXPORT int32_t TSendPoint(int32_t x, int32_t y);
// Sets the interaction mode. 1.
CARVEL_EXPORT int32_t TSetMode(int32_t mode);
// Restores the borders as they were before the last editing step. 1.
CARVEL_EXPORT int32_t TUndo();
}

}  // namespace carvel
