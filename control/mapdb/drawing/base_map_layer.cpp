// The base-map, outline and message layers of a map window.
#include "control/mapdb/drawing/base_map_layer.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "control/graphics/graphics_types.h"
#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/drawing/polygon_clipper.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/library/map_format.h"
#include "control/plotter/plot_settings.h"
#include "control/runtime/directory/resource_registry.h"

namespace qp {
namespace {

// Colour slots of the drawing state.
constexpr int32_t kSlotPen = kColorPen;
constexpr int32_t kSlotFill = kColorFill;
constexpr int32_t kSlotSymbolBorder = 16;

// On-map message table, row 0, by language. The columns written in the
// firmware's own character sets are not drawn here; they take the first
// column's text.
constexpr const char* kOverZoomTexts[kMapLanguageCount] = {
    "Over Zoomed", "Sur-Zoom",    "Ueberzoomt",  "Sobreampliacion", "Zoom Eccessivo", "Over Zoomed",
    "Over Zoomed", "Over Zoomed", "Over Zoomed", "Overzoemd",       "Ylizoomaus",     "",
};

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

MRect RectOf(int64_t min_lat, int64_t min_lon, int64_t max_lat, int64_t max_lon) {
    return {ClampToInt32(min_lat), ClampToInt32(min_lon), ClampToInt32(max_lat), ClampToInt32(max_lon)};
}

// The library of a visible map, or null when the list no longer matches the
// libraries (it is dropped at every rescan, so this is a guard only).
MapLibraryFile* LibraryOf(DBService& service, const VisibleMap& visible) {
    if (visible.library_index >= service.libraries.size() ||
        static_cast<int32_t>(visible.library_index) >= service.library_count) {
        return nullptr;
    }
    MapLibraryFile* library = service.libraries[visible.library_index].Get();
    if (library == nullptr || visible.map_index >= library->maps.size()) {
        return nullptr;
    }
    return library;
}

// A counted array holding exactly the elements of the vector; null when empty.
template <typename T>
CountedPtr<T> CountedCopy(std::vector<T>& elements) {
    if (elements.empty()) {
        return nullptr;
    }
    CountedPtr<T> array = CountedArrayNew<T>(static_cast<uint32_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        array[static_cast<int32_t>(i)] = std::move(elements[i]);
    }
    return array;
}

// Reads the grid of a region node at the position into the cells that lie in
// the view. Counts and offsets come from the file and are checked against it;
// every record, row, cell and list it reads is paid for from the frame's
// budget of the library, and once that is spent it reads nothing more.
class GridReader {
public:
    GridReader(MapLibraryFile& library, const MapView& view, MapReadBudget& budget)
        : library_(library), view_(view), budget_(budget), s_(library.Read(budget)) {}

    // The cells in view as a counted array, with their number; for a grid
    // nested in a cell, only those that reach into that cell (`within`).
    void ReadGrid(uint64_t position, CountedPtr<MapCell>& array, uint16_t& count, const MRect* within = nullptr) {
        // The cells are gathered in one list that every grid the reader reads
        // reuses: a frame of many nested grids grows it once, not once each.
        std::vector<MapCell>& cells = gathered_;
        cells.clear();
        ReadGridCells(position, cells, within);
        array = nullptr;
        count = 0;
        if (cells.empty()) {
            return;
        }
        array = CountedArrayTryNew<MapCell>(static_cast<uint32_t>(cells.size()));
        if (!array) {
            budget_.OutOfMemory();
            return;
        }
        for (size_t i = 0; i < cells.size(); ++i) {
            array[static_cast<int32_t>(i)] = std::move(cells[i]);
        }
        count = static_cast<uint16_t>(cells.size());
    }

