// The map feature search over the demo libraries' place names: by name, and
// nearest a position without one, against scanning the same names and
// positions held in memory, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_main.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/text/collation.h"
#include "control/search/dr_catalogue.h"
#include "control/search/map_feature_search.h"
#include "control/search/map_text_cache.h"
#include "control/search/route_distances.h"
#include "control/search/selection_lists.h"
#include "control/search/tests/demo_places.h"
#include "testsupport/program_files.h"
#include "tools/maplib/demo_data.h"

namespace {

using namespace qp;

constexpr double kDegree = 0.017453292519943295;
constexpr uint16_t kHits = 10;

struct Probe {
    const char* name;
    double lat;
    double lon;
};
constexpr Probe kProbes[] = {{"Springfield", 40.0, -90.0}, {"Paris", 48.85, 2.35},   {"San Jose", 10.0, -84.0},
                             {"London", 51.5, -0.1},       {"Victoria", -37.8, 145.0}, {"Halifax", 44.6, -63.6},
                             {"Lima", -12.0, -77.0},       {"Kingston", 18.0, -76.8}};
// The nearest places, measured probe by probe: among towns, and far from any
// place (open ocean, polar seas), where the search must widen farthest.
constexpr Probe kNearestProbes[] = {
    {"Paris", 48.85, 2.35},
    {"New York", 40.7, -74.0},
    {"Sydney", -33.9, 151.2},
    {"Tibet", 33.5, 87.9},
    {"off Pemba", -5.8, 44.5},
    {"near Tokelau", -8.5, -160.5},
    {"the South Atlantic", -35.0, -20.0},
    {"the South Pacific", -48.0, -125.0},
    {"the North Pacific", 35.0, -150.0},
    {"the Southern Ocean", -66.0, -100.0},
    {"the Arctic Ocean", 86.0, 30.0},
    // Beside corners where crowded cells meet, where the first steps of a
    // widening search reach into several of them at once.
    {"Tunisia beside a corner of crowded cells", 37.19, 9.80},
    {"Thuringia beside a corner of crowded cells", 51.0, 10.2},
};

// Probes in the crowded cells too: the centre of the places of each of the
// densest cells of the libraries' grids, where every step of a widening
// search reads the same crowded cell; and a little inside each of the four
// cells around the corners of the grids where the most places meet.
constexpr size_t kDenseCellProbes = 3;
constexpr size_t kDenseCorners = 2;
constexpr size_t kDenseProbes = kDenseCellProbes + 4 * kDenseCorners;

// The demo libraries open in a map database, and their places in memory.
class World {
public:
    static World& Get() {
        static World world;
        return world;
    }
    bool ok = false;
    DBService* service = nullptr;
    std::unique_ptr<Mailbox> mailbox;
    std::vector<qp::testing::DemoPlace> places;

    // Takes the search's results and answers how many places the last (the
    // final) one holds.
    size_t Drain() {
        size_t hits = 0;
        CountedPtr<Message> message;
        while (MailboxTake(*mailbox, message) == 0) {
            if (const auto* result = dynamic_cast<const DRMapFeatureSearchResultMessage*>(message.Get())) {
                hits = result->Hits.hits.size();
            }
        }
        TheResourceRegistry().RMDropHost({});
        return hits;
    }

private:
    World() {
        (void)TheResourceRegistry();
        MapLoaderBeginScan();
        DBModuleLoad();
        service = TheDBService();
        InstallMapTextHooks(true);
        mailbox = std::make_unique<Mailbox>();
        const char* dir = std::getenv("QP_DEMO_MAPS");
        if (!qp::testing::OpenDemoPlaces(*service, dir != nullptr ? dir : QP_DEFAULT_DEMO_MAPS, places)) {
            return;
        }
        ok = places.size() > 50000;
        FindDenseCells();
    }

