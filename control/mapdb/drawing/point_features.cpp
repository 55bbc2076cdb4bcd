// Point features, labels and the direction arrow.
#include "control/mapdb/drawing/point_features.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/line_area_features.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/positions/int32_arithmetic.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/streams/numeric.h"
#include "control/runtime/time/time_settings.h"

namespace qp {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr uint16_t kLabelBaseStyle = 0x408;
constexpr uint16_t kSymbolOffsetPixels = 0x40;
constexpr uint16_t kLabelOffsetPixels = 0x80;
constexpr uint16_t kSymbolOffsetMap = 0x400;
constexpr uint16_t kLabelOffsetMap = 0x800;

// A map-unit offset at the view scale; 0 for a scale that has none.
double PerScale(int32_t units, float scale) {
    const double v = static_cast<double>(units) / scale;
    return std::isfinite(v) ? std::clamp(v, -30000.0, 30000.0) : 0.0;
}

int32_t Clamp16(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The point's pixel moved by the style's symbol offset (in pixels, or in
// map units at the view scale), turned with the view.
void OffsetSymbolPixel(const PointSymbolPart& part, float scale, const MapView& view, int64_t& x, int64_t& y) {
    double ox = 0.0;
    double oy = 0.0;
    if (part.read_mask & kSymbolOffsetPixels) {
        ox = part.symbol_offset_x;
        oy = part.symbol_offset_y;
    }
    if (part.read_mask & kSymbolOffsetMap) {
        ox = std::trunc(PerScale(part.symbol_offset_map.MLon, scale));
        oy = std::trunc(PerScale(part.symbol_offset_map.MLat, scale));
    }
    x += static_cast<int64_t>(std::trunc(ox * view.CosRotate)) - static_cast<int64_t>(std::trunc(oy * view.SinRotate));
    y -= static_cast<int64_t>(std::trunc(ox * view.SinRotate)) + static_cast<int64_t>(std::trunc(oy * view.CosRotate));
}

// Position i of a point record: the first is its stored delta times the
// multiplier, each later one the previous plus its delta, longitude wrapped.
MPosition NextPointPosition(const MPosition& stored, uint16_t scale, uint32_t i, const MPosition& previous) {
    const int64_t lat = int64_t{stored.MLat} * scale;
    const int64_t lon = int64_t{stored.MLon} * scale;
    MPosition position = previous;
    if (i == 0) {
        position = {static_cast<int32_t>(static_cast<uint32_t>(lat)), static_cast<int32_t>(static_cast<uint32_t>(lon))};
    } else {
        position.MLat = AddInt32(position.MLat, static_cast<int32_t>(static_cast<uint32_t>(lat)));
        position.MLon = AddInt32(position.MLon, static_cast<int32_t>(static_cast<uint32_t>(lon)));
    }
    MPositionWrapLon(position);
    return position;
}

MPosition NextPointPosition(const FeatureParts& parts, uint32_t i, const MPosition& previous) {
    return NextPointPosition(parts.positions[static_cast<int32_t>(i)], parts.scale, i, previous);
}

// Skims the point record at the stream (see SkimPointRecord), within the
// block; true when the skim holds it and the stream is past it. Otherwise
// (the record must be read whole to know) the stream is back at the record's
// start. With `entry`, what was learnt of the record for its block's index.
bool SkimPointAt(MapDataStream& s, const CategoryTemplate& category, uint32_t data_end, PointPositions& skim,
                 PointRecordEntry* entry = nullptr, PointRecordTexts* texts = nullptr) {
    const uint32_t start = s.Position();
    if (entry != nullptr) {
        *entry = PointRecordEntry();
        entry->start = start;
    }
    if (SkimPointRecord(s, category, skim, texts) && !MapStreamBad(s) && s.Position() > start &&
        s.Position() <= data_end) {
        if (entry != nullptr) {
            if ((skim.mask & kGeometryPosition) == 0 || skim.vertex_count == 0) {
                entry->kind = PointRecordEntry::kNoPosition;
            } else if (skim.vertex_count == 1) {
                entry->kind = PointRecordEntry::kOnePosition;
                entry->position = NextPointPosition(skim.positions[0], skim.scale, 0, {});
                entry->level = (skim.mask & kGeometryByteB) ? skim.bytes_b[0] : int16_t{-1};
            }
        }
        return true;
    }
    s.ClearFailed();
    s.Seek(start);
    return false;
}

// Reads past the point record at the stream when none of its positions
// passes `wanted`, learnt from its positions alone; true then. Otherwise (a
// position is wanted, or the record must be read whole to know) the stream is
// back at the record's start and the record is to be read whole.
template <typename Wanted>
bool SkipUnwantedPoint(MapDataStream& s, const CategoryTemplate& category, uint32_t data_end, Wanted&& wanted) {
    const uint32_t start = s.Position();
    PointPositions skim;
    if (!SkimPointAt(s, category, data_end, skim)) {
        return false;
    }
    if (skim.mask & kGeometryPosition) {
        MPosition position;
        for (uint32_t i = 0; i < skim.vertex_count; ++i) {
            position = NextPointPosition(skim.positions[i], skim.scale, i, position);
            const int32_t level = (skim.mask & kGeometryByteB) ? skim.bytes_b[i] : -1;
            if (wanted(position, level)) {
                s.Seek(start);
                return false;
            }
        }
    }
    return true;
}

// Where a position lies against the ring of a widening search's step: within
// the circle of the step before (offered then), in the ring, or beyond it
// (offered by a later step). Positions outside the step's box lie beyond.
enum class RingPlace { kInside, kInRing, kBeyond };

// A position's latitude, as its sine and cosine, and its longitude (radians).
PointBlockPlace PlaceOf(const MPosition& position, uint32_t start) {
    const double lat = 2.0 * std::atan(std::exp(position.MLat * kMercatorInverseRadius)) - kHalfPi;
    return {std::sin(lat), std::cos(lat), position.MLon * kMercatorInverseRadius, start};
}

// The cosine of the angle on the sphere between the ring's centre and a
// place: the nearer, the larger.
class RingCentre {
public:
    explicit RingCentre(const FeatureSearchState& search)
        : sin_lat_(std::sin(search.ring_centre.RLat)),
          cos_lat_(std::cos(search.ring_centre.RLat)),
          lon_(search.ring_centre.RLon) {}
    [[nodiscard]] double Cos(const PointBlockPlace& p) const {
        return sin_lat_ * p.sin_lat + cos_lat_ * p.cos_lat * std::cos(p.lon - lon_);
    }

private:
    double sin_lat_;
    double cos_lat_;
    double lon_;
};

double RingCos(const FeatureSearchState& search, const MPosition& position) {
    return RingCentre(search).Cos(PlaceOf(position, 0));
}

RingPlace PlaceInRing(const FeatureSearchState& search, const MPosition& position) {
    const MRect& box = search.box;
    if (position.MLat < box.MinLat || position.MLat > box.MaxLat || position.MLon < box.MinLon ||
        position.MLon > box.MaxLon) {
        return RingPlace::kBeyond;
    }
    const double cos_distance = RingCos(search, position);
    if (cos_distance < search.ring_outer_cos) {
        return RingPlace::kBeyond;
    }
    return cos_distance < search.ring_inner_cos ? RingPlace::kInRing : RingPlace::kInside;
}

// Orders the index's records for the drawing by their levels.
void OrderByLevel(PointBlockIndex& index) {
    const auto key = [](const PointRecordEntry& entry) -> int16_t {
        switch (entry.kind) {
            case PointRecordEntry::kNoPosition:
                return std::numeric_limits<int16_t>::min();
            case PointRecordEntry::kOnePosition:
                return entry.level >= 0 ? entry.level : std::numeric_limits<int16_t>::max();
            default:
                return std::numeric_limits<int16_t>::max();
        }
    };
    index.by_level.resize(index.records.size());
    std::iota(index.by_level.begin(), index.by_level.end(), 0u);
    std::stable_sort(index.by_level.begin(), index.by_level.end(), [&](uint32_t a, uint32_t b) {
        return key(index.records[a]) > key(index.records[b]);
    });
    index.level_keys.clear();
    for (const uint32_t i : index.by_level) {
        index.level_keys.push_back(key(index.records[i]));
    }
}

// Learns where the records of a point block lie, reading the block once from
// its start at the stream: each one-position record's position, and what the
// drawing takes of it. `whole` is set when the block read to its end; a block
// that breaks gives the records before the break.
std::shared_ptr<PointBlockIndex> IndexPointBlock(MapDataStream& s, const CategoryTemplate& category,
                                                 uint32_t data_end, uint16_t library_index, bool& whole) {
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    auto index = std::make_shared<PointBlockIndex>();
    index->end = data_end;
    index->field_mask = prototype.field_mask;
    index->parts_mask = prototype.parts.mask;
    index->parts_scale = prototype.parts.scale;
    whole = false;
    PointPositions skim;
    PointRecordTexts texts;
    while (s.Position() < data_end && !MapStreamBad(s)) {
        PointRecordEntry& entry = index->records.emplace_back();
        if (SkimPointAt(s, category, data_end, skim, &entry, &texts)) {
            if (entry.kind == PointRecordEntry::kOnePosition) {
                entry.stored = skim.positions[0];
                entry.angle = skim.bytes_a[0];
                entry.symbol = texts.symbol;
                entry.name_at = static_cast<uint32_t>(index->names.size());
                entry.name_length = texts.name_length;
                index->names.insert(index->names.end(), texts.name, texts.name + texts.name_length);
                entry.indexes_at = static_cast<uint32_t>(index->text_indexes.size());
                entry.index_count = texts.index_count;
                index->text_indexes.insert(index->text_indexes.end(), texts.indexes,
                                           texts.indexes + texts.index_count);
            }
            continue;
        }
        // A record the skim cannot follow is read whole to find its end.
        const uint32_t start = s.Position();
        const CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, category, library_index);
        if (!feature || MapStreamBad(s) || s.Position() > data_end || s.Position() <= start) {
            index->records.pop_back();
            OrderByLevel(*index);
            return index;
        }
    }
    whole = !MapStreamBad(s);
    OrderByLevel(*index);
    return index;
}

// The block's index as kept by the library, or made now (and kept when the
// block reads whole). The stream is anywhere afterwards.
std::shared_ptr<const PointBlockIndex> PointIndexOf(MapLibraryFile& library, const CategoryTemplate& category,
                                                    MapDataStream& s, uint32_t data_end) {
    const uint64_t block = s.Position();
    if (std::shared_ptr<const PointBlockIndex> kept = library.point_indexes.Find(block, data_end)) {
        return kept;
    }
    bool whole = false;
    std::shared_ptr<PointBlockIndex> made = IndexPointBlock(s, category, data_end, library.library_index, whole);
    // Kept when the block read whole, while the library has room for what
    // it keeps.
    if (whole &&
        library.TakeKeptRoom(sizeof(PointBlockIndex) + made->records.size() * sizeof(PointRecordEntry) +
                             made->level_keys.size() * sizeof(int16_t) + made->by_level.size() * sizeof(uint32_t) +
                             made->names.size() + made->text_indexes.size() * sizeof(uint32_t))) {
        library.point_indexes.Keep(block, made);
    }
    return made;
}

// The block's places as kept by the library, or learnt now from its index
// (and kept when the index was). The stream is anywhere afterwards.
std::shared_ptr<const PointBlockPlaces> PointPlacesOf(MapLibraryFile& library, const CategoryTemplate& category,
                                                      MapDataStream& s, uint32_t data_end) {
    const uint64_t block = s.Position();
    if (std::shared_ptr<const PointBlockPlaces> kept = library.point_places.Find(block, data_end)) {
        return kept;
    }
    const std::shared_ptr<const PointBlockIndex> index = PointIndexOf(library, category, s, data_end);
    auto made = std::make_shared<PointBlockPlaces>();
    made->end = data_end;
    for (const PointRecordEntry& entry : index->records) {
        if (entry.kind == PointRecordEntry::kOnePosition) {
            made->places.push_back(PlaceOf(entry.position, entry.start));
        } else if (entry.kind == PointRecordEntry::kReadWhole) {
            made->read_whole.push_back(entry.start);
        }
    }
    if (library.point_indexes.Find(block, data_end) == index &&
        library.TakeKeptRoom(sizeof(PointBlockPlaces) + made->places.size() * sizeof(PointBlockPlace) +
                             made->read_whole.size() * sizeof(uint32_t))) {
        library.point_places.Keep(block, made);
    }
    return made;
}

// Offers a block's points to a widening list search, step by step. The first
// step that reads the block measures its places against the ring's centre
// and keeps those beyond the circles before in a heap, the nearest on top (of
// two as near, the one stored first); each step then takes off the ones
// within its circle, nearest first, so a crowded block is read once per
// search, not once per step, and only the places that the search reaches are
// put in order. Records of several positions are read again by every step
// that still has some beyond.
template <typename Wanted, typename SearchRecord>
void ListRingBlock(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                   MapDataStream& s, uint32_t data_end, Wanted&& wanted, SearchRecord&& search_record) {
    FeatureSearchState& search = request.search;
    const uint64_t block = s.Position();
    const auto [at, fresh] = search.ring_blocks.try_emplace({&library, block});
    RingBlock& ring = at->second;
    // The heap's order: the point on top is taken first.
    const auto later = [](const RingPoint& a, const RingPoint& b) {
        return a.cos_distance < b.cos_distance || (a.cos_distance == b.cos_distance && a.start > b.start);
    };
    if (fresh) {
        const std::shared_ptr<const PointBlockPlaces> places = PointPlacesOf(library, category, s, data_end);
        const RingCentre centre(search);
        ring.points.reserve(places->places.size());
        for (const PointBlockPlace& p : places->places) {
            const double cos_distance = centre.Cos(p);
            if (cos_distance < search.ring_inner_cos) {
                ring.points.push_back({cos_distance, p.start});
            }
        }
        std::make_heap(ring.points.begin(), ring.points.end(), later);
        ring.read_whole = places->read_whole;
    }
    while (!ring.points.empty() && ring.points.front().cos_distance >= search.ring_outer_cos) {
        std::pop_heap(ring.points.begin(), ring.points.end(), later);
        const uint32_t start = ring.points.back().start;
        ring.points.pop_back();
        s.ClearFailed();
        s.Seek(start);
        if (!search_record(true) || SearchAborted(request)) {
            return;
        }
    }
    if (!ring.points.empty()) {
        search.block_deferred = 1;
    }
    for (const uint32_t start : ring.read_whole) {
        s.ClearFailed();
        s.Seek(start);
        if (SkipUnwantedPoint(s, category, data_end, wanted)) {
            continue;
        }
        if (!search_record(false) || SearchAborted(request)) {
            return;
        }
    }
}

// The style a found point keeps: in a hit test the one chosen for the view;
// in text and list searches the one whose upper scale is smallest.
int32_t SearchPointRule(const DrawRequest& request, const PointFeature& prototype) {
    const uint32_t count = prototype.rule_count > 0 ? static_cast<uint32_t>(prototype.rule_count) : 0;
    if (count == 0 || !prototype.rules) {
        return -1;
    }
    if (request.search.text_mode == 0 && request.search.list_mode == 0) {
        return ChooseDrawRule(prototype.rules.Get(), count, request.view_scale, request.level);
    }
    int32_t smallest = 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (prototype.rules[static_cast<int32_t>(i)].upper_scale < prototype.rules[smallest].upper_scale) {
            smallest = static_cast<int32_t>(i);
        }
    }
    return smallest;
}

// The points of one entry in search mode: hit test (the nearest within the
// point distance), text mode (exactly at the position with the text as name)
// or list mode (every one, or every one so named, to the collector).
void SearchPointFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                         MapDataStream& s, uint32_t data_end) {
    FeatureSearchState& search = request.search;
    MapReadBudget* const search_meter = s.Meter();
    if ((category.flags & kCategoryHitTest) == 0 || search_meter == nullptr) {
        return;
    }
    // The search's meter pays for the names it composes and the labels its
    // features carry, as for what it reads of the block.
    MapReadBudget& meter = *search_meter;
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    const int32_t chosen = SearchPointRule(request, prototype);
    if (chosen < 0) {
        return;
    }
    const PointDrawRule& rule = prototype.rules[chosen];
    const PointSymbolPart& part = rule.part;
    const MapView& view = request.view;
    // A list search reads past the records whose every position lies outside
    // its step's ring or its collector would refuse.
    const bool list_filter = search.list_mode != 0 && (search.wanted != nullptr || search.ring != 0);
    const auto wanted = [&](const MPosition& position, int32_t /*level*/) {
        if (search.ring != 0) {
            const RingPlace place = PlaceInRing(search, position);
            if (place == RingPlace::kBeyond) {
                search.block_deferred = 1;
            }
            if (place != RingPlace::kInRing) {
                return false;
            }
        }
        return search.wanted == nullptr || search.wanted(search.collector_context, position);
    };
    // Reads the record at the stream whole and measures or offers its
    // positions; false when it breaks the block. `ring_known`: the record's
    // one position lies in the step's ring, learnt from the block's index.
    const auto search_record = [&](bool ring_known) -> bool {
        const uint32_t start = s.Position();
        if (!meter.Spend(kMapRecordCost)) {
            return false;
        }
        CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, category, library.library_index);
        if (!feature || MapStreamBad(s) || s.Position() > data_end || s.Position() <= start) {
            return false;
        }
        auto& point = static_cast<PointFeature&>(*feature);
        const bool exit = (point.field_mask & 0x100) != 0;
        const FeatureParts& parts = point.parts;
        CellString compared;
        if (search.text_mode != 0 || (search.list_mode != 0 && search.match_flag != 0)) {
            compared = SearchName(exit ? ComposeExitLabel(point) : PointFeatureNameText(point, meter));
        }
        MPosition position;
        for (uint32_t i = 0; i < parts.vertex_count && parts.positions; ++i) {
            position = NextPointPosition(parts, i, position);
            if (search.list_mode != 0) {
                if (search.match_flag != 0 && !CellStringEqual(compared, search.text)) {
                    continue;
                }
                if (ring_known ? search.wanted != nullptr && !search.wanted(search.collector_context, position)
                               : list_filter && !wanted(position, -1)) {
                    continue;
                }
                const CountedPtr<FeatureResource> found =
                    NewPointResource(request, library, category, point, rule, position, i, meter);
                if (search.collector != nullptr) {
                    search.collector_result = search.collector(search.collector_context, found);
                }
                continue;
            }
            if (search.text_mode != 0) {
                if (MPositionEquals(position, search.position) && CellStringEqual(compared, search.text)) {
                    search.found = 1;
                    search.best = NewPointResource(request, library, category, point, rule, position, i, meter);
                }
                continue;
            }
            GRPoint pixel;
            if (!MapViewPositionToPixelIfNear(view, position, pixel)) {
                continue;
            }
            if (!request.marked_features.features.empty() && IsMarkedFeature(request, position, point.name)) {
                continue;
            }
            if (parts.bytes_b && parts.bytes_b[static_cast<int32_t>(i)] < part.minimum_level) {
                continue;
            }
            int64_t x = pixel.x;
            int64_t y = pixel.y;
            OffsetSymbolPixel(part, request.view_scale, view, x, y);
            const int64_t dx = x - search.pixel_x;
            const int64_t dy = y - search.pixel_y;
            const int64_t d = dx * dx + dy * dy;
            if (d <= search.point_distance) {
                search.point_distance = static_cast<int32_t>(d);
                search.found = 1;
                search.best = NewPointResource(request, library, category, point, rule, position, i, meter);
            }
        }
        return true;
    };
    if (search.list_mode != 0 && search.ring != 0) {
        ListRingBlock(request, library, category, s, data_end, wanted, search_record);
        return;
    }
    while (s.Position() < data_end && !MapStreamBad(s)) {
        if (list_filter && SkipUnwantedPoint(s, category, data_end, wanted)) {
            if (SearchAborted(request)) {
                return;
            }
            continue;
        }
        if (!search_record(false) || SearchAborted(request)) {
            return;
        }
    }
}

