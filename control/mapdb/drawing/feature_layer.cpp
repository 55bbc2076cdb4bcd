// The feature-layer walk.
#include "control/mapdb/drawing/feature_layer.h"

#include <algorithm>

#include <array>

#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/line_area_features.h"
#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {
namespace {

bool Searching(const DrawRequest& request) {
    return request.search.search_mode != 0;
}

MapWindowState* WindowOf(DBService& service, const DrawRequest& request) {
    if (request.map_instance < 0 || request.map_instance >= kMapWindowCount) {
        return nullptr;
    }
    return &service.windows[request.map_instance];
}

// The map lists the layer with more levels than the current one. The list
// is ascending: the scan ends at the first code above the layer's.
bool MapHasLayerLevel(const MapDescriptor& map, uint16_t layer_code, uint16_t level) {
    for (const MapLayerEntry& entry : map.layers) {
        if (entry.layer_code > layer_code) {
            return false;
        }
        if (entry.layer_code == layer_code && entry.level_count > level) {
            return true;
        }
    }
    return false;
}

// 0 when the user switched the category off; categories the scan did not
// reach are drawn.
bool CategoryShown(const DBService& service, const MapLibraryFile& library, uint16_t category) {
    const uint16_t index = library.library_index;
    if (index >= service.category_drawn.size()) {
        return true;
    }
    const std::vector<uint8_t>& flags = service.category_drawn[index];
    return category >= flags.size() || flags[category] != 0;
}

void DrawCellFeaturesOf(DBService& service, DrawRequest& request, MapCell& cell, MapDataStream& s,
                        MapLibraryFile& library, MapReadBudget& meter);

// A frame's pass over a layer after its first (a later level, or the
// outlines): it reads the lists and blocks the first pass read and paid for.
bool RepeatPass(const DrawRequest& request) {
    return !Searching(request) && (request.level > 0 || request.outline_stage != 0);
}

// Every library the frame reads starts the pass: a repeated one on a budget
// of its own, the first of a layer on the frame's.
void BeginPass(MapWindowState& window, bool repeat) {
    for (auto& [index, frame] : window.frame_readings) {
        if (repeat) {
            frame.budget.BeginRepeatPass();
        } else {
            frame.budget.EndRepeatPass();
        }
    }
}

}  // namespace

void DrawFeatureLayer(DrawRequest& request) {
    DBService* service = TheDBService();
    if (service != nullptr) {
        DrawFeatureLayer(*service, request);
    }
}

void DrawFeatureLayer(DBService& service, DrawRequest& request) {
    MapWindowState* window = WindowOf(service, request);
    if (window == nullptr || window->window_map_options[kMapShownOption] == 0) {
        return;
    }
    uint8_t level_count = 0;
    bool found = false;
    for (const MapLayerEntry& entry : service.layer_codes) {
        if (entry.layer_code == request.layer_code) {
            level_count = entry.level_count;
            found = true;
            break;
        }
    }
    if (!found) {
        return;
    }
    request.outline_stage = 0;
    request.polygon_layer_open = 0;
    for (uint16_t level = 0; level < level_count && !SearchAborted(request); ++level) {
        request.level = level;
        DrawMapFeatures(service, request);
    }
    if (request.polygon_layer_open != 0) {
        // The filled areas are painted first; their outlines go over them.
        if (request.graphics) {
            request.graphics->EndPolygonLayer();
        }
        request.polygon_layer_open = 0;
        request.outline_stage = 1;
        for (uint16_t level = 0; level < level_count && !SearchAborted(request); ++level) {
            request.level = level;
            DrawMapFeatures(service, request);
        }
        request.outline_stage = 0;
    }
    request.level = 0;
    BeginPass(*window, false);
}