    // Counts the places of each cell of each library's grid and keeps the
    // middle of the places of the densest cells as probes.
    void FindDenseCells() {
        struct Cell {
            size_t count = 0;
            double lat = 0.0;
            double lon = 0.0;
        };
        std::map<uint16_t, RegionNode> grids;
        for (uint16_t l = 0; l < service->libraries.size(); ++l) {
            const MapLibraryFile& library = *service->libraries[l];
            MapReadBudget meter = library.WalkBudget();
            MapDataStream s = library.Read(meter);
            RegionNode grid;
            if (!library.maps.empty()) {
                s.Seek(library.maps[0].root_position);
                ReadMapRegionRecord(s, grid);
            }
            if (!s.Bad() && grid.cell_size.MLat > 0 && grid.cell_size.MLon > 0) {
                grids[l] = grid;
            }
        }
        std::map<std::pair<uint16_t, int64_t>, Cell> cells;
        for (const qp::testing::DemoPlace& place : places) {
            const auto found = grids.find(place.library);
            if (found == grids.end()) {
                continue;
            }
            const RegionNode& grid = found->second;
            const int64_t row = (int64_t{place.position.MLat} - grid.origin.MLat) / grid.cell_size.MLat;
            const int64_t column = (int64_t{place.position.MLon} - grid.origin.MLon) / grid.cell_size.MLon;
            Cell& cell = cells[{place.library, row * grid.columns + column}];
            const RPosition at = RPositionFromMPosition(place.position);
            ++cell.count;
            cell.lat += at.RLat;
            cell.lon += at.RLon;
        }
        std::vector<Cell> densest;
        for (const auto& [key, cell] : cells) {
            densest.push_back(cell);
        }
        std::sort(densest.begin(), densest.end(), [](const Cell& a, const Cell& b) { return a.count > b.count; });
        for (size_t i = 0; i < kDenseCellProbes && i < densest.size(); ++i) {
            const Cell& cell = densest[i];
            const double lat = cell.lat / static_cast<double>(cell.count) / kDegree;
            const double lon = cell.lon / static_cast<double>(cell.count) / kDegree;
            AddDense("the middle of a cell of " + std::to_string(cell.count) + " places", lat, lon);
        }
        // The grid corners by the places of the four cells around each.
        struct Corner {
            size_t count = 0;
            uint16_t library = 0;
            int64_t row = 0;
            int64_t column = 0;
        };
        std::vector<Corner> corners;
        for (const auto& [key, cell] : cells) {
            const RegionNode& grid = grids[key.first];
            const int64_t row = key.second / grid.columns;
            const int64_t column = key.second % grid.columns;
            // Each cell adds its places to its four corners.
            for (const int64_t r : {row, row + 1}) {
                for (const int64_t c : {column, column + 1}) {
                    corners.push_back({cell.count, key.first, r, c});
                }
            }
        }
        std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) {
            return std::tie(a.library, a.row, a.column) < std::tie(b.library, b.row, b.column);
        });
        std::vector<Corner> summed;
        for (const Corner& corner : corners) {
            if (!summed.empty() && summed.back().library == corner.library && summed.back().row == corner.row &&
                summed.back().column == corner.column) {
                summed.back().count += corner.count;
            } else {
                summed.push_back(corner);
            }
        }
        std::sort(summed.begin(), summed.end(), [](const Corner& a, const Corner& b) { return a.count > b.count; });
        for (size_t i = 0; i < kDenseCorners && i < summed.size(); ++i) {
            const Corner& corner = summed[i];
            const RegionNode& grid = grids[corner.library];
            // A fiftieth of a cell inside each of the four cells.
            for (const int64_t lat_side : {-1, 1}) {
                for (const int64_t lon_side : {-1, 1}) {
                    const MPosition at{static_cast<int32_t>(grid.origin.MLat + corner.row * grid.cell_size.MLat +
                                                            lat_side * grid.cell_size.MLat / 50),
                                       static_cast<int32_t>(grid.origin.MLon + corner.column * grid.cell_size.MLon +
                                                            lon_side * grid.cell_size.MLon / 50)};
                    const RPosition r = RPositionFromMPosition(at);
                    AddDense("beside a corner of cells of " + std::to_string(corner.count) + " places",
                             r.RLat / kDegree, r.RLon / kDegree);
                }
            }
        }
    }

    void AddDense(const std::string& what, double lat, double lon) {
        dense_names.push_back(what + ", " + std::to_string(lat).substr(0, 6) + " " + std::to_string(lon).substr(0, 7));
        dense.push_back({dense_names.back().c_str(), lat, lon});
    }