// Unit texts of the speed label by unit and language. Language 7 writes
// them in a character set of its own, which these tables do not hold.
constexpr std::array<std::array<const char*, kMapLanguageCount>, 3> kUnitTexts{{
    {"mph", "m/h", "mph", "mph", "mph", "mph", "mph", "", "mph", "mph", "mph", ""},
    {"kn", "nds", "kn", "kn", "kn", "kn", "kn", "", "uz", "kn", "kn", ""},
    {"kph", "km/h", "kph", "kph", "kph", "kmt", "kmh", "", "kmh", "kph", "kph", ""},
}};
// Knots to miles per hour, knots, kilometres per hour.
constexpr std::array<double, 3> kSpeedFactors{1.151, 1.0, 1.852};

// The arrow: its outline, closed, and the point it turns about.
constexpr std::array<GRPoint, 8> kArrow{{{0, 22}, {12, 0}, {24, 22}, {20, 22}, {20, 58}, {4, 58}, {4, 22}, {0, 22}}};
constexpr GRPoint kArrowPivot{12, 34};

void DrawArrowOutline(GraphicsHandle& g, const std::array<GRPoint, 8>& p) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        g.DrawLine(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, kLineStyleWide, true);
    }
}

}  // namespace

uint32_t MapTextLanguage(uint32_t language) {
    return language < kMapLanguageCount ? language : 0;
}