    void ReadGridCells(uint64_t position, std::vector<MapCell>& cells, const MRect* within) {
        const std::shared_ptr<const RegionGrid> grid = MapLibraryRegionGrid(library_, position, budget_);
        if (!grid) {
            return;
        }
        const RegionNode& node = grid->node;
        const int64_t table_end = grid->table_end;
        const int64_t lat_size = node.cell_size.MLat;
        const int64_t lon_size = node.cell_size.MLon;
        if (lat_size <= 0 || lon_size <= 0 || node.columns == 0) {
            return;
        }
        // A turned view shows latitudes beyond its rectangle's corners.
        const int64_t top =
            std::max<int64_t>(view_.MaxLat, static_cast<int64_t>(view_.MinLat) + view_.VisibleBounds.MaxLat);
        const int64_t columns = node.columns;
        GridStepRange rows{0, node.rows - 1};
        GridStepRange reaching{0, columns - 1};
        if (within != nullptr) {
            rows = GridStepsReaching(node.origin.MLat, lat_size, node.rows, within->MinLat, within->MaxLat);
            reaching = GridStepsReaching(node.origin.MLon, lon_size, columns, within->MinLon, within->MaxLon);
        }
        for (int64_t row = rows.first; row <= rows.last; ++row) {
            const int64_t first = row * columns;
            if (first >= node.cell_count || !budget_.Spend(1)) {
                break;
            }
            const int64_t row_min = node.origin.MLat + row * lat_size;
            if (row_min > top) {
                break;
            }
            const int64_t row_max = row_min + lat_size;
            const MRect strip = RectOf(row_min, node.origin.MLon, row_max, node.origin.MLon + columns * lon_size);
            if (!MapViewRectOverlaps(view_, strip)) {
                continue;
            }
            for (int64_t column = reaching.first; column <= reaching.last && first + column < node.cell_count;
                 ++column) {
                if (!budget_.Spend(1)) {
                    return;
                }
                const MRect rect = GridCellRect(node, row, column);
                const int64_t west = node.origin.MLon + column * lon_size;
                // A cell that begins less than a pixel east of the view is
                // read too: an area is filled up to its right side, not over
                // it, and the areas of the cell west of it end at its edge,
                // within the view's last column; those of this cell take the
                // column on from there.
                if (!MapViewRectOverlapsVisible(
                        view_, RectOf(row_min, west - view_.UnitsPerPixel, row_max, west + lon_size))) {
                    continue;
                }
                // A nested grid divides its cell: what lies beyond it is not
                // that cell's to draw (and a grid that many cells name would
                // otherwise be recorded once for each).
                if (within != nullptr && (rect.MinLat > within->MaxLat || rect.MaxLat < within->MinLat ||
                                          rect.MinLon > within->MaxLon || rect.MaxLon < within->MinLon)) {
                    continue;
                }
                // Only cells in view are recorded, so their number follows
                // the view's size in cells: no limit but the count's own
                // leaves any of them out.
                if (cells.size() >= kMapCellLimit || !budget_.Hold()) {
                    return;
                }
                const RegionCell& entry = node.cells[static_cast<int32_t>(first + column)];
                MapCell cell;
                cell.rect = rect;
                const int64_t start = table_end + entry.offset;
                const int64_t end = start + entry.size;
                if (entry.size != 0 && end <= static_cast<int64_t>(library_.Size()) && end <= INT32_MAX) {
                    cell.headers_start = static_cast<int32_t>(start);
                    cell.headers_end = static_cast<int32_t>(end);
                }
                cells.push_back(std::move(cell));
            }
        }
    }