public:
    std::vector<Probe> dense;
    std::deque<std::string> dense_names;
};

DRMapFeatureSearchRequest Request(const Probe& probe, bool by_name) {
    DRMapFeatureSearchRequest r;
    r.RequestID = 1;
    r.MajorName = CellStringFromText(maplib::kDemoPlaceCategory, -1);
    if (by_name) {
        r.FeatureName = CellStringFromText(probe.name, -1);
        r.MatchName = 1;
    }
    r.Position = {probe.lat * kDegree, probe.lon * kDegree};
    r.MaxHits = kHits;
    r.Reply = MailboxAddress(*World::Get().mailbox);
    return r;
}

// The baseline: every place measured (of the name, when given), the nearest
// kept.
size_t ScanInMemory(const Probe& probe, bool by_name, GreatCircleLeg& leg) {
    const std::vector<qp::testing::DemoPlace>& places = World::Get().places;
    const CellString key = CellStringFromText(probe.name, -1);
    std::vector<float> distances;
    distances.reserve(by_name ? 64 : places.size());
    const RPosition from{probe.lat * kDegree, probe.lon * kDegree};
    for (const qp::testing::DemoPlace& p : places) {
        if (by_name && CellStringCompare(p.name, key, kCollateWhole) != 0) {
            continue;
        }
        distances.push_back(static_cast<float>(DRLegDistance(leg, from, RPositionFromMPosition(p.position))));
    }
    const size_t k = std::min<size_t>(kHits, distances.size());
    std::partial_sort(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(k), distances.end());
    return k;
}

void Run(benchmark::State& state, std::span<const Probe> probes, bool by_name, bool ours) {
    World& world = World::Get();
    if (!world.ok || probes.empty()) {
        state.SkipWithError("no demo libraries: run ./run or ./test first");
        return;
    }
    if (!by_name && !ours) {
        state.SetLabel(probes[0].name);
    }
    GreatCircleLeg leg;
    size_t i = 0;
    for (auto _ : state) {
        const Probe& probe = probes[i++ % probes.size()];
        // A search or scan that finds no place measures nothing.
        size_t found = 0;
        if (ours) {
            DRSearchMapFeatures(*world.service, Request(probe, by_name));
            state.PauseTiming();
            found = world.Drain();
            state.ResumeTiming();
        } else {
            found = ScanInMemory(probe, by_name, leg);
            benchmark::DoNotOptimize(found);
        }
        if (found == 0) {
            state.SkipWithError((std::string("no place found near ") + probe.name).c_str());
            return;
        }
    }
    state.counters["places"] = static_cast<double>(world.places.size());
}

// One probe of kNearestProbes, or of the dense cells after them, by the
// benchmark's argument.
std::span<const Probe> NearestProbe(const benchmark::State& state) {
    const auto i = static_cast<size_t>(state.range(0));
    if (i < std::size(kNearestProbes)) {
        return std::span<const Probe>(kNearestProbes).subspan(i, 1);
    }
    const std::vector<Probe>& dense = World::Get().dense;
    return i - std::size(kNearestProbes) < dense.size() ? std::span<const Probe>(dense).subspan(i - std::size(kNearestProbes), 1)
                                                        : std::span<const Probe>();
}