int32_t FoldLabelAngle(int32_t a) {
    if (a > 90) {
        a -= 180 * ((a + 89) / 180);
    } else if (a < -90) {
        a += 180 * ((89 - a) / 180);
    }
    return a;
}

int32_t LabelFont(uint16_t font_size) {
    if (font_size < 13) {
        return 6;
    }
    if (font_size <= 14) {
        return 9;
    }
    if (font_size <= 18) {
        return 12;
    }
    return 15;
}

LabelStyle SelectLabelStyle(DrawRequest& request, const PointSymbolPart& part, int32_t symbol_id) {
    LabelStyle style;
    style.show_label = part.label_flags != 0;
    style.text_style = kLabelBaseStyle;
    style.draw_symbol = part.symbol != kNoSymbol;
    style.symbol_id = symbol_id;
    if (!style.show_label) {
        return style;
    }
    static constexpr std::array<std::pair<uint8_t, uint16_t>, 6> kFlagStyles{
        {{0x01, 0x800}, {0x02, 0x80}, {0x04, 0x02}, {0x08, 0x100}, {0x20, 0x40}, {0x40, 0x01}}};
    for (const auto& [flag, text_style] : kFlagStyles) {
        if (part.label_flags & flag) {
            style.text_style = static_cast<uint16_t>(style.text_style + text_style);
        }
    }
    if (request.graphics) {
        request.graphics->SetFont(LabelFont(part.font_size));
        request.graphics->SetColor(1, part.text_color);
        request.graphics->SetColor(2, part.text_background);
    }
    return style;
}