void DrawMapFeatures(DBService& service, DrawRequest& request) {
    MapWindowState* window = WindowOf(service, request);
    if (window == nullptr || window->visible_map_count <= 0 || !window->visible_maps) {
        return;
    }
    if (request.graphics) {
        request.graphics->SetSymbolLibrary(kMapPatternLibrary);
    }
    // A rescan replaces the list only under the window lock, which the
    // drawing holds; the reference keeps it for the walk all the same.
    const CountedPtr<VisibleMap> maps = window->visible_maps;
    if (!Searching(request)) {
        BeginPass(*window, RepeatPass(request));
    }
    for (int32_t k = 0; k < window->visible_map_count && !SearchAborted(request); ++k) {
        VisibleMap& visible = maps[k];
        if (visible.library_index >= service.libraries.size()) {
            continue;
        }
        const CountedPtr<MapLibraryFile> library = service.libraries[visible.library_index];
        if (!library || visible.map_index >= library->maps.size()) {
            continue;
        }
        const MapDescriptor& map = library->maps[visible.map_index];
        // A search reads every visible map whatever its layers.
        if (!Searching(request) && !MapHasLayerLevel(map, request.layer_code, request.level)) {
            continue;
        }
        // The frame's meter of the library, or the search's: cells that
        // share their lists must not make one frame or search read the file
        // over and over.
        MapReadBudget& meter =
            Searching(request) ? SearchReading(request, *library) : FrameReadingOf(*window, *library).budget;
        MapDataStream s = library->Read(meter);
        SetMapTransform(request, map);
        for (int32_t c = 0; c < visible.cell_count && visible.cells && !SearchAborted(request) && !meter.Ended(); ++c) {
            DrawCellFeaturesOf(service, request, visible.cells[c], s, *library, meter);
        }
        if (Searching(request)) {
            request.search.read_status = std::max(request.search.read_status, meter.Status());
            service.NoteMapReading(*library, DBService::MapNotice::kSearchInPart, meter.Status());
        }
    }
    if (!Searching(request)) {
        NoteFrameReading(service, *window);
    }
}

void DrawCellFeatures(DBService& service, DrawRequest& request, MapCell& cell, MapDataStream& s,
                      MapLibraryFile& library) {
    if (MapReadBudget* meter = s.Meter()) {
        DrawCellFeaturesOf(service, request, cell, s, library, *meter);
    }
}

