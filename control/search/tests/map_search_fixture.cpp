/*
 * Builds small map libraries in memory and puts them before the real search code. A layout of
 * places and lakes becomes a library model, which is written to bytes, opened by the loader and
 * appended to the database service's list, so the tests also pass through the file format. Replies
 * come back through a mailbox that is emptied on reading. The service, the abort flags, the text
 * cache and the resource registry are shared by the whole process, so set-up and tear-down reset
 * them around each test.
 */
#include "control/search/tests/map_search_fixture.h"

#include <algorithm>

#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/text/collation.h"
#include "control/search/data_search_task.h"
#include "control/search/map_text_cache.h"

namespace qp::testing {

CellString Cells(const std::string& text) {
    return CellStringFromText(text.c_str(), -1);
}

// Each cell's code is cut down to one char, so this suits only text whose codes fit in a byte.
std::string Text(const CellString& s) {
    std::string out;
    for (int32_t i = 0; i < CellStringLength(s); ++i) {
        out.push_back(static_cast<char>(CellStringCellAt(s, i)->code));
    }
    return out;
}

// Converts degrees to radians and then to whole map units with the program's own function. Library
// contents and expected values both come through here and so are rounded alike.
maplib::Position TestPosition(double lat, double lon) {
    constexpr double kDegree = 0.017453292519943295;
    const MPosition m = MPositionFromRPosition({lat * kDegree, lon * kDegree});
    return {m.MLat, m.MLon};
}

namespace {

maplib::Category PlaceCategory(const std::string& major, const std::string& minor) {
    maplib::Category place;
    place.table_name = "PLACE " + major + " " + minor;
    place.klass = maplib::kPoint;
    place.major = major;
    place.minor = minor;
    place.upper_scale = 1e6;
    // Has to be one of the layers listed in the map's profile in MakeTestLibrary, as does the
    // lakes' layer 100.
    place.layer = 420;
    place.second_layer = 420;
    place.flags = 3;
    // Name, symbol, one position, label record, details.
    place.feature_mask = 0x001 | 0x002 | 0x010 | 0x020 | 0x080;
    place.prototype_fields = 0x004;
    place.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::PointSymbol> rule;
    rule.upper_scale = 1e6;
    rule.part.fields = 0x100;
    rule.part.symbol = 2;
    place.prototype.point_rules = {rule};
    return place;
}

maplib::Category LakeCategory() {
    maplib::Category lake;
    lake.table_name = "LAKE";
    lake.klass = maplib::kArea;
    lake.major = "Water";
    lake.minor = "Lakes";
    lake.upper_scale = 1e6;
    lake.layer = 100;
    lake.second_layer = 100;
    // Name, rings, label record.
    lake.feature_mask = 0x01 | 0x04 | 0x10;
    lake.prototype_fields = 0x02;
    lake.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::AreaFill> fill;
    fill.part.fields = 0x1;
    lake.prototype.area_rules = {fill};
    return lake;
}

// Orders names by the program's own text comparison, not by byte value, under which "BAY" would
// come before "Bay".
bool CollatedLess(const std::string& a, const std::string& b) {
    return CellStringCompare(Cells(a), Cells(b), kCollateWhole) < 0;
}

}  // namespace

// A place in the layout goes into both the map's cell and the named lists. Those marked cell-only
// or list-only go into one of the two, which lets a test tell from its hits which way the search
// went.
maplib::Library MakeTestLibrary(const TestLibraryLayout& layout) {
    maplib::Library library;
    library.version = layout.version;
    library.name = "Test";
    library.south_west = TestPosition(-89.9, -180.0);
    library.north_east = TestPosition(89.9, 180.0);
    // The order fixes the category numbers used by the entries below: 0 for places, 1 for lakes.
    library.categories = {PlaceCategory(layout.major, layout.minor), LakeCategory()};
    library.texts = layout.texts;
    const auto label = [&](const std::array<std::string, 5>& texts) {
        // Taken before the three tables grow. Each call adds one row to each of them, so a single
        // number serves for all: the third label gets 2 in every table.
        const auto number = static_cast<uint32_t>(library.label_index.size());
        library.label_texts.push_back(texts[4]);
        library.four_texts.push_back({.texts = {texts[0], texts[1], texts[2], texts[3]}, .value = 0});
        library.label_index.push_back({.label_text = number, .four_text = number});
        return number;
    };

    const auto point = [&](const TestPlace& place) {
        maplib::Feature f;
        f.name = place.name;
        f.symbol = 1;
        f.single.positions = {TestPosition(place.lat, place.lon)};
        f.label_number = label(place.label);
        // Without the flag the details keep their defaults, so a test can have places with and
        // without them.
        if (place.details) {
            f.details = {.value1 = place.t1, .value40 = place.value, .value2 = place.t2, .value3 = place.selector,
                         .value4 = place.map_text};
        }
        return f;
    };
    std::vector<maplib::Feature> points;
    for (const TestPlace& place : layout.places) {
        points.push_back(point(place));
    }
    std::vector<maplib::Feature> cell_points = points;
    for (const TestPlace& place : layout.cell_only) {
        cell_points.push_back(point(place));
    }
    // The shared places come first and keep their numbers from the layout; the list-only ones
    // follow.
    std::vector<maplib::Feature> list_points = points;
    for (const TestPlace& place : layout.list_only) {
        list_points.push_back(point(place));
    }
    std::vector<maplib::Feature> areas;
    for (const TestLake& lake : layout.lakes) {
        maplib::Feature f;
        f.name = lake.name;
        // Areas carry their label number in this field, points in label_number.
        f.value = label(lake.label);
        const maplib::Position at = TestPosition(lake.lat, lake.lon);
        f.rings.resize(1);
        // A small triangle with its first corner at the lake's position and the others 100 map
        // units along each axis. The first corner is not repeated at the end.
        f.rings[0].positions = {at, {at.lat + 100, at.lon}, {at.lat, at.lon + 100}};
        areas.push_back(f);
    }

    maplib::Map map;
    map.south_west = library.south_west;
    map.north_east = library.north_east;
    map.resolution = 1;
    // Both layers in use are listed, and the scale range begins at 0, so it includes the
    // categories' upper scale of 1e6.
    map.profiles[0] = {.extended_max_scale = 8e6, .normal_max_scale = 8e6, .normal_min_scale = 0,
                       .extended_min_scale = 0, .layers = {{100, 1}, {420, 1}}};
    map.outline = {map.south_west, map.north_east};
    map.root.origin = map.south_west;
    map.root.cell_size = {map.north_east.lat - map.south_west.lat, map.north_east.lon - map.south_west.lon};
    // One cell spans the whole map, so no place has to be assigned to a cell by its position.
    map.root.cells.resize(1);
    // With no places at all the cell stays without entries instead of holding an empty one.
    if (!cell_points.empty()) {
        map.root.cells[0].entries.push_back({.category = 0, .features = cell_points});
    }
    library.maps = {map};

    // The places' lists, each sorted by name.
    const int lists = std::max(layout.lists, 1);
    std::vector<std::vector<size_t>> members(static_cast<size_t>(lists));
    for (size_t i = 0; i < list_points.size(); ++i) {
        // Deals the places out in turn: five places over two lists give 0, 2, 4 and 1, 3. At least
        // one list is made, so the remainder is never taken by 0.
        members[i % static_cast<size_t>(lists)].push_back(i);
    }
    for (std::vector<size_t>& list : members) {
        // Sorts numbers, not the features themselves. Places whose names compare equal keep their
        // layout order, which keeps the scan order predictable.
        std::stable_sort(list.begin(), list.end(),
                         [&](size_t a, size_t b) { return CollatedLess(list_points[a].name, list_points[b].name); });
        maplib::NamedList named{.major = "x", .minor = "y", .categories = {0}};
        for (size_t i : list) {
            named.entries.push_back({.category = 0, .feature = list_points[i]});
        }
        library.named_lists.push_back(std::move(named));
    }
    // Lakes get a list of their own after those of the places. They are not entered in the map's
    // cell, so only the named lists lead to them.
    if (!areas.empty()) {
        std::stable_sort(areas.begin(), areas.end(),
                         [](const maplib::Feature& a, const maplib::Feature& b) { return CollatedLess(a.name, b.name); });
        maplib::NamedList named{.major = "x", .minor = "y", .categories = {1}};
        for (const maplib::Feature& area : areas) {
            named.entries.push_back({.category = 1, .feature = area});
        }
        library.named_lists.push_back(std::move(named));
    }
    return library;
}

void MapSearchTest::SetUp() {
    (void)TheResourceRegistry();
    MapLoaderBeginScan();
    DBModuleLoad();
    service = TheDBService();
    InstallMapTextHooks(true);
    MapTextCacheClear();
    // The flags outlive a test, and one that aborts a search leaves its flag set.
    for (auto* flag : {&FindAbortFlag(), &FeatureSearchAbortFlag(), &SelectionAbortFlag()}) {
        flag->store(0);
    }
    mailbox = std::make_unique<Mailbox>();
}

void MapSearchTest::TearDown() {
    (void)Received();
    // The waiting messages were taken out just before, so what they hold is released while the
    // database module is still loaded.
    mailbox.reset();
    InstallMapTextHooks(false);
    MapTextCacheClear();
    DBModuleUnload();
    MapLoaderBeginScan();
    // Without a resource manager running, the holds of the features that the
    // searches registered are dropped here.
    TheResourceRegistry().RMDropHost({});
}

uint16_t MapSearchTest::AddLibrary(const maplib::Library& library, int32_t device_type) {
    // Writing and reopening the model means that the search works on data the loader has parsed,
    // not on the model itself.
    const std::vector<uint8_t> bytes = maplib::WriteLibrary(library);
    MapBytes data;
    EXPECT_TRUE(MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size())));
    const auto index = static_cast<uint16_t>(service->libraries.size());
    // The id is the index plus one, so the first library gets 1, and the index in the path gives
    // each library a path of its own.
    CountedPtr<MapLibraryFile> opened =
        MapLoaderOpenLibraryBytes(data, device_type, index + 1u, Cells("MAPS\\TEST" + std::to_string(index) + ".qm7"));
    EXPECT_TRUE(opened);
    // If opening fails the test is marked as failed and the service is left unchanged; the
    // returned index then refers to no library.
    if (opened) {
        opened->library_index = index;
        service->libraries.push_back(opened);
        // The service keeps its count apart from the list, so the two must be updated together.
        service->library_count = static_cast<int16_t>(service->libraries.size());
    }
    return index;
}

std::vector<CountedPtr<Message>> MapSearchTest::Received() {
    std::vector<CountedPtr<Message>> out;
    CountedPtr<Message> message;
    // Runs until the mailbox has no more to give, and does nothing once the mailbox is gone.
    // Messages of other modules are taken out too, but dropped.
    while (mailbox && MailboxTake(*mailbox, message) == 0) {
        // Released feature handles tell the registry, whose address is the
        // first mailbox of the process when no resource manager runs.
        if (message->module == kDRModule) {
            out.push_back(message);
        }
    }
    // The features that the searches registered are not held any more.
    TheResourceRegistry().RMDropHost({});
    return out;
}

}  // namespace qp::testing