namespace {

// The positions of a point record to draw, from a whole read or a skim: the
// level bytes and angles only where the record carries them.
struct PointVertices {
    uint32_t count = 0;
    uint16_t scale = 1;
    const MPosition* positions = nullptr;
    const int8_t* angles = nullptr;
    const uint8_t* levels = nullptr;
};

template <typename NameOf>
void DrawPointRecord(DrawRequest& request, MapLibraryFile& library, int32_t category_index,
                     const PointVertices& vertices, uint32_t symbol, const PointSymbolPart& part,
                     const LabelStyle& label, NameOf&& name_of, CellString& scratch);

}  // namespace

void RenderPointFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                         MapDataStream& s, uint32_t data_end) {
    if (category.klass != kCategoryPoint || !category.prototype) {
        return;
    }
    if (request.search.search_mode != 0) {
        SearchPointFeatures(request, library, category, s, data_end);
        return;
    }
    MapReadBudget* const frame_meter = s.Meter();
    if (!request.graphics || frame_meter == nullptr) {
        return;
    }
    // The frame's meter pays for the names it composes, as for what it reads.
    MapReadBudget& meter = *frame_meter;
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    const float scale = request.view_scale;
    const int32_t chosen = ChooseDrawRule(prototype.rules.Get(),
                                          prototype.rule_count > 0 ? static_cast<uint32_t>(prototype.rule_count) : 0,
                                          scale, request.level);
    if (chosen < 0) {
        return;
    }
    const PointDrawRule& rule = prototype.rules[chosen];
    const PointSymbolPart& part = rule.part;
    const LabelStyle label =
        SelectLabelStyle(request, part, MapLibrarySymbolIdOfCategory(library, category.index, part.symbol));
    const MapView& view = request.view;

    // A point is drawn at the positions of its record that pass the level
    // and lie near the view: the records with none are read past.
    const auto shown = [&](const MPosition& position, int32_t level) {
        return !(level >= 0 && level < part.minimum_level) && MapViewPositionIsNear(view, position);
    };
    // Most records are drawn from their skim, without making the record: its
    // positions, name, symbol and text indexes are all the drawing needs.
    PointPositions skim;
    PointRecordTexts texts;
    CellString name;
    CellString scratch;
    // What the category lets a record carry of its own, else the prototype's.
    const bool own_name = (prototype.field_mask & 0x001) != 0;
    const bool own_symbol = (prototype.field_mask & 0x002) != 0;
    const bool own_indexes = (prototype.field_mask & (0x200 | 0x400)) != 0;
    const uint16_t skim_mask = prototype.parts.mask & static_cast<uint16_t>(~kMaskKnown);
    // A skimmed record: from the skim just made, or as the block's index kept it.
    struct Skimmed {
        PointVertices vertices;
        const char* name = nullptr;
        uint16_t name_length = 0;
        uint32_t symbol = 0;
        const uint32_t* indexes = nullptr;
        uint32_t index_count = 0;
    };
    const auto draw_skimmed = [&](const Skimmed& record) {
        const auto name_of = [&](bool compose) -> const CellString& {
            const CellString& stored = own_name ? name : prototype.name;
            if (own_name) {
                // The stored bytes as a whole read converts them, into the
                // one buffer of this entry.
                if (name.capacity < record.name_length) {
                    CellStringReserve(name, record.name_length);
                }
                name.length =
                    record.name_length == 0 ? 0 : TextToCells(name.cells.Get(), record.name, record.name_length);
                while (name.length > 0 && name.cells[name.length - 1].code == 0) {
                    --name.length;
                }
            }
            const uint32_t* indexes = own_indexes ? record.indexes : prototype.text_indexes.values.Get();
            const uint32_t count = own_indexes                     ? record.index_count
                                   : prototype.text_indexes.values ? prototype.text_indexes.count
                                                                   : 0;
            if (!compose || CellStringLength(stored) != 0 || count == 0) {
                return stored;
            }
            if (!own_name) {
                name = prototype.name;
            }
            ComposeMapName(name, indexes, count, library.library_index, meter);
            return name;
        };
        DrawPointRecord(request, library, category.index, record.vertices, own_symbol ? record.symbol : prototype.symbol, part, label,
                        name_of, scratch);
    };
    const auto draw_skim = [&]() {
        draw_skimmed({{skim.vertex_count, skim.scale, (skim.mask & kGeometryPosition) ? skim.positions : nullptr,
                       (skim.mask & kPerPositionAngles) ? skim.bytes_a : nullptr,
                       (skim.mask & kGeometryByteB) ? skim.bytes_b : nullptr},
                      texts.name,
                      texts.name_length,
                      texts.symbol,
                      texts.indexes,
                      texts.index_count});
    };
    // The record at the stream, read whole and drawn; false when it breaks
    // the block, which ends the walk.
    const auto draw_record = [&]() -> bool {
        const uint32_t start = s.Position();
        if (!meter.Spend(kMapRecordCost)) {
            return false;
        }
        CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, category, library.library_index);
        if (!feature || MapStreamBad(s) || s.Position() > data_end || s.Position() <= start) {
            return false;
        }
        auto& point = static_cast<PointFeature&>(*feature);
        const FeatureParts& parts = point.parts;
        const PointVertices vertices{parts.vertex_count, parts.scale, parts.positions.Get(),
                                     (parts.mask & kPerPositionAngles) ? parts.bytes_a.Get() : nullptr,
                                     parts.bytes_b.Get()};
        const auto name_of = [&](bool compose) -> const CellString& {
            if (!compose) {
                return point.name;
            }
            ComposeMapName(point.name, point.text_indexes.values.Get(),
                           point.text_indexes.values ? point.text_indexes.count : 0, point.library_index, meter);
            return point.name;
        };
        DrawPointRecord(request, library, category.index, vertices, point.symbol, part, label, name_of, scratch);
        return true;
    };
    // The record at the stream, from its skim or read whole; false when it
    // breaks the block.
    const auto draw_at_stream = [&]() -> bool {
        if (SkimPointAt(s, category, data_end, skim, nullptr, &texts)) {
            draw_skim();
            return true;
        }
        return draw_record();
    };
    // A one-position record as its block's index kept it.
    const auto draw_kept = [&](const PointBlockIndex& index, const PointRecordEntry& entry) {
        const uint8_t level = static_cast<uint8_t>(entry.level);
        draw_skimmed(
            {{1, prototype.parts.scale, &entry.stored, (skim_mask & kPerPositionAngles) ? &entry.angle : nullptr,
              (skim_mask & kGeometryByteB) ? &level : nullptr},
             entry.name_length == 0 ? nullptr : &index.names[entry.name_at],
             entry.name_length,
             entry.symbol,
             entry.index_count == 0 ? nullptr : &index.text_indexes[entry.indexes_at],
             entry.index_count});
    };
    // The block's index (learnt by the first walk of the block) says where its
    // records lie: the kept skims hold while the category reads its records
    // alike.
    const std::shared_ptr<const PointBlockIndex> index = PointIndexOf(library, category, s, data_end);
    const bool kept = index->field_mask == prototype.field_mask && index->parts_mask == prototype.parts.mask &&
                      index->parts_scale == prototype.parts.scale;
    // Only the records of a level the style draws are looked at, in the
    // block's order: at wide scales most places of a crowded block are not.
    const auto drawn_end = std::partition_point(index->level_keys.begin(), index->level_keys.end(),
                                                [&](int16_t key) { return key >= part.minimum_level; });
    const auto drawn_count = static_cast<size_t>(drawn_end - index->level_keys.begin());
    if (drawn_count == 0) {
        return;
    }
    // The block's order of those records comes from a bit per record, set
    // for the records drawn and then taken word by word: a crowded block's
    // records are put in order without sorting them every frame.
    std::vector<uint64_t> drawn((index->records.size() + 63) / 64);
    for (size_t i = 0; i < drawn_count; ++i) {
        const uint32_t at = index->by_level[i];
        drawn[at >> 6] |= uint64_t{1} << (at & 63);
    }
    for (size_t word = 0; word < drawn.size(); ++word) {
        for (uint64_t bits = drawn[word]; bits != 0; bits &= bits - 1) {
            const PointRecordEntry& entry = index->records[word * 64 + static_cast<size_t>(std::countr_zero(bits))];
            if (entry.kind == PointRecordEntry::kOnePosition && kept) {
                if (shown(entry.position, entry.level)) {
                    draw_kept(*index, entry);
                }
            } else if (entry.kind == PointRecordEntry::kReadWhole ||
                       (entry.kind == PointRecordEntry::kOnePosition && shown(entry.position, entry.level))) {
                s.ClearFailed();
                s.Seek(entry.start);
                if (!draw_at_stream()) {
                    return;
                }
            }
            if (request.Aborted()) {
                return;
            }
        }
    }
}