// Prefix windows: the names around a typed prefix, as many as a unit's name
// entry asks for at once (the largest window served), the one nearest the
// prefix selected, and the window paged on by half its size, as the unit asks
// when its user scrolls past the end; against finding the same names by
// comparing every place's name with the prefix, and then with the window's
// last name, in memory.
constexpr const char* kPrefixes[] = {"Spr", "Par", "San J", "Lon", "Vic", "Hal", "Li", "Kin", "Bos", "Wat"};
// Each prefix is measured alone too, with these rarer ones, which begin few
// names or none (their windows run past the names of their own prefix).
constexpr const char* kRarePrefixes[] = {"Kje", "Bah", "SAT", "Qu", "Xi", "Ng", "alt", "Wu", "Ny", "Mc"};
constexpr size_t kPrefixCount = std::size(kPrefixes) + std::size(kRarePrefixes);
const char* PrefixOf(size_t i) {
    return i < std::size(kPrefixes) ? kPrefixes[i] : kRarePrefixes[i - std::size(kPrefixes)];
}
constexpr uint16_t kWindow = kDRMaxSelectionWindow;
constexpr uint16_t kSelected = 4;
constexpr int16_t kPage = kWindow / 2;

// The kept names in order, nearest the key first; a name beyond the farthest
// of a full list is refused with one comparison.
void KeepNearest(std::vector<const CellString*>& kept, const CellString& name, size_t most, int32_t order) {
    if (kept.size() == most && CellStringCompare(name, *kept.back(), kCollateWhole) * order >= 0) {
        return;
    }
    auto at = kept.begin();
    while (at != kept.end()) {
        const int32_t compared = CellStringCompare(name, **at, kCollateWhole) * order;
        if (compared == 0) {
            return;
        }
        if (compared < 0) {
            break;
        }
        ++at;
    }
    kept.insert(at, &name);
    if (kept.size() > most) {
        kept.pop_back();
    }
}

// The distinct names nearest the key in memory: those just below it and
// those from it on, as many as the window holds; then the page of names
// after the last of them.
size_t PrefixWindowInMemory(const CellString& key) {
    std::vector<const CellString*> below;
    std::vector<const CellString*> above;
    for (const qp::testing::DemoPlace& p : World::Get().places) {
        if (CellStringCompare(p.name, key, kCollateWhole) < 0) {
            KeepNearest(below, p.name, kSelected, -1);
        } else {
            KeepNearest(above, p.name, kWindow - kSelected, 1);
        }
    }
    if (above.empty()) {
        return below.size();
    }
    const CellString& last = *above.back();
    std::vector<const CellString*> page;
    for (const qp::testing::DemoPlace& p : World::Get().places) {
        if (CellStringCompare(p.name, last, kCollateWhole) > 0) {
            KeepNearest(page, p.name, static_cast<size_t>(kPage), 1);
        }
    }
    return below.size() + above.size() + page.size();
}

// The prefixes in turn, or (one >= 0) that one alone.
void RunPrefixWindows(benchmark::State& state, bool ours, int64_t one = -1) {
    World& world = World::Get();
    if (!world.ok) {
        state.SkipWithError("no demo libraries: run ./run or ./test first");
        return;
    }
    const CellString category = CellStringFromText(maplib::kDemoPlaceCategory, -1);
    size_t i = 0;
    for (auto _ : state) {
        const char* prefix = one >= 0 ? PrefixOf(static_cast<size_t>(one)) : kPrefixes[i++ % std::size(kPrefixes)];
        const CellString key = CellStringFromText(prefix, -1);
        size_t found = 0;
        if (ours) {
            const DRSelectionResult window =
                DRSelectionWindow(*world.service, category, CellString(), 0, key, kWindow, kSelected);
            DRNamedListHitList paged;
            int16_t moved = 0;
            (void)DRExtendSelection(*world.service, category, CellString(), 0, window.list, kPage, paged, moved);
            found = window.list.entries.size() + static_cast<size_t>(std::max<int16_t>(moved, 0));
            state.PauseTiming();
            world.Drain();
            state.ResumeTiming();
        } else {
            found = PrefixWindowInMemory(key);
            benchmark::DoNotOptimize(found);
        }
        if (found < kWindow + static_cast<size_t>(kPage)) {
            state.SkipWithError((std::string("a short window of names near ") + prefix).c_str());
            return;
        }
    }
}

