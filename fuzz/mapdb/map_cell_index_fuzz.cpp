// Any bytes as a map library, shown in a window: the base-map layer chooses its
// maps, indexes their cells in view (nested grids included) and fills their
// coverage, and the outline layer draws their outlines, for a few views. Grid
// counts, cell sizes and offsets come from the file: the index never records
// more than its limit, never a cell outside the library's bytes, and nothing
// reads or draws outside the canvas. The work of all those frames, counted
// where the bytes are read and the heap is held, stays within a fixed
// multiple of the input's size.
#include <cstdint>
#include <cstdlib>

#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/library/map_library_file.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/map_work_count.h"
#include "fuzz/mapdb/replay_searches.h"

namespace {

using namespace qp;

void CheckCells(const MapLibraryFile& library, const CountedPtr<MapCell>& cells, uint16_t count, int depth) {
    qpfuzz::Check(count <= kMapCellLimit && (count == 0 || cells));
    for (int32_t i = 0; i < count; ++i) {
        const MapCell& cell = cells[i];
        if (cell.headers_start >= 0) {
            qpfuzz::Check(cell.headers_start <= cell.headers_end);
            qpfuzz::Check(static_cast<uint32_t>(cell.headers_end) <= library.Size());
        }
        qpfuzz::Check(cell.read_offset == cell.headers_start && cell.at_start == 1);
        qpfuzz::Check(depth == 0 || cell.sub_cell_count == 0);
        CheckCells(library, cell.sub_cells, cell.sub_cell_count, depth + 1);
    }
}

// The checks of the cells each frame indexed.
void CheckIndex(const MapLibraryFile& library, const MapWindowState& window) {
    qpfuzz::Check(window.visible_map_count <= kVisibleMapLimit);
    for (int32_t k = 0; k < window.visible_map_count; ++k) {
        CheckCells(library, window.visible_maps[k].cells, window.visible_maps[k].cell_count, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp::fuzzing::StartCountingMapWork();
    MapLoaderBeginScan();
    MapBytes bytes;
    if (MapBytesFromData(bytes, data, static_cast<uint32_t>(size))) {
        if (CountedPtr<MapLibraryFile> library =
                MapLoaderOpenLibraryBytes(bytes, 3, 1, CellStringFromText("A.qm7", -1))) {
            DBService service;
            service.libraries = {library};
            service.library_count = 1;
            qp::fuzzing::ShowInReplayViews(service, *library, &CheckIndex);
        }
    }
    MapLoaderBeginScan();
    // A load and twenty frames at most (four views, five maps each).
    qp::fuzzing::CheckMapWork(size, 6);
    return 0;
}