namespace {

// Draws the symbol and label of a point record at its positions in view;
// `name_of(compose)` gives the record's name, composed from its texts when
// asked.
template <typename NameOf>
void DrawPointRecord(DrawRequest& request, MapLibraryFile& library, int32_t category_index,
                     const PointVertices& vertices, uint32_t symbol, const PointSymbolPart& part,
                     const LabelStyle& label, NameOf&& name_of, CellString& scratch) {
    GraphicsHandle& g = *request.graphics;
    const MapView& view = request.view;
    const float scale = request.view_scale;
    bool draw_symbol = label.draw_symbol;
    int32_t symbol_id = label.symbol_id;
    if (symbol != kNoSymbol) {
        symbol_id = MapLibrarySymbolIdOfCategory(library, category_index, static_cast<int32_t>(symbol));
        draw_symbol = true;
    }
    // The label's text (which also composes the point's name from its texts)
    // is made at the first position in view: most points of a cell lie beyond
    // a close view. Without a label the name stays as stored.
    const CellString* name = nullptr;
    const CellString* text = nullptr;
    MPosition position;
    for (uint32_t i = 0; i < vertices.count && vertices.positions != nullptr; ++i) {
        position = NextPointPosition(vertices.positions[i], vertices.scale, i, position);
        if (vertices.levels != nullptr && vertices.levels[i] < part.minimum_level) {
            continue;
        }
        GRPoint pixel;
        if (!MapViewPositionToPixelIfNear(view, position, pixel)) {
            continue;
        }
        int64_t ox = pixel.x;
        int64_t oy = pixel.y;
        OffsetSymbolPixel(part, scale, view, ox, oy);
        const auto x = static_cast<int32_t>(ox);
        const auto y = static_cast<int32_t>(oy);
        if (name == nullptr) {
            name = &name_of(label.show_label);
            text = name;
            // Carriage returns break the label's lines.
            if (label.show_label && CellStringFindCell(*name, {0, 13}) >= 0) {
                scratch = *name;
                CellStringReplaceCell(scratch, {0, 13}, {0, 10});
                text = &scratch;
            }
        }
        if (!request.marked_features.features.empty() && IsMarkedFeature(request, position, *name)) {
            continue;
        }
        if (draw_symbol) {
            g.DrawSymbol(x, y, symbol_id, true, false);
        }
        if (!label.show_label) {
            continue;
        }
        DrawPointLabel(request, part, label, x, y, vertices.angles != nullptr, vertices.angles ? vertices.angles[i] : 0,
                       *text);
    }
}

}  // namespace