void BM_PrefixWindow(benchmark::State& state) {
    RunPrefixWindows(state, true);
}
void BM_PrefixWindowInMemory(benchmark::State& state) {
    RunPrefixWindows(state, false);
}
void BM_PrefixWindowOf(benchmark::State& state) {
    RunPrefixWindows(state, true, state.range(0));
}
void BM_PrefixWindowInMemoryOf(benchmark::State& state) {
    RunPrefixWindows(state, false, state.range(0));
}
BENCHMARK(BM_PrefixWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrefixWindowInMemory)->Unit(benchmark::kMicrosecond);
QP_BENCH_RATIO("the window of names around a typed prefix, against comparing every name with it in memory",
               "BM_PrefixWindow", "BM_PrefixWindowInMemory", qpbench::AtMost(0.15));
BENCHMARK(BM_PrefixWindowOf)->DenseRange(0, static_cast<int64_t>(kPrefixCount) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrefixWindowInMemoryOf)
    ->DenseRange(0, static_cast<int64_t>(kPrefixCount) - 1)
    ->Unit(benchmark::kMicrosecond);

// Every prefix's own ratio.
int RegisterPrefixRatios() {
    for (size_t i = 0; i < kPrefixCount; ++i) {
        const std::string arg = "/" + std::to_string(i);
        qpbench::RegisterRatio(std::string("the window of names around \"") + PrefixOf(i) +
                                   "\", against comparing every name with it in memory",
                               "BM_PrefixWindowOf" + arg, "BM_PrefixWindowInMemoryOf" + arg, qpbench::AtMost(0.2));
    }
    return 0;
}
const int prefix_ratios = RegisterPrefixRatios();

void BM_NameSearch(benchmark::State& state) {
    Run(state, kProbes, true, true);
}
void BM_NameScanInMemory(benchmark::State& state) {
    Run(state, kProbes, true, false);
}
void BM_NearestSearch(benchmark::State& state) {
    Run(state, NearestProbe(state), false, true);
}
void BM_NearestScanInMemory(benchmark::State& state) {
    Run(state, NearestProbe(state), false, false);
}
constexpr int64_t kNearestProbeCount = static_cast<int64_t>(std::size(kNearestProbes) + kDenseProbes);
BENCHMARK(BM_NameSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameScanInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestSearch)->DenseRange(0, kNearestProbeCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestScanInMemory)->DenseRange(0, kNearestProbeCount - 1)->Unit(benchmark::kMicrosecond);

QP_BENCH_RATIO("search the demo places by name, against scanning their names in memory", "BM_NameSearch",
               "BM_NameScanInMemory", qpbench::AtMost(0.1));

// The nearest places' ratio for every probe.
int RegisterNearestRatios() {
    for (int64_t i = 0; i < kNearestProbeCount; ++i) {
        const std::string arg = "/" + std::to_string(i);
        const auto dense = static_cast<size_t>(i) - std::size(kNearestProbes);
        const std::string probe = i < static_cast<int64_t>(std::size(kNearestProbes)) ? kNearestProbes[i].name
                                  : dense < kDenseCellProbes
                                      ? "the middle of dense cell " + std::to_string(dense + 1)
                                      : "beside dense corner " + std::to_string((dense - kDenseCellProbes) / 4 + 1) +
                                            ", cell " + std::to_string((dense - kDenseCellProbes) % 4 + 1);
        qpbench::RegisterRatio(std::string("the nearest demo places to ") + probe +
                                   " without a name, against measuring every place in memory",
                               "BM_NearestSearch" + arg, "BM_NearestScanInMemory" + arg, qpbench::AtMost(0.2));
    }
    return 0;
}
const int nearest_ratios = RegisterNearestRatios();

}  // namespace
