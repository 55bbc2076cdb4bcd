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

#include "control/graphics/graphics_handle.h"
#include "control/graphics/graphics_manager.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/library/map_library_file.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/map_work_count.h"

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

void ShowInViews(DBService& service, MapLibraryFile& library, GRCanvas* canvas) {
    const MRect whole = library.Rect();
    const int32_t quarter_lat = (whole.MaxLat / 2 - whole.MinLat / 2) / 2;
    const int32_t quarter_lon = (whole.MaxLon / 2 - whole.MinLon / 2) / 2;
    const MRect views[] = {whole, {whole.MinLat, whole.MinLon, whole.MinLat + quarter_lat, whole.MinLon + quarter_lon}};
    for (const MRect& rect : views) {
        for (const int16_t rotation : {int16_t{0}, int16_t{30}}) {
            CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
            MapViewSetup(request->view, rect, {64, 48}, rotation,
                         {rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2}, 1.0f);
            request->graphics = CountedNew<GraphicsHandle>(MessageAddress{});
            request->graphics->SetCanvas(CountedPtr<GRCanvas>(canvas));
            MapWindowState& window = service.windows[0];
            window.window_map_options[0] = 1;
            window.window_map_options[1] = 1;
            for (size_t m = 0; m < library.maps.size() && m < 5; ++m) {
                const MapDescriptor& map = library.maps[m];
                request->view_scale = map.NormalMaxScale;
                ChooseVisibleMaps(service, *request);
                qpfuzz::Check(window.visible_map_count <= kVisibleMapLimit);
                BuildCellIndex(service, *request);
                for (int32_t k = 0; k < window.visible_map_count; ++k) {
                    CheckCells(library, window.visible_maps[k].cells, window.visible_maps[k].cell_count, 0);
                }
                FillMapCoverage(service, *request);
            }
            DrawMapOutlineLayer(service, *request);
            request->graphics = nullptr;
        }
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
            CountedPtr<GRCanvas> canvas = CreateBudgetedCanvas({64, 48}, 1, 0);
            qpfuzz::Check(canvas != nullptr);
            DBService service;
            service.libraries = {library};
            service.library_count = 1;
            ShowInViews(service, *library, canvas.Get());
        }
    }
    MapLoaderBeginScan();
    // A load and twenty frames at most (four views, five maps each).
    qp::fuzzing::CheckMapWork(size, 6);
    return 0;
}