void DrawPointLabel(DrawRequest& request, const PointSymbolPart& part, const LabelStyle& label, int32_t x, int32_t y,
                    bool angled, int32_t angle_degrees, const CellString& text) {
    const float scale = request.view_scale;
    double dx = 0.0;
    double dy = 0.0;
    if (part.read_mask & kLabelOffsetPixels) {
        dx = part.label_offset_x;
        dy = part.label_offset_y;
    }
    if (part.read_mask & kLabelOffsetMap) {
        dx = static_cast<double>(RoundDoubleToInt(PerScale(part.label_offset_map.MLon, scale)));
        dy = static_cast<double>(RoundDoubleToInt(PerScale(part.label_offset_map.MLat, scale)));
    }
    int32_t angle = angled ? angle_degrees + request.view.RotateDegrees : 0;
    if (angle != 0) {
        angle = FoldLabelAngle(angle);
        const double radians = angle * kRadiansPerDegree;
        const double c = std::cos(radians);
        const double n = std::sin(radians);
        const double rx = dx * c + dy * n;
        const double ry = dy * c - dx * n;
        dx = static_cast<double>(RoundDoubleToInt(rx));
        dy = static_cast<double>(RoundDoubleToInt(ry));
    }
    request.graphics->DrawText(Clamp16(int64_t{x} + static_cast<int64_t>(dx)),
                               Clamp16(int64_t{y} + static_cast<int64_t>(dy)), label.text_style,
                               static_cast<int16_t>(angle), text);
}

