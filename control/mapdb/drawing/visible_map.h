// The maps that a window's base-map layer chose and, per map, the cells of its
// data that lie in the view. The feature layers of the same window read them
// through the cell cursors: feature groups are stored by ascending layer code
// within a cell, so each layer starts where the previous layer stopped.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// One cell of a map's grid (or of a grid nested in a cell).
struct MapCell {
    uint16_t sub_cell_count = 0;
    // The nested grid's cells that lie in the view.
    CountedPtr<MapCell> sub_cells;
    // Absolute file offset of the cell's category list; -1 for an empty cell.
    int32_t headers_start = -1;
    // headers_start plus the size of the category list: the entries' data
    // follow it.
    int32_t headers_end = -1;
    // The cell rectangle, used only while the cells are chosen.
    MRect rect;

    // The cursor. resume_offset: -1, or the offset of the first entry that
    // belongs to a later layer (whose code is resume_layer).
    int32_t resume_offset = -1;
    uint16_t resume_layer = 0;
    // -1, or the layer code whose entries begin at read_offset.
    int16_t current_layer = -1;
    // 1 until the first resume: read_offset then points at the list's count;
    // afterwards it points at an entry.
    uint8_t at_start = 1;
    int32_t read_offset = -1;
};

// A map chosen for a window.
struct VisibleMap {
    uint16_t cell_count = 0;
    // The map's cells that lie in the view.
    CountedPtr<MapCell> cells;
    // Index of the library in the service's library list.
    uint16_t library_index = 0;
    // Index of the map descriptor in that library.
    uint32_t map_index = 0;
};

// Puts the cursor of the cell and of its sub-cells at the start of the cell's
// category list.
inline void MapCellResetCursor(MapCell& cell) {
    cell.resume_offset = -1;
    cell.resume_layer = 0;
    cell.current_layer = -1;
    cell.at_start = 1;
    cell.read_offset = cell.headers_start;
    for (int32_t i = 0; i < cell.sub_cell_count && cell.sub_cells; ++i) {
        MapCellResetCursor(cell.sub_cells[i]);
    }
}

inline void VisibleMapResetCursors(VisibleMap& map) {
    for (int32_t i = 0; i < map.cell_count && map.cells; ++i) {
        MapCellResetCursor(map.cells[i]);
    }
}

}  // namespace qp