namespace {

void DrawCellFeaturesOf(DBService& service, DrawRequest& request, MapCell& cell, MapDataStream& s,
                        MapLibraryFile& library, MapReadBudget& meter) {
    if (cell.headers_start < 0 || meter.Ended()) {
        return;
    }
    for (int32_t i = 0; i < cell.sub_cell_count && cell.sub_cells && !SearchAborted(request); ++i) {
        DrawCellFeaturesOf(service, request, cell.sub_cells[i], s, library, meter);
    }
    const int32_t layer = request.layer_code;
    const bool searching = Searching(request);
    int32_t limit = cell.headers_end;
    // A search reads the whole cell from its cursor, which it has put at the
    // start; the layers' cursors are not moved.
    if (!searching) {
        if (cell.resume_offset != -1 &&
            (layer >= cell.resume_layer || (cell.current_layer != -1 && layer > cell.current_layer))) {
            cell.current_layer = static_cast<int16_t>(cell.resume_layer);
            cell.read_offset = cell.resume_offset;
            cell.at_start = 0;
            cell.resume_offset = -1;
        }
        if (cell.resume_offset != -1) {
            limit = cell.resume_offset;
        }
        if (layer < cell.current_layer || (cell.current_layer != -1 && layer > cell.current_layer)) {
            return;
        }
    }
    if (cell.read_offset < 0 || cell.read_offset >= limit) {
        return;
    }
    // A list search's later steps pass over a list whose entries an earlier
    // step handed over or passed over for good.
    const bool listing = searching && request.search.list_mode != 0;
    const std::pair<const void*, uint64_t> list_key{&library, static_cast<uint64_t>(cell.headers_start)};
    if (listing && request.search.finished_lists.contains(list_key)) {
        return;
    }
    bool finished = listing;
    // The offsets come from the file: the stream refuses those beyond it.
    s.ClearFailed();
    s.Seek(static_cast<uint32_t>(cell.read_offset));
    // A repeated pass reads the list as far as the first pass did, which
    // paid for it: from the cursor to the limit, or to where it broke.
    const bool repeat = RepeatPass(request);
    const auto list_paid = [&] {
        if (repeat) {
            s.Paid(static_cast<uint32_t>(cell.read_offset), static_cast<uint32_t>(limit));
        } else {
            s.ClearPaid();
        }
    };
    list_paid();
    if (cell.at_start != 0) {
        uint32_t count = 0;
        ReadCompactU32(s, count);
    }
    const uint64_t headers_end = static_cast<uint32_t>(cell.headers_end);
    request.library = CountedPtr<MapLibraryFile>(&library);
    while (!s.Bad() && s.Position() < static_cast<uint32_t>(limit) && !SearchAborted(request) && !meter.Ended()) {
        const uint32_t entry_position = s.Position();
        CategoryEntry entry;
        ReadCategoryEntry(s, entry);
        if (s.Bad()) {
            return;
        }
        const uint32_t next_entry = s.Position();
        if (entry.category >= static_cast<uint32_t>(library.category_count)) {
            continue;
        }
        // The template as the load decoded it, which the library holds:
        // asking costs a lookup.
        const CategoryTemplate* category = library.TemplateAt(entry.category);
        if (category == nullptr || category->klass == kCategoryRegion) {
            continue;
        }
        if (!searching && category->layer_code > layer) {
            // The first group of a later layer: the next layer starts here.
            cell.resume_offset = static_cast<int32_t>(entry_position);
            cell.resume_layer = category->layer_code;
            return;
        }
        if (!CategoryShown(service, library, entry.category)) {
            // Shown again, it is read by the next step.
            finished = false;
            continue;
        }
        if (!searching && (category->layer_code != layer || category->second_layer_code > layer ||
                           category->level_count <= request.level)) {
            continue;
        }
        // Searches by position or text read every place, whatever scale the
        // library draws it at; the hit test finds what the view shows.
        const bool any_scale = searching && (request.search.list_mode != 0 || request.search.text_mode != 0);
        if (!any_scale && !(category->lower_scale < request.view_scale && request.view_scale <= category->upper_scale)) {
            continue;
        }
        const uint64_t data_start = headers_end + entry.data_offset;
        const uint64_t data_end = data_start + entry.data_size;
        if (data_end > library.Size()) {
            continue;
        }
        if (listing) {
            if (request.search.listed_blocks.count({&library, data_start}) != 0) {
                continue;
            }
            request.search.block_deferred = 0;
        }
        // A block is paid for as if it were read whole, whether its records
        // are read or found in what the library keeps of it: past its budget
        // the walk ends. A repeated pass draws it again on what the first
        // paid.
        if (!meter.Spend(repeat ? 1 : uint64_t{entry.data_size} + 1)) {
            return;
        }
        s.Paid(static_cast<uint32_t>(data_start), static_cast<uint32_t>(data_end));
        s.Seek(data_start);
        const auto end = static_cast<uint32_t>(data_end);
        switch (category->klass) {
            case kCategoryPoint:
                if (request.outline_stage == 0) {
                    RenderPointFeatures(request, library, *category, s, end);
                }
                break;
            case kCategoryLine:
                if (request.outline_stage == 0) {
                    RenderLineFeatures(request, library, *category, s, end);
                }
                break;
            case kCategoryArea:
                DrawAreaGroup(request, library, *category, s, end);
                break;
            default:
                break;
        }
        if (listing && request.search.block_deferred == 0) {
            request.search.listed_blocks.emplace(&library, data_start);
        } else {
            finished = false;
        }
        list_paid();
        s.ClearFailed();
        s.Seek(next_entry);
    }
    s.ClearPaid();
    if (finished && !s.Bad() && s.Position() >= static_cast<uint32_t>(limit) && !SearchAborted(request) &&
        !meter.Ended()) {
        request.search.finished_lists.insert(list_key);
    }
}

}  // namespace

}  // namespace qp