CellString ComposeExitLabel(const PointFeature& point) {
    // The exit name is the label's first text; a mile marker has none and
    // names its mile number instead.
    CellString text;
    if (CellStringLength(point.label.text1) == 0) {
        char mile[32];
        std::snprintf(mile, sizeof mile, "Mile %u", point.label.value1);
        return CellStringFromText(mile, -1);
    }
    text = CellStringFromText("Exit ", -1);
    CellStringAppend(text, point.label.text1);
    return text;
}

CellString SpeedLabelText(float knots, int32_t speed_unit, uint32_t language) {
    const size_t unit = speed_unit >= 0 && speed_unit < static_cast<int32_t>(kSpeedFactors.size())
                            ? static_cast<size_t>(speed_unit)
                            : 0;
    const double v = std::fabs(static_cast<double>(knots) * kSpeedFactors[unit]);
    if (!(v < 100.0)) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, v < 10.0 ? "%.1f %s" : "%.0f %s", v, kUnitTexts[unit][MapTextLanguage(language)]);
    return CellStringFromText(text, -1);
}

void DrawNumericLabel(DrawRequest& request, const NumericLabelValue& value, GRPoint point, bool highlight) {
    Option4Record units;
    ReadOption4Record(request.requester, units);
    DrawNumericLabelInUnit(request, value, point, highlight, units.values[0]);
}