    // A cell whose first category entry is a nested region reads that grid
    // into its sub-cells.
    void ReadNestedGrid(MapCell& cell) {
        if (cell.headers_start < 0 || !budget_.Spend(1)) {
            return;
        }
        s_.ClearFailed();
        s_.Seek(static_cast<uint64_t>(cell.headers_start));
        uint32_t count = 0;
        ReadCompactU32(s_, count);
        CategoryEntry entry;
        ReadCategoryEntry(s_, entry);
        if (s_.Bad() || count == 0) {
            return;
        }
        const CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(library_, entry.category);
        if (category && category->klass == kCategoryRegion) {
            ReadGrid(static_cast<uint64_t>(cell.headers_end) + entry.data_offset, cell.sub_cells, cell.sub_cell_count,
                     &cell.rect);
        }
    }

private:
    MapLibraryFile& library_;
    const MapView& view_;
    MapReadBudget& budget_;
    MapDataStream s_;
    std::vector<MapCell> gathered_;
};

void StartCursors(const CountedPtr<MapCell>& cells, uint16_t count) {
    for (int32_t i = 0; i < count && cells; ++i) {
        MapCell& cell = cells[i];
        cell.resume_offset = -1;
        cell.resume_layer = 0;
        cell.current_layer = -1;
        cell.at_start = 1;
        cell.read_offset = cell.headers_start;
        StartCursors(cell.sub_cells, cell.sub_cell_count);
    }
}

// The rectangle, view-relative, as one polygon when it reaches the enlarged
// canvas; true when it was drawn.
bool PaintCoverage(DrawRequest& request, const MRect& relative, bool& layer_started) {
    const MRect& near = request.view.NearBounds;
    if (relative.MaxLat < near.MinLat || relative.MinLat > near.MaxLat || relative.MaxLon < near.MinLon ||
        relative.MinLon > near.MaxLon) {
        return false;
    }
    const MRect r{std::max(relative.MinLat, near.MinLat), std::max(relative.MinLon, near.MinLon),
                  std::min(relative.MaxLat, near.MaxLat), std::min(relative.MaxLon, near.MaxLon)};
    const MPosition corners[4] = {
        {r.MinLat, r.MinLon}, {r.MaxLat, r.MinLon}, {r.MaxLat, r.MaxLon}, {r.MinLat, r.MaxLon}};
    PixelPoint pixels[4];
    for (size_t i = 0; i < std::size(corners); ++i) {
        const PixelPoint fixed = MapToPixelFixed(request, corners[i].MLat, corners[i].MLon);
        pixels[i] = {fixed.x >> request.sub_pixel_shift, fixed.y >> request.sub_pixel_shift};
    }
    if (!layer_started) {
        request.graphics->StartPolygonLayer();
        layer_started = true;
    }
    ClipStartPolygon(request, pixels[0], 0);
    for (size_t i = 1; i < std::size(pixels); ++i) {
        ClipPolygonLine(request, pixels[i]);
    }
    ClipEndPolygon(request, 0);
    return true;
}

// The window's options as the base-map layer stored them.
bool MapShown(const MapWindowState& window) {
    return window.window_map_options[0] != 0;
}

bool OutlinesShown(const MapWindowState& window) {
    return window.window_map_options[1] != 0;
}

CountedPtr<FeatureResource> FeatureOf(const ResourceHandle& handle) {
    CountedPtr<SharedResource> resource;
    if (RMLookupResource(handle, resource) != 0) {
        return nullptr;
    }
    auto* feature = dynamic_cast<FeatureResource*>(resource.Get());
    return feature != nullptr ? CountedPtr<FeatureResource>(feature) : nullptr;
}

}  // namespace

std::shared_ptr<const RegionGrid> MapLibraryRegionGrid(MapLibraryFile& library, uint64_t position,
                                                       MapReadBudget& budget) {
    // Read already by this frame or search: a lookup.
    if (std::shared_ptr<const RegionGrid> read = budget.Read<RegionGrid>(position)) {
        if (!budget.Spend(1)) {
            return nullptr;
        }
        return read->readable ? read : nullptr;
    }
    std::shared_ptr<const RegionGrid> grid = library.region_grids.Find(position);
    if (grid) {
        // Kept by the library: paid for as if read.
        if (!budget.Spend(grid->read_cost + grid->read_bytes)) {
            return nullptr;
        }
    } else {
        auto made = std::make_shared<RegionGrid>();
        const uint64_t left = budget.Left();
        uint64_t cost = 1;
        bool readable = false;
        uint32_t table_end = 0;
        {
            MapDataStream s = library.Read(budget);
            cost = RegionRecordReadCost(s, position);
            if (!budget.Spend(cost)) {
                return nullptr;
            }
            s.ClearFailed();
            s.Seek(position);
            ReadMapRegionRecord(s, made->node);
            readable = !s.Bad();
            table_end = s.Position();
        }
        // A table the heap could not hold, or that the meter cut short, is no
        // fault of the record's: it is not kept, and is read again by a later
        // frame or search.
        if (budget.Ended()) {
            return nullptr;
        }
        made->readable = readable;
        made->read_cost = cost;
        made->read_bytes = left - budget.Left() - cost;
        if (made->readable) {
            made->table_end = table_end;
        } else {
            made->node = RegionNode();
        }
        // Kept while the library has room for what it keeps.
        if (library.TakeKeptRoom(sizeof(RegionGrid) + uint64_t{made->node.cell_count} * sizeof(RegionCell))) {
            library.region_grids.Keep(position, made);
        }
        grid = std::move(made);
    }
    budget.KeepRead(position, grid);
    return grid->readable ? grid : nullptr;
}

MapWindowState& RequestWindow(DBService& service, const DrawRequest& request) {
    return service.windows[static_cast<size_t>(request.map_instance)];
}

const char* OverZoomMessage(uint32_t language) {
    return kOverZoomTexts[language < kMapLanguageCount ? language : 0];
}

void DrawBaseMapLayer(DBService& service, DrawRequest& request) {
    MapWindowState& window = RequestWindow(service, request);
    window.over_zoomed = 0;
    WindowMapOptions options;
    WindowMapOptionsLoad(request.requester, static_cast<uint16_t>(request.map_instance), options);
    std::fill(std::begin(window.window_map_options), std::end(window.window_map_options), uint8_t{0});
    window.window_map_options[0] = options.MapOn;
    window.window_map_options[1] = options.OutlinesOn;
    window.window_map_options[2] = options.third;
    window.window_map_options[3] = options.fourth;
    if (!MapShown(window)) {
        return;
    }
    ChooseVisibleMaps(service, request);
    BuildCellIndex(service, request);
    FillMapCoverage(service, request);
}

void ChooseVisibleMaps(DBService& service, DrawRequest& request) {
    MapWindowState& window = RequestWindow(service, request);
    const MapView& view = request.view;
    const double scale = request.view_scale;
    window.visible_map_count = 0;
    std::vector<VisibleMap> list;
    list.reserve(kVisibleMapLimit);

    double best = 1e10;
    bool chosen = false;
    bool in_range = false;
    int32_t chosen_library = -1;
    int64_t chosen_map = -1;
    int32_t chosen_source = -1;
    float chosen_min = 0.0f;
    const size_t library_count =
        std::min(service.libraries.size(), static_cast<size_t>(std::max<int16_t>(service.library_count, 0)));
    for (size_t l = 0; l < library_count; ++l) {
        const MapLibraryFile* library = service.libraries[l].Get();
        if (library == nullptr || !MapViewRectOverlaps(view, library->Rect())) {
            continue;
        }
        for (size_t m = 0; m < library->maps.size(); ++m) {
            const MapDescriptor& map = library->maps[m];
            if (map.MapType != 1 || map.OverlayMap != 0 || !MapViewRectContainsCentre(view, MapRect(map))) {
                continue;
            }
            const bool normal = map.NormalMinScale < scale && scale <= map.NormalMaxScale;
            bool take = false;
            if (in_range) {
                take = normal && map.NormalMaxScale < best;
            } else if (normal) {
                in_range = true;
                take = true;
            } else if (map.ExtendedMinScale < scale && scale <= map.ExtendedMaxScale) {
                take = !chosen || (scale <= map.NormalMaxScale && map.NormalMaxScale < best) ||
                       (scale > map.NormalMaxScale && map.NormalMaxScale > best);
            }
            if (take) {
                chosen = true;
                list.assign(1, VisibleMap{});
                list[0].library_index = static_cast<uint16_t>(l);
                list[0].map_index = static_cast<uint32_t>(m);
                chosen_library = static_cast<int32_t>(l);
                chosen_map = static_cast<int64_t>(m);
                chosen_source = map.MapSource;
                best = map.NormalMaxScale;
                chosen_min = map.NormalMinScale;
            }
        }
    }
    if (chosen && scale < chosen_min) {
        window.over_zoomed = 1;
    }

    for (size_t l = 0; l < library_count && list.size() < static_cast<size_t>(kVisibleMapLimit); ++l) {
        const MapLibraryFile* library = service.libraries[l].Get();
        if (library == nullptr || !MapViewRectOverlaps(view, library->Rect())) {
            continue;
        }
        for (size_t m = 0; m < library->maps.size(); ++m) {
            const MapDescriptor& map = library->maps[m];
            if (map.MapType != 1 || !MapViewRectOverlaps(view, MapRect(map))) {
                continue;
            }
            if (map.OverlayMap == 0 && (map.MapSource != chosen_source || (static_cast<int32_t>(l) == chosen_library &&
                                                                           static_cast<int64_t>(m) == chosen_map))) {
                continue;
            }
            if (!(map.ExtendedMinScale < scale && scale <= map.ExtendedMaxScale)) {
                continue;
            }
            VisibleMap visible;
            visible.library_index = static_cast<uint16_t>(l);
            visible.map_index = static_cast<uint32_t>(m);
            list.push_back(std::move(visible));
            if (list.size() >= static_cast<size_t>(kVisibleMapLimit)) {
                break;
            }
        }
    }
    window.visible_map_count = static_cast<int16_t>(list.size());
    window.visible_maps = CountedCopy(list);
}

void BuildCellIndex(DBService& service, DrawRequest& request) {
    MapWindowState& window = RequestWindow(service, request);
    // A frame starts here: each library it reads has a meter of its own,
    // which the feature layers of the frame go on charging.
    window.frame_readings.clear();
    window.read_status = MapReadStatus::kComplete;
    for (int32_t k = 0; k < window.visible_map_count && window.visible_maps; ++k) {
        VisibleMap& visible = window.visible_maps[k];
        visible.cells = nullptr;
        visible.cell_count = 0;
        MapLibraryFile* library = LibraryOf(service, visible);
        if (library == nullptr) {
            continue;
        }
        FrameReading& frame = FrameReadingOf(window, *library);
        const uint64_t root = library->maps[visible.map_index].root_position;
        // A library whose budget is spent is not read again in this frame:
        // the frame draws what was read of it. A map record that several
        // entries name is read once.
        if (!frame.budget.Spend(1) || !frame.maps.insert(root).second) {
            continue;
        }
        request.library = CountedPtr<MapLibraryFile>(library);
        GridReader reader(*library, request.view, frame.budget);
        reader.ReadGrid(root, visible.cells, visible.cell_count);
        for (int32_t i = 0; i < visible.cell_count; ++i) {
            reader.ReadNestedGrid(visible.cells[i]);
        }
        StartCursors(visible.cells, visible.cell_count);
    }
    NoteFrameReading(service, window);
}

FrameReading& FrameReadingOf(MapWindowState& window, const MapLibraryFile& library) {
    return window.frame_readings.try_emplace(library.library_index, library).first->second;
}

void NoteFrameReading(DBService& service, MapWindowState& window) {
    for (const auto& [index, frame] : window.frame_readings) {
        window.read_status = std::max(window.read_status, frame.budget.Status());
        if (frame.budget.Ended() && index < service.libraries.size() && service.libraries[index]) {
            service.NoteMapReading(*service.libraries[index], DBService::MapNotice::kFrameInPart,
                                   frame.budget.Status());
        }
    }
}

void FillMapCoverage(DBService& service, DrawRequest& request) {
    MapWindowState& window = RequestWindow(service, request);
    request.graphics->SetSchemeColor(kSlotFill, kMapCoverageScheme);
    bool layer_started = false;
    bool drawn = false;
    // A map record that several entries name covers its area once.
    std::set<std::pair<uint16_t, uint32_t>> painted;
    for (int32_t k = 0; k < window.visible_map_count && window.visible_maps; ++k) {
        const VisibleMap& visible = window.visible_maps[k];
        MapLibraryFile* library = LibraryOf(service, visible);
        if (library == nullptr) {
            continue;
        }
        const MapDescriptor& map = library->maps[visible.map_index];
        if (map.OverlayMap != 0 ||
            !painted.emplace(visible.library_index, library->maps.RecordOf(visible.map_index)).second) {
            continue;
        }
        SetMapTransform(request, map);
        MPosition low{map.south_west.MLat, map.south_west.MLon};
        MPosition high{map.north_east.MLat, map.north_east.MLon};
        MapViewToRelativeNoWrap(request.view, low);
        MapViewToRelativeNoWrap(request.view, high);
        const MRect relative{low.MLat, low.MLon, high.MLat, high.MLon};
        drawn = PaintCoverage(request, relative, layer_started) || drawn;
        const int64_t shift = relative.MinLon < 1 ? kMercatorWorldWidth : -static_cast<int64_t>(kMercatorWorldWidth);
        const MRect moved = RectOf(relative.MinLat, relative.MinLon + shift, relative.MaxLat, relative.MaxLon + shift);
        drawn = PaintCoverage(request, moved, layer_started) || drawn;
        // Each end paints every rectangle in the plane so far again.
        if (drawn) {
            request.graphics->EndPolygonLayer();
        }
        if (request.Aborted()) {
            return;
        }
    }
}

void DrawMapOutlineLayer(DBService& service, DrawRequest& request) {
    const MapWindowState& window = RequestWindow(service, request);
    if (!MapShown(window) || !OutlinesShown(window)) {
        return;
    }
    GraphicsHandle& graphics = *request.graphics;
    const size_t library_count =
        std::min(service.libraries.size(), static_cast<size_t>(std::max<int16_t>(service.library_count, 0)));
    for (size_t l = 0; l < library_count; ++l) {
        const MapLibraryFile* library = service.libraries[l].Get();
        if (library == nullptr || !MapViewRectOverlaps(request.view, library->Rect())) {
            continue;
        }
        // Each map record's outline once, however many entries of the map
        // table name it.
        for (const MapDescriptor& map : library->maps.Records()) {
            if (map.outline.empty()) {
                continue;
            }
            graphics.SetSchemeColor(kSlotPen, kMapOutlineScheme);
            // A repeated point lifts the pen: the segment after it is a jump.
            bool pen_up = false;
            for (size_t i = 0; i + 1 < map.outline.size(); ++i) {
                const MPosition& from = map.outline[i];
                const MPosition& to = map.outline[i + 1];
                if (from.MLat == to.MLat && from.MLon == to.MLon) {
                    pen_up = true;
                    continue;
                }
                if (pen_up) {
                    pen_up = false;
                    continue;
                }
                PixelSegment direct;
                PixelSegment shifted;
                MapViewSegmentToPixelsWrapped(request.view, from, to, direct, shifted);
                for (const PixelSegment& segment : {direct, shifted}) {
                    if (segment.visible) {
                        graphics.DrawLine(segment.from.x, segment.from.y, segment.to.x, segment.to.y, kLineStyleThin,
                                          true);
                    }
                }
            }
            if (request.Aborted()) {
                return;
            }
        }
    }
}

void CollectMarkedFeatures(DrawRequest& request, const MarkedFeatureList& list) {
    std::vector<ResourceHandle>& collected = request.marked_features.features;
    collected.clear();
    collected.reserve(list.features.size());
    const MRect& near = request.view.NearBounds;
    for (const ResourceHandle& handle : list.features) {
        const CountedPtr<FeatureResource> feature = FeatureOf(handle);
        // Lines and areas carry no position of their own.
        if (!feature || feature->type == kFeatureLine || feature->type == kFeatureArea ||
            feature->type == kFeatureEmpty) {
            continue;
        }
        MPosition relative = feature->point.position;
        MapViewToRelative(request.view, relative);
        if (relative.MLat >= near.MinLat && relative.MLat <= near.MaxLat && relative.MLon >= near.MinLon &&
            relative.MLon <= near.MaxLon) {
            collected.push_back(handle);
        }
    }
}

void DrawMessageLayer(DBService& service, DrawRequest& request) {
    const MapWindowState& window = RequestWindow(service, request);
    if (!MapShown(window)) {
        return;
    }
    if (window.over_zoomed != 0) {
        request.graphics->SetFont(kMessageFont);
        request.graphics->DrawText(kMessageX, kMessageY, kMessageTextStyle, 0,
                                   CellStringFromText(OverZoomMessage(request.language), -1));
    }
    for (const ResourceHandle& feature : request.marked_features.features) {
        DrawMarkedFeature(request, feature, {0, 0}, 0);
    }
}

void DrawMarkedFeature(DrawRequest& request, const ResourceHandle& handle, GRPoint offset, uint8_t highlight) {
    const CountedPtr<FeatureResource> feature = FeatureOf(handle);
    if (!feature || !request.graphics) {
        return;
    }
    GraphicsHandle& graphics = *request.graphics;
    switch (feature->type) {
        case kFeaturePoint:
        case kFeaturePointWithExit: {
            GRPoint pixel;
            if (!MapViewPositionToPixelIfNear(request.view, feature->point.position, pixel)) {
                return;
            }
            const int32_t x = pixel.x + offset.x;
            const int32_t y = pixel.y + offset.y;
            graphics.PushState();
            graphics.SetSymbolLibrary(feature->symbol_library);
            const auto symbol = static_cast<int32_t>(feature->point.symbol);
            const LabelStyle label = SelectLabelStyle(request, feature->point_style, symbol);
            graphics.SetSchemeColor(kSlotSymbolBorder, kMarkedFeatureScheme);
            graphics.DrawSymbol(x, y, symbol, true, highlight != 0);
            if (label.show_label && feature->type != kFeaturePointWithExit) {
                // Carriage returns break the label's lines.
                CellString text = CellStringCopy(feature->name);
                CellStringReplaceCell(text, {0, 13}, {0, 10});
                DrawPointLabel(request, feature->point_style, label, x, y, feature->label_angle != 0, feature->angle,
                               text);
            }
            graphics.PopState();
            return;
        }
        case kFeatureSymbolAtPixel:
        case kFeatureSecondSymbolAtPixel:
            graphics.PushState();
            graphics.SetSymbolLibrary(feature->symbol_library);
            graphics.SetSchemeColor(kSlotSymbolBorder, kMarkedFeatureScheme);
            graphics.DrawSymbol(feature->pixel_x + offset.x, feature->pixel_y + offset.y,
                                static_cast<int32_t>(feature->point.symbol), true, highlight != 0);
            graphics.PopState();
            return;
        case kFeatureArrowAtPixel:
            graphics.PushState();
            DrawNumericLabel(request, {feature->speed, feature->direction},
                             {static_cast<int16_t>(feature->pixel_x + offset.x),
                              static_cast<int16_t>(feature->pixel_y + offset.y)},
                             highlight != 0);
            graphics.PopState();
            return;
        default:
            return;
    }
}

}  // namespace qp
