// Map feature searches.
#include "control/mapdb/drawing/feature_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/drawing/line_area_features.h"
#include "control/mapdb/drawing/map_transform.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"

namespace qp {
namespace {

constexpr uint8_t kMapTypeDrawn = 1;
// An exit or mile marker carries its label in this field of the point.
constexpr uint16_t kPointExitLabel = 0x100;
constexpr uint16_t kPointLabelNumber = 0x020;
// A point's attribute texts: the four texts of its label record, the label's
// own text, then the major and minor names of its category.
constexpr int32_t kLabelRecordAttribute = 0;
constexpr int32_t kLabelTextAttribute = 4;
constexpr int32_t kMajorNameAttribute = 5;
constexpr int32_t kMinorNameAttribute = 6;

bool Overlaps(const MRect& a, const MRect& b) {
    return a.MinLat <= b.MaxLat && b.MinLat <= a.MaxLat && a.MinLon <= b.MaxLon && b.MinLon <= a.MaxLon;
}

bool Contains(const MRect& r, const MPosition& p) {
    return r.MinLat <= p.MLat && p.MLat <= r.MaxLat && r.MinLon <= p.MLon && p.MLon <= r.MaxLon;
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

MRect BoxAround(const MPosition& p, int32_t d) {
    return {Clamp32(int64_t{p.MLat} - d), Clamp32(int64_t{p.MLon} - d), Clamp32(int64_t{p.MLat} + d),
            Clamp32(int64_t{p.MLon} + d)};
}

void BeginSearch(DrawRequest& request) {
    request.search.search_mode = 1;
    request.search.found = 0;
    request.search.best = CountedNew<FeatureResource>();
    request.search.listed_blocks.clear();
    request.search.finished_lists.clear();
    request.search.step_cells.clear();
    request.search.step_cells_held = 0;
    request.search.ring_blocks.clear();
    request.search.read_budgets.clear();
    request.search.read_status = MapReadStatus::kComplete;
}

void NoteReadStatus(DrawRequest& request, const MapReadBudget& budget) {
    request.search.read_status = std::max(request.search.read_status, budget.Status());
}

// Registers the best feature when one was found; found stays 0 when the
// registry has no room for it.
void Answer(DrawRequest& request, uint8_t& found, ResourceHandle& handle, CellString* text) {
    found = 0;
    handle = ResourceHandle();
    if (text != nullptr) {
        *text = CellString();
    }
    if (request.search.found == 0 || !request.search.best) {
        return;
    }
    if (RMRegisterResource(CountedPtr<SharedResource>(request.search.best.Get()), handle) != 0) {
        handle = ResourceHandle();
        return;
    }
    found = 1;
    if (text != nullptr) {
        *text = request.search.best->name;
    }
}

// Grids nested deeper than this are not followed: a file whose grids hold
// themselves must not recurse without end.
constexpr int32_t kNestedGridDepth = 8;

// The cells of a grid that overlap the box, as cells of the walk; the grid
// nested in a cell (its first entry of class 4) is read into its sub-cells,
// and so on down to the depth given. A nested grid divides its cell: only its
// cells that reach that cell (`within`) are its. Counts and offsets come from
// the file: the stream refuses what lies beyond it. Every record, cell and
// list it reads is paid for from the search's budget of the library, and once
// that is spent it reads nothing more. `box_limited` is set when the box left
// out a cell of the grids that a larger box would take.
CountedPtr<MapCell> CellsInBox(MapLibraryFile& library, uint64_t position, const MRect& box, uint16_t& count,
                               int32_t depth, MapReadBudget& budget, bool& box_limited, const MRect* within = nullptr) {
    count = 0;
    const std::shared_ptr<const RegionGrid> grid = MapLibraryRegionGrid(library, position, budget);
    if (!grid) {
        return nullptr;
    }
    const RegionNode& node = grid->node;
    const int64_t lat_size = node.cell_size.MLat;
    const int64_t lon_size = node.cell_size.MLon;
    if (node.cell_count == 0 || node.columns == 0 || !node.cells || lat_size <= 0 || lon_size <= 0) {
        return nullptr;
    }
    const int64_t columns = node.columns;
    const int64_t row_count = (int64_t{node.cell_count} + columns - 1) / columns;
    GridStepRange rows = GridStepsReaching(node.origin.MLat, lat_size, row_count, box.MinLat, box.MaxLat);
    GridStepRange reaching = GridStepsReaching(node.origin.MLon, lon_size, columns, box.MinLon, box.MaxLon);
    // What the cell the grid divides (or no cell) lets the box reach.
    const MRect all = within != nullptr ? *within : MRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const GridStepRange in_rows = GridStepsReaching(node.origin.MLat, lat_size, row_count, all.MinLat, all.MaxLat);
    const GridStepRange in_columns = GridStepsReaching(node.origin.MLon, lon_size, columns, all.MinLon, all.MaxLon);
    box_limited |= rows.first > in_rows.first || rows.last < in_rows.last || reaching.first > in_columns.first ||
                   reaching.last < in_columns.last;
    rows = {std::max(rows.first, in_rows.first), std::min(rows.last, in_rows.last)};
    reaching = {std::max(reaching.first, in_columns.first), std::min(reaching.last, in_columns.last)};
    MapDataStream s = library.Read(budget);
    std::vector<MapCell> chosen;
    for (int64_t row = rows.first; row <= rows.last && !budget.Ended() && chosen.size() < UINT16_MAX; ++row) {
        for (int64_t column = reaching.first; column <= reaching.last && chosen.size() < UINT16_MAX; ++column) {
            const int64_t i = row * columns + column;
            // Every cell looked at counts, empty or not.
            if (i >= node.cell_count || !budget.Spend(1)) {
                break;
            }
            const RegionCell& from = node.cells[static_cast<int32_t>(i)];
            const MRect rect = GridCellRect(node, row, column);
            const uint64_t start = static_cast<uint64_t>(grid->table_end) + from.offset;
            const uint64_t end = start + from.size;
            if (from.size == 0 || end > library.Size() || (within != nullptr && !Overlaps(rect, *within))) {
                continue;
            }
            if (!Overlaps(rect, box)) {
                box_limited = true;
                continue;
            }
            if (!budget.Hold()) {
                break;
            }
            MapCell cell;
            cell.headers_start = static_cast<int32_t>(start);
            cell.headers_end = static_cast<int32_t>(end);
            cell.rect = rect;
            if (depth > 0 && budget.Spend(1)) {
                s.ClearFailed();
                s.Seek(start);
                uint32_t entries = 0;
                ReadCompactU32(s, entries);
                CategoryEntry first;
                ReadCategoryEntry(s, first);
                const CountedPtr<CategoryTemplate> category =
                    !s.Bad() && first.category < static_cast<uint32_t>(library.category_count)
                        ? MapLibraryGetCategoryTemplate(library, first.category)
                        : nullptr;
                if (category && category->klass == kCategoryRegion) {
                    cell.sub_cells = CellsInBox(library, end + first.data_offset, box, cell.sub_cell_count, depth - 1,
                                                budget, box_limited, &cell.rect);
                }
            }
            chosen.push_back(std::move(cell));
        }
    }
    if (chosen.empty()) {
        return nullptr;
    }
    CountedPtr<MapCell> cells = CountedArrayTryNew<MapCell>(static_cast<uint32_t>(chosen.size()));
    if (!cells) {
        budget.OutOfMemory();
        return nullptr;
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        cells[static_cast<int32_t>(i)] = std::move(chosen[i]);
        MapCellResetCursor(cells[static_cast<int32_t>(i)]);
    }
    count = static_cast<uint16_t>(chosen.size());
    return cells;
}

// The cells of the map's grid in the box for a step of a search. A list
// search's steps widen about one centre: once a step has taken every cell of
// the grids (its box left none out), the later steps, whose boxes hold its
// box, take those cells again, as many as a search may hold at most, without
// looking at the grids again; and of them only those whose lists still hold
// something to hand over (or that have grids nested in them).
CountedPtr<MapCell> StepCells(DrawRequest& request, MapLibraryFile& library, uint64_t root, const MRect& box,
                              uint16_t& count, MapReadBudget& budget) {
    FeatureSearchState& search = request.search;
    const bool widening = search.list_mode != 0 && search.ring != 0;
    const std::pair<const void*, uint64_t> key{&library, root};
    if (widening) {
        if (const auto found = search.step_cells.find(key); found != search.step_cells.end()) {
            FeatureSearchState::StepCells& kept = found->second;
            // Every cell kept is looked at again.
            if (!budget.Spend(kept.count)) {
                count = 0;
                return nullptr;
            }
            uint16_t left = 0;
            for (int32_t c = 0; c < kept.count; ++c) {
                MapCell& cell = kept.cells[c];
                if (cell.sub_cell_count == 0 &&
                    search.finished_lists.contains({&library, static_cast<uint64_t>(cell.headers_start)})) {
                    continue;
                }
                MapCellResetCursor(cell);
                if (left != c) {
                    kept.cells[left] = std::move(cell);
                }
                ++left;
            }
            kept.count = left;
            count = left;
            return kept.cells;
        }
    }
    bool box_limited = false;
    CountedPtr<MapCell> cells = CellsInBox(library, root, box, count, kNestedGridDepth, budget, box_limited);
    if (widening && !box_limited && !budget.Ended() &&
        search.step_cells_held + count <= MapSearchHeldCellLimit(library.Size())) {
        search.step_cells_held += count;
        search.step_cells.emplace(key, FeatureSearchState::StepCells{cells, count});
    }
    return cells;
}

// The view of position and text searches: the box on a canvas of 641 x 481
// pixels centred on the position, unrotated.
void UseSearchView(DrawRequest& request, const MPosition& centre) {
    MapViewSetup(request.view, request.search.box, {kSearchViewWidth, kSearchViewHeight}, 0, centre, 1.0f);
    request.view_scale = request.view.LayeringScale;
}

// Reads every map of type 1 that contains the position (by_position) or
// overlaps the box, cell by cell over the cells in the box. A position search
// ends at the first map that found something.
void SearchMaps(DBService& service, DrawRequest& request, bool by_position) {
    const MRect& box = request.search.box;
    for (size_t l = 0; l < service.libraries.size() && !SearchAborted(request); ++l) {
        const CountedPtr<MapLibraryFile> library = service.libraries[l];
        if (!library || !Overlaps(library->Rect(), box)) {
            continue;
        }
        MapReadBudget& budget = SearchReading(request, *library);
        // A map record that several entries name is read once.
        std::unordered_set<uint64_t> maps_read;
        for (const MapDescriptor& map : library->maps) {
            if (SearchAborted(request)) {
                return;
            }
            if (!budget.Spend(1)) {
                break;
            }
            if (map.MapType != kMapTypeDrawn ||
                (by_position ? !Contains(MapRect(map), request.search.position) : !Overlaps(MapRect(map), box)) ||
                !maps_read.insert(map.root_position).second) {
                continue;
            }
            uint16_t count = 0;
            const CountedPtr<MapCell> cells = StepCells(request, *library, map.root_position, box, count, budget);
            MapDataStream s = library->Read(budget);
            ResetMapTransform(request);
            SetMapTransform(request, map);
            for (int32_t c = 0; c < count && cells && !SearchAborted(request) && !budget.Ended(); ++c) {
                DrawCellFeatures(service, request, cells[c], s, *library);
            }
            NoteReadStatus(request, budget);
            service.NoteMapReading(*library, DBService::MapNotice::kSearchInPart, budget.Status());
            // The map's cells go with this step.
            budget.ReleaseHeld();
            if (by_position && request.search.found != 0) {
                return;
            }
        }
    }
}

// The part of a step's distance within which the collector's distances are
// taken as surely within the step.
constexpr double kStepRoom = 0.9999;
// Steps double up to this many nautical miles, then grow by the factor.
constexpr double kDoublingSteps = 150.0;
constexpr double kWideStepGrowth = 1.25;

// The Mercator boxes that hold every position within `distance` nautical
// miles of the centre on the sphere: the latitudes that far either side, the
// longitudes as far as that circle reaches, or all of them once it holds a
// pole. A box across the date line is given as its two halves.
struct StepBoxes {
    MRect boxes[2];
    int32_t count = 0;
    bool whole_world = false;
};

StepBoxes StepBoxesAround(const RPosition& centre, double distance) {
    // A little more than the distance takes up the rounding of the
    // conversions and of the distances measured.
    const double r = distance * kRadiansPerNauticalMile * 1.0001 + 1e-7;
    const double south = centre.RLat - r;
    const double north = centre.RLat + r;
    const int32_t min_lat = south <= -kHalfPi ? -kMercatorPoleLat : MPositionFromRPosition({south, 0.0}).MLat - 2;
    const int32_t max_lat = north >= kHalfPi ? kMercatorPoleLat : MPositionFromRPosition({north, 0.0}).MLat + 2;
    StepBoxes out;
    double reach = kPi;
    if (south > -kHalfPi && north < kHalfPi) {
        const double ratio = std::sin(r) / std::cos(centre.RLat);
        if (ratio < 1.0) {
            reach = std::asin(ratio);
        }
    }
    if (reach >= kPi) {
        out.boxes[0] = {min_lat, -kMercatorLonLimit, max_lat, kMercatorLonLimit};
        out.count = 1;
        out.whole_world = min_lat == -kMercatorPoleLat && max_lat == kMercatorPoleLat;
        return out;
    }
    MPosition west = MPositionFromRPosition({0.0, centre.RLon - reach});
    MPosition east = MPositionFromRPosition({0.0, centre.RLon + reach});
    west.MLon = Clamp32(int64_t{west.MLon} - 2);
    east.MLon = Clamp32(int64_t{east.MLon} + 2);
    MPositionWrapLon(west);
    MPositionWrapLon(east);
    if (west.MLon <= east.MLon) {
        out.boxes[0] = {min_lat, west.MLon, max_lat, east.MLon};
        out.count = 1;
    } else {
        out.boxes[0] = {min_lat, west.MLon, max_lat, kMercatorLonLimit};
        out.boxes[1] = {min_lat, -kMercatorLonLimit, max_lat, east.MLon};
        out.count = 2;
    }
    return out;
}

}  // namespace

MapReadBudget& SearchReading(DrawRequest& request, const MapLibraryFile& library) {
    return request.search.read_budgets.try_emplace(&library, library.SearchBudget()).first->second;
}

bool SearchAborted(const DrawRequest& request) {
    return request.aborted.load() != 0 || (request.search.abort != nullptr && request.search.abort->load() != 0);
}

CellString SearchName(const CellString& name) {
    return SearchName(CellStringCopy(name));
}

CellString SearchName(CellString&& name) {
    CellString s = std::move(name);
    CellStringReplaceCell(s, {0, 13}, {0, ' '});
    CellStringReplaceCell(s, {0, 10}, {0, ' '});
    return s;
}

int64_t SegmentHitDistance(PixelPoint pixel, PixelPoint from, PixelPoint to, int32_t width) {
    const int64_t half = std::max(width, 0) / 2;
    const int64_t dx = int64_t{to.x} - from.x;
    const int64_t dy = int64_t{to.y} - from.y;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const int64_t p_major = x_major ? pixel.x : pixel.y;
    const int64_t p_minor = x_major ? pixel.y : pixel.x;
    const int64_t a_major = x_major ? from.x : from.y;
    const int64_t a_minor = x_major ? from.y : from.x;
    const int64_t b_major = x_major ? to.x : to.y;
    const int64_t b_minor = x_major ? to.y : to.x;
    const int64_t d_major = b_major - a_major;
    if (p_major >= std::min(a_major, b_major) && p_major <= std::max(a_major, b_major)) {
        // The segment's minor coordinate where the pixel's major one is.
        const double t = d_major == 0 ? 0.0 : static_cast<double>(p_major - a_major) / static_cast<double>(d_major);
        const auto on_line = static_cast<int64_t>(std::lround(a_minor + t * static_cast<double>(b_minor - a_minor)));
        const int64_t d = std::max<int64_t>(std::abs(p_minor - on_line) - half, 0);
        return d * d;
    }
    const bool nearer_a = std::abs(p_major - a_major) <= std::abs(p_major - b_major);
    const int64_t ex = std::max<int64_t>(std::abs(int64_t{pixel.x} - (nearer_a ? from.x : to.x)) - half, 0);
    const int64_t ey = std::max<int64_t>(std::abs(int64_t{pixel.y} - (nearer_a ? from.y : to.y)) - half, 0);
    return ex * ex + ey * ey;
}

bool IsMarkedFeature(const DrawRequest& request, const MPosition& position, const CellString& name) {
    for (const ResourceHandle& handle : request.marked_features.features) {
        CountedPtr<SharedResource> resource;
        if (RMLookupResource(handle, resource) != 0) {
            continue;
        }
        const auto* feature = dynamic_cast<const FeatureResource*>(resource.Get());
        if (feature == nullptr || (feature->type != kFeaturePoint && feature->type != kFeaturePointWithExit)) {
            continue;
        }
        if (MPositionEquals(feature->point.position, position) && CellStringEqual(feature->name, name)) {
            return true;
        }
    }
    return false;
}

bool ReadFeatureLabelRecord(const MapLibraryFile& library, uint32_t label, CellString& text, FourTextRecord& record,
                            MapReadBudget& meter) {
    uint32_t text_number = 0;
    uint32_t record_number = 0;
    text = CellString();
    record = FourTextRecord();
    return MapLibraryReadLabelIndex(library, label, text_number, record_number, meter) &&
           MapLibraryReadLabelText(library, text_number, text, meter) &&
           MapLibraryReadFourTextRecord(library, record_number, record, meter);
}

CountedPtr<FeatureResource> NewPointResource(const DrawRequest& request, MapLibraryFile& library,
                                             const CategoryTemplate& category, PointFeature& point,
                                             const PointDrawRule& rule, const MPosition& position, uint32_t index,
                                             MapReadBudget& meter) {
    (void)request;
    CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
    const bool exit = (point.field_mask & kPointExitLabel) != 0;
    feature->type = exit ? kFeaturePointWithExit : kFeaturePoint;
    feature->name = exit ? ComposeExitLabel(point) : PointFeatureNameText(point, meter);
    feature->symbol_library = kMapPatternLibrary;
    feature->point_style = rule.part;
    const uint32_t symbol = point.symbol != kNoSymbol ? point.symbol : rule.part.symbol;
    feature->point.symbol = symbol == kNoSymbol
                                ? kNoSymbol
                                : static_cast<uint32_t>(
                                      MapLibrarySymbolIdOfCategory(library, category.index, static_cast<int32_t>(symbol)));
    feature->point.position = position;
    feature->point.value = point.value;
    const FeatureParts& parts = point.parts;
    const auto i = static_cast<int32_t>(index);
    if (index < parts.vertex_count) {
        feature->angle = parts.bytes_a ? parts.bytes_a[i] : 0;
        feature->level_value = parts.bytes_b ? parts.bytes_b[i] : 0;
    }
    feature->label_angle = (parts.mask & kPerPositionAngles) != 0 ? 1 : 0;
    feature->point.attributes[kMajorNameAttribute] = category.major_name;
    feature->point.attributes[kMinorNameAttribute] = category.minor_name;
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    if ((prototype.field_mask & kPointLabelNumber) != 0) {
        FourTextRecord record;
        (void)ReadFeatureLabelRecord(library, point.label_number, feature->point.attributes[kLabelTextAttribute],
                                     record, meter);
        for (int32_t k = 0; k < 4; ++k) {
            feature->point.attributes[kLabelRecordAttribute + k] = std::move(record.texts[k]);
        }
    }
    if (exit) {
        feature->library_index = library.library_index;
        feature->exit_label = point.label;
    }
    return feature;
}

void HitMarkedFeature(DrawRequest& request, uint8_t& found, ResourceHandle& handle, CellString& text) {
    found = 0;
    for (const ResourceHandle& marked : request.marked_features.features) {
        CountedPtr<SharedResource> resource;
        if (RMLookupResource(marked, resource) != 0) {
            continue;
        }
        const auto* feature = dynamic_cast<const FeatureResource*>(resource.Get());
        if (feature == nullptr) {
            continue;
        }
        GRPoint pixel;
        MapViewPositionToPixel(request.view, feature->point.position, pixel);
        const int64_t dx = int64_t{pixel.x} - request.search.pixel_x;
        const int64_t dy = int64_t{pixel.y} - request.search.pixel_y;
        const int64_t d = dx * dx + dy * dy;
        if (d <= request.search.point_distance) {
            request.search.point_distance = static_cast<int32_t>(d);
            found = 1;
            handle = marked;
            text = feature->name;
        }
    }
}

void FindFeatureAtPixel(DBService& service, DrawRequest& request, const MPosition& position, int16_t point_limit,
                        int16_t line_limit, uint8_t& found, ResourceHandle& handle, CellString& text) {
    found = 0;
    handle = ResourceHandle();
    text = CellString();
    if (request.map_instance < 0 || request.map_instance >= kMapWindowCount) {
        return;
    }
    MapWindowState& window = service.windows[request.map_instance];
    if (window.window_map_options[kMapShownOption] == 0) {
        return;
    }
    request.graphics = CountedNew<GraphicsHandle>(MessageAddress{request.requester.host, {}});
    FeatureSearchState& search = request.search;
    BeginSearch(request);
    search.list_mode = 0;
    search.match_flag = 0;
    search.point_distance = int32_t{point_limit} * point_limit;
    search.line_distance = int32_t{line_limit} * line_limit;
    GRPoint pixel;
    MapViewPositionToPixel(request.view, position, pixel);
    search.pixel_x = pixel.x;
    search.pixel_y = pixel.y;

    HitMarkedFeature(request, found, handle, text);
    if (found != 0) {
        return;
    }
    if (window.visible_map_count > 0 && window.visible_maps) {
        for (int32_t k = 0; k < window.visible_map_count; ++k) {
            VisibleMapResetCursors(window.visible_maps[k]);
        }
    }
    request.level = 255;
    request.outline_stage = 0;
    DrawMapFeatures(service, request);
    Answer(request, found, handle, &text);
}

void FindFeatureAtPosition(DBService& service, DrawRequest& request, const MPosition& position, const CellString& text,
                           uint8_t& found, ResourceHandle& handle) {
    FeatureSearchState& search = request.search;
    BeginSearch(request);
    search.text_mode = 1;
    search.list_mode = 0;
    search.position = position;
    search.text = SearchName(text);
    search.box = BoxAround(position, kPositionSearchMargin);
    UseSearchView(request, position);
    // Lines and areas are measured at the position's own pixel, as a hit test
    // there would measure them.
    GRPoint pixel;
    MapViewPositionToPixel(request.view, position, pixel);
    search.pixel_x = pixel.x;
    search.pixel_y = pixel.y;
    search.line_distance = int32_t{kPositionSearchLineLimit} * kPositionSearchLineLimit;
    request.level = 255;
    request.outline_stage = 0;
    SearchMaps(service, request, true);
    Answer(request, found, handle, nullptr);
}

void SearchFeaturesByText(DBService& service, DrawRequest& request, const RPosition& centre_r,
                          const MPosition& centre_m, const CellString& text, const CellString& second,
                          const CellString& third, uint8_t match, FeatureCollector collector, void* context) {
    FeatureSearchState& search = request.search;
    BeginSearch(request);
    search.list_mode = 1;
    search.text_mode = 0;
    search.text = SearchName(text);
    search.second_text = second;
    search.third_text = third;
    search.match_flag = match;
    search.collector = collector;
    search.collector_context = context;
    search.collector_result = kTextSearchFarthest;
    search.covered_box = {kMercatorPoleLat, kMercatorLonLimit, kMercatorPoleLat, kMercatorLonLimit};
    search.position = centre_m;
    request.level = 255;
    request.outline_stage = 0;
    search.ring = 1;
    search.ring_centre = centre_r;
    search.ring_inner_cos = 2.0;
    double d = 0.15;
    for (;;) {
        // Far from the centre the rings grow more slowly, so that the
        // collector fills up with the nearest places before the farther
        // ones are made into features.
        d *= d < kDoublingSteps ? 2.0 : kWideStepGrowth;
        const double step = std::min(d, kTextSearchFarthest);
        const StepBoxes boxes = StepBoxesAround(centre_r, step);
        search.ring_outer_cos = std::cos(std::min(step * kRadiansPerNauticalMile, kPi));
        for (int32_t b = 0; b < boxes.count && !SearchAborted(request); ++b) {
            search.box = boxes.boxes[b];
            UseSearchView(request, centre_m);
            SearchMaps(service, request, false);
        }
        search.covered_box = boxes.boxes[0];
        RecursiveLockLeave(service.library_lock);
        const bool stop = SearchAborted(request);
        RecursiveLockEnter(service.library_lock);
        // Every place within the step has been offered: once the collector's
        // farthest wanted distance lies within it (with room for the rounding
        // of the distances measured), nothing nearer is left.
        if (stop || !(step * kStepRoom < search.collector_result) || boxes.whole_world) {
            search.ring = 0;
            return;
        }
        search.ring_inner_cos = search.ring_outer_cos;
    }
}

void BeginFeatureSearch(DBService& service, DrawRequest& request, const MPosition& position, int32_t distance,
                        uint8_t& found, uint16_t& value, U32List& texts) {
    FeatureSearchState& search = request.search;
    BeginSearch(request);
    search.position = position;
    search.line_box = BoxAround(position, std::max(distance, 0));
    search.line_distance_limit = std::max(distance, 0);
    search.line_value = 0;
    search.line_texts = U32List();
    found = 0;
    value = 0;
    texts = U32List();
    int64_t best = std::numeric_limits<int64_t>::max();
    for (size_t l = 0; l < service.libraries.size() && !SearchAborted(request); ++l) {
        const CountedPtr<MapLibraryFile> library = service.libraries[l];
        if (!library || library->header.version < 3 || !Overlaps(library->Rect(), search.line_box) ||
            (library->base_map != 0 && service.sorted_index != 0)) {
            continue;
        }
        MapReadBudget& budget = SearchReading(request, *library);
        // A map record that several entries name is read once.
        std::unordered_set<uint64_t> maps_read;
        for (const MapDescriptor& map : library->maps) {
            if (!budget.Spend(1)) {
                break;
            }
            if (map.MapType != kMapTypeDrawn || map.MapSource != 2 || !Overlaps(MapRect(map), search.line_box) ||
                !maps_read.insert(map.root_position).second) {
                continue;
            }
            uint16_t count = 0;
            bool box_limited = false;
            const CountedPtr<MapCell> cells =
                CellsInBox(*library, map.root_position, search.line_box, count, kNestedGridDepth, budget, box_limited);
            for (int32_t c = 0; c < count && cells && !SearchAborted(request) && !budget.Ended(); ++c) {
                NearestLineInCell(request, *library, cells[c], best, budget);
            }
            NoteReadStatus(request, budget);
            service.NoteMapReading(*library, DBService::MapNotice::kSearchInPart, budget.Status());
            budget.ReleaseHeld();
        }
    }
    if (search.found != 0) {
        found = 1;
        value = search.line_value;
        texts = search.line_texts;
    }
}

}  // namespace qp