void DrawNumericLabelInUnit(DrawRequest& request, const NumericLabelValue& value, GRPoint point, bool highlight,
                            int32_t speed_unit) {
    if (!request.graphics) {
        return;
    }
    GraphicsHandle& g = *request.graphics;
    const double turned = static_cast<double>(value.direction) - request.view.RotateDegrees;
    const auto a = static_cast<int32_t>(std::isfinite(turned) ? std::fmod(std::trunc(turned), 360.0) : 0.0);
    const double radians = a * kRadiansPerDegree;
    const auto c = static_cast<int32_t>(std::trunc(16.0 * std::cos(radians)));
    const auto n = static_cast<int32_t>(std::trunc(16.0 * std::sin(radians)));
    std::array<GRPoint, 8> shape{};
    for (size_t i = 0; i < kArrow.size(); ++i) {
        const int32_t dx = kArrow[i].x - kArrowPivot.x;
        const int32_t dy = kArrow[i].y - kArrowPivot.y;
        const int32_t kx = dx >= 0 ? -8 : 8;
        const int32_t ky = dy >= 0 ? -8 : 8;
        shape[i] = {static_cast<int16_t>(Clamp16(point.x + (dx * c - dy * n + kx) / 16)),
                    static_cast<int16_t>(Clamp16(point.y + (dy * c + dx * n + ky) / 16))};
    }
    if (highlight) {
        g.SetSchemeColor(kColorPen, 70);
        g.SetLineWidth(9);
        DrawArrowOutline(g, shape);
    }
    g.SetColor(kColorPen, 15);
    g.SetLineWidth(5);
    DrawArrowOutline(g, shape);
    g.SetColor(kColorFill, 15);
    g.DrawShape({shape[0], shape[1], shape[2]}, 1, 0, 0, {0, 0});
    g.DrawShape({shape[3], shape[4], shape[5]}, 1, 0, 0, {0, 0});
    g.DrawShape({shape[5], shape[6], shape[3]}, 1, 0, 0, {0, 0});

    const CellString text = SpeedLabelText(value.speed, speed_unit, request.language);
    if (CellStringLength(text) != 0) {
        g.SetFont(kSpeedLabelFont);
        g.SetColor(1, 0);
        g.SetColor(2, 15);
        g.DrawText(point.x, point.y, 0x601, static_cast<int16_t>(FoldLabelAngle(90 - a)), text);
    }
    g.SetColor(kColorPen, 9);
    g.SetLineWidth(3);
    DrawArrowOutline(g, shape);
}

}  // namespace qp
