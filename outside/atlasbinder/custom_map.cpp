// Reading the listed libraries with the map database's reader and writing
// the chosen features with the map library writer. Categories and fill
// patterns are shared by name across libraries, as the map database shares
// them, so a category's block and records are copied as they stand.
#include "outside/atlasbinder/custom_map.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>

#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "tools/maplib/map_library_writer.h"

namespace atlasbinder {
namespace {

// Libraries are opened as files of an ordinary device (not the base map's).
constexpr int32_t kLibraryDevice = 1;
// A category table counts its entries in 16 bits where the reader keeps them.
constexpr size_t kMaxCategories = 32767;

std::string Text(const qp::CellString& s) {
    qp::CountedPtr<char> text = qp::CellStringToText(s);
    return text ? std::string(text.Get()) : std::string();
}

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The fill patterns of a library's selected profile, read from its section 3.
std::vector<maplib::FillPattern> ReadPatterns(const qp::MapLibraryFile& library) {
    std::vector<maplib::FillPattern> patterns;
    if (library.display_profile < 0) {
        return patterns;
    }
    qp::MapReadBudget meter = library.WalkBudget();
    qp::MapDataStream s = library.Read(meter);
    s.Seek(uint64_t{library.section_base} + library.sections[2].offset);
    uint8_t unused = 0;
    uint32_t count = 0;
    qp::StreamReadU8(s, unused);
    qp::StreamReadU32(s, count);
    if (s.Bad() || !qp::StreamCheckCount(s, count, 5)) {
        return patterns;
    }
    struct Entry {
        std::string name;
        bool has_data = false;
        uint32_t offset = 0;
    };
    std::vector<Entry> entries(count);
    for (Entry& entry : entries) {
        char name[1024];
        uint16_t length = 0;
        qp::ReadMapTextBytes(s, name, length);
        entry.name.assign(name, std::min<size_t>(length, sizeof name));
        uint32_t pairs = 0;
        qp::StreamReadU32(s, pairs);
        if (s.Bad() || !qp::StreamCheckCount(s, pairs, 8)) {
            return {};
        }
        for (uint32_t p = 0; p < pairs; ++p) {
            uint32_t offset = 0;
            uint32_t size = 0;
            qp::StreamReadU32(s, offset);
            qp::StreamReadU32(s, size);
            if (p == static_cast<uint32_t>(library.display_profile)) {
                entry.has_data = true;
                entry.offset = offset;
            }
        }
    }
    const uint64_t base = s.Position();
    for (const Entry& entry : entries) {
        maplib::FillPattern pattern;
        pattern.name = entry.name;
        if (entry.has_data) {
            s.ClearFailed();
            s.Seek(base + entry.offset);
            uint8_t spare = 0;
            qp::StreamReadU8(s, pattern.kind);
            qp::StreamReadU16(s, pattern.width);
            qp::StreamReadU16(s, pattern.height);
            qp::StreamReadU16(s, pattern.centre_x);
            qp::StreamReadU16(s, pattern.centre_y);
            qp::StreamReadU8(s, spare);
            const uint64_t pixels = uint64_t{pattern.width} * pattern.height;
            if ((pattern.kind == 0 || pattern.kind == qp::kFillPatternBitmap) && pixels > 0) {
                if (s.Bad() || pixels > s.Size() - std::min<uint64_t>(s.Position(), s.Size())) {
                    return {};
                }
                pattern.pixels.resize(pixels);
                qp::StreamReadBytes(s, pattern.pixels.data(), static_cast<int32_t>(pixels));
            }
            if (s.Bad()) {
                return {};
            }
        } else {
            pattern.kind = 1;  // no pixels: nothing to draw
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

bool FeatureInside(const qp::MapFeatureVisit& visit, const std::vector<tBlockRecord>& blocks) {
    qp::MRect box;
    if (AreaBox(visit, box)) {
        return std::any_of(blocks.begin(), blocks.end(),
                           [&](const tBlockRecord& block) { return BoxOverlapsBlock(box, block); });
    }
    for (const qp::MPosition& p : FeatureAnchors(visit)) {
        if (std::any_of(blocks.begin(), blocks.end(),
                        [&](const tBlockRecord& block) { return InsideBlock(block, p.MLon, p.MLat); })) {
            return true;
        }
    }
    return false;
}

// How detailed a map is, for choosing among libraries that hold areas of one
// category: the map drawn only at closer views (the smaller normal scale
// limit) is the detailed one; at equal limits, the finer resolution. The
// demo maps all share one resolution, and their scale limits tell the
// base map from the detail maps.
struct Detail {
    float normal_max = std::numeric_limits<float>::max();
    uint16_t resolution = std::numeric_limits<uint16_t>::max();

    bool FinerThan(const Detail& other) const {
        return normal_max != other.normal_max ? normal_max < other.normal_max : resolution < other.resolution;
    }
};

struct Contribution {
    bool any = false;
    float extended_max = 0, normal_max = 0, normal_min = 0, extended_min = 0;
    uint16_t resolution = 1;
    std::map<uint16_t, uint8_t> layers;

    void Add(const qp::MapDescriptor& map) {
        if (!any) {
            extended_max = map.ExtendedMaxScale, normal_max = map.NormalMaxScale;
            normal_min = map.NormalMinScale, extended_min = map.ExtendedMinScale;
            resolution = map.Resolution;
            any = true;
        } else {
            extended_max = std::max(extended_max, map.ExtendedMaxScale);
            normal_max = std::max(normal_max, map.NormalMaxScale);
            normal_min = std::min(normal_min, map.NormalMinScale);
            extended_min = std::min(extended_min, map.ExtendedMinScale);
        }
        for (const qp::MapLayerEntry& layer : map.layers) {
            uint8_t& levels = layers[layer.layer_code];
            levels = std::max(levels, layer.level_count);
        }
    }
};

}  // namespace

std::vector<qp::MPosition> FeatureAnchors(const qp::MapFeatureVisit& visit) {
    const qp::FeatureParts* parts = nullptr;
    switch (visit.category_template->klass) {
        case qp::kCategoryPoint:
            parts = &static_cast<const qp::PointFeature*>(visit.feature)->parts;
            break;
        case qp::kCategoryLine:
            parts = &static_cast<const qp::LineFeature*>(visit.feature)->parts;
            break;
        case qp::kCategoryArea:
            return {static_cast<const qp::AreaFeature*>(visit.feature)->geometry.centre};
        default:
            return {};
    }
    // The first vertex is stored divided by the scale, the others as scaled
    // steps from the one before.
    std::vector<qp::MPosition> anchors;
    if (!parts->positions) {
        return anchors;
    }
    const int64_t scale = parts->scale;
    int64_t lat = 0;
    int64_t lon = 0;
    for (uint32_t i = 0; i < parts->vertex_count; ++i) {
        const qp::MPosition& p = parts->positions.Get()[i];
        lat = (i == 0 ? 0 : lat) + scale * p.MLat;
        lon = (i == 0 ? 0 : lon) + scale * p.MLon;
        anchors.push_back({Saturate(lat), Saturate(lon)});
    }
    return anchors;
}

bool AreaBox(const qp::MapFeatureVisit& visit, qp::MRect& box) {
    if (visit.category_template->klass != qp::kCategoryArea) {
        return false;
    }
    const qp::AreaGeometry& geometry = static_cast<const qp::AreaFeature*>(visit.feature)->geometry;
    if (!geometry.has_box) {
        return false;
    }
    box = geometry.box;
    return true;
}

bool BoxOverlapsBlock(const qp::MRect& box, const tBlockRecord& block) {
    return box.MinLon < block.right && box.MaxLon >= block.left && box.MinLat < block.top &&
           box.MaxLat >= block.bottom;
}

bool LayerChosen(const std::vector<std::pair<std::string, std::string>>& layers, const std::string& major,
                 const std::string& minor) {
    return std::any_of(layers.begin(), layers.end(), [&](const auto& pair) {
        return pair.second == major && (pair.first == "*" || pair.first == minor);
    });
}

bool InsideBlock(const tBlockRecord& block, int32_t x, int32_t y) {
    return x >= block.left && x < block.right && y >= block.bottom && y < block.top;
}

std::vector<uint8_t> MakeCustomMap(const std::vector<std::vector<uint8_t>>& libraries,
                                   const std::vector<tBlockRecord>& blocks,
                                   const std::vector<std::pair<std::string, std::string>>& layers,
                                   CustomMapStats* stats) {
    CustomMapStats counted;
    std::vector<tBlockRecord> fine;
    for (const tBlockRecord& block : blocks) {
        if (block.level == kBlockLevelFine) {
            fine.push_back(block);
        }
    }
    const std::vector<tBlockRecord>& chosen_blocks = fine.empty() ? blocks : fine;

    maplib::Library out;
    out.name = "Custom map";
    std::map<std::string, uint16_t> category_of_block;
    std::map<std::string, size_t> pattern_of_name;
    std::vector<std::vector<maplib::Feature>> features;
    Contribution contribution;

    // The features met are gathered from every library first: which
    // library's areas a category keeps is known only when all have been read.
    struct Met {
        size_t library = 0;
        uint16_t category = 0;
        uint32_t map_index = 0;
        uint32_t record_start = 0;
        uint32_t record_end = 0;
        // An area's entry in area_source (a map's entries stay in place).
        const std::pair<const std::string, std::pair<size_t, Detail>>* area_source = nullptr;
    };
    // Per area category name, the most detailed library holding its areas.
    std::map<std::string, std::pair<size_t, Detail>> area_source;
    std::vector<Met> met;
    std::vector<qp::CountedPtr<qp::MapLibraryFile>> opened;
    const auto category_name = [](const qp::CategoryTemplate& category) {
        return Text(category.major_name) + "/" + Text(category.minor_name);
    };

    qp::MapLoaderBeginScan();
    for (const std::vector<uint8_t>& bytes : libraries) {
        qp::MapBytes data;
        if (bytes.size() > std::numeric_limits<uint32_t>::max() / 2 ||
            !qp::MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            continue;
        }
        qp::CountedPtr<qp::MapLibraryFile> library =
            qp::MapLoaderOpenLibraryBytes(data, kLibraryDevice, 0, qp::CellStringFromText("custom", -1));
        if (!library) {
            continue;
        }
        ++counted.libraries;
        const size_t library_number = opened.size();
        opened.push_back(library);
        for (maplib::FillPattern& pattern : ReadPatterns(*library)) {
            if (pattern_of_name.emplace(pattern.name, out.patterns.size()).second) {
                out.patterns.push_back(std::move(pattern));
            }
        }
        // This library's category i: whether its layer is chosen (decided at
        // its first feature).
        enum class Choice : uint8_t { kUndecided, kLeftOut, kChosen };
        std::vector<Choice> choice(static_cast<size_t>(library->category_count), Choice::kUndecided);
        const auto chosen = [&](uint16_t c, const qp::CategoryTemplate& category) {
            if (c >= choice.size()) {
                return false;
            }
            if (choice[c] == Choice::kUndecided) {
                const bool take = category.klass >= qp::kCategoryPoint && category.klass <= qp::kCategoryArea &&
                                  library->category_blocks[c].size > 0 &&
                                  LayerChosen(layers, Text(category.major_name), Text(category.minor_name));
                choice[c] = take ? Choice::kChosen : Choice::kLeftOut;
            }
            return choice[c] == Choice::kChosen;
        };
        const qp::MapWalkResult walk = qp::MapLibraryWalkFeatures(*library, [&](const qp::MapFeatureVisit& visit) {
            if (!chosen(visit.category, *visit.category_template) ||
                !FeatureInside(visit, chosen_blocks)) {
                return true;
            }
            Met taken{library_number, visit.category, visit.map_index, visit.record_start, visit.record_end};
            if (visit.category_template->klass == qp::kCategoryArea) {
                const Detail detail = visit.map_index < library->maps.size()
                                          ? Detail{library->maps[visit.map_index].NormalMaxScale,
                                                   library->maps[visit.map_index].Resolution}
                                          : Detail{};
                const auto [source, added] =
                    area_source.try_emplace(category_name(*visit.category_template), library_number, detail);
                if (!added && detail.FinerThan(source->second.second)) {
                    source->second = {library_number, detail};
                }
                taken.area_source = &*source;
            }
            met.push_back(taken);
            return true;
        });
        (void)walk;
    }

    // A category of a library becomes one of the custom map at its first
    // feature taken. Libraries share a category by name, and then its block;
    // equal blocks are one category of the custom map.
    std::map<std::pair<size_t, uint16_t>, int32_t> mapped;
    // What reading the chosen categories' blocks may take of each library:
    // as much as a walk over its features.
    std::vector<qp::MapReadBudget> block_meters;
    for (const qp::CountedPtr<qp::MapLibraryFile>& library : opened) {
        block_meters.push_back(library->WalkBudget());
    }
    std::vector<uint16_t> layer_of;  // each category's layer code
    const auto category_index = [&](size_t library_number, uint16_t c) -> int32_t {
        const auto known = mapped.find({library_number, c});
        if (known != mapped.end()) {
            return known->second;
        }
        const qp::MapLibraryFile& library = *opened[library_number];
        std::vector<uint8_t> block;
        if (!qp::MapLibraryCategoryBlockBytes(library, c, block, block_meters[library_number])) {
            return mapped[{library_number, c}] = -1;
        }
        const std::string key(block.begin(), block.end());
        const auto found = category_of_block.find(key);
        if (found != category_of_block.end()) {
            return mapped[{library_number, c}] = found->second;
        }
        if (out.categories.size() >= kMaxCategories) {
            return -1;
        }
        qp::CountedPtr<qp::CategoryTemplate> category =
            qp::MapLibraryGetCategoryTemplate(*opened[library_number], c);
        if (!category) {
            return -1;
        }
        maplib::Category copy;
        copy.table_name = c < library.category_names.size() && !library.category_names[c].empty()
                              ? library.category_names[c]
                              : category_name(*category);
        copy.klass = category->klass;
        copy.raw_block = std::move(block);
        const auto index = static_cast<uint16_t>(out.categories.size());
        out.categories.push_back(std::move(copy));
        features.emplace_back();
        layer_of.push_back(category->layer_code);
        category_of_block.emplace(key, index);
        return mapped[{library_number, c}] = index;
    };
    for (const Met& m : met) {
        qp::MapLibraryFile& library = *opened[m.library];
        if (m.area_source != nullptr && m.area_source->second.first != m.library) {
            continue;
        }
        const int32_t index = category_index(m.library, m.category);
        if (index < 0) {
            continue;
        }
        maplib::Feature feature;
        // The walk read the record: copying it takes as much again.
        qp::MapReadBudget record_meter = qp::MapReadBudget::Unbounded();
        if (!qp::MapLibraryReadBytes(library, m.record_start, m.record_end - m.record_start, feature.raw,
                                     record_meter)) {
            continue;
        }
        features[static_cast<size_t>(index)].push_back(std::move(feature));
        ++counted.features;
        if (m.map_index < library.maps.size()) {
            contribution.Add(library.maps[m.map_index]);
        }
    }
    opened.clear();
    // The libraries are not wanted after this call: a fresh scan lets them go.
    qp::MapLoaderEndScan();
    qp::MapLoaderBeginScan();

    // One map over the blocks' box with one cell that holds every feature.
    int64_t left = 0, bottom = 0, right = 0, top = 0;
    for (size_t i = 0; i < chosen_blocks.size(); ++i) {
        const tBlockRecord& b = chosen_blocks[i];
        left = i == 0 ? b.left : std::min<int64_t>(left, b.left);
        bottom = i == 0 ? b.bottom : std::min<int64_t>(bottom, b.bottom);
        right = i == 0 ? b.right : std::max<int64_t>(right, b.right);
        top = i == 0 ? b.top : std::max<int64_t>(top, b.top);
    }
    out.south_west = {Saturate(bottom), Saturate(left)};
    out.north_east = {Saturate(top), Saturate(right)};
    maplib::Map map;
    map.south_west = out.south_west;
    map.north_east = out.north_east;
    map.resolution = contribution.resolution;
    map.text = out.name;
    map.profiles[0].extended_max_scale = contribution.extended_max;
    map.profiles[0].normal_max_scale = contribution.normal_max;
    map.profiles[0].normal_min_scale = contribution.normal_min;
    map.profiles[0].extended_min_scale = contribution.extended_min;
    for (const auto& [code, levels] : contribution.layers) {
        map.profiles[0].layers.push_back({code, levels});
    }
    // The outline is drawn point to point with nothing implied: the ring ends
    // on its first corner again, or its west side is never drawn.
    map.outline = {out.south_west,
                   {out.south_west.lat, out.north_east.lon},
                   out.north_east,
                   {out.north_east.lat, out.south_west.lon},
                   out.south_west};
    map.root.origin = out.south_west;
    map.root.cell_size = {Saturate(top - bottom), Saturate(right - left)};
    map.root.columns = 1;
    map.root.rows = 1;
    map.root.cells.resize(1);
    // The control draws a cell layer by layer and takes the first group of a
    // later layer for where the next layer starts: a cell's groups go in
    // layer order, or a layer listed after a later one is never drawn.
    std::vector<size_t> order(features.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return layer_of[a] < layer_of[b]; });
    for (const size_t c : order) {
        if (!features[c].empty()) {
            map.root.cells[0].entries.push_back({static_cast<uint16_t>(c), std::move(features[c]), nullptr});
        }
    }
    out.maps.push_back(std::move(map));
    if (stats != nullptr) {
        *stats = counted;
    }
    try {
        return maplib::WriteLibrary(out);
    } catch (const maplib::WriteError&) {
        return {};
    }
}

}  // namespace atlasbinder
