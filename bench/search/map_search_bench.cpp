// The map feature search over the demo libraries' place names: by name, and
// nearest a position without one, against scanning the same names and
// positions held in memory, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/text/collation.h"
#include "control/search/map_feature_search.h"
#include "control/search/map_text_cache.h"
#include "control/search/route_distances.h"
#include "control/search/tests/demo_places.h"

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
    {"Paris", 48.85, 2.35},          {"New York", 40.7, -74.0},          {"Sydney", -33.9, 151.2},
    {"Tibet", 33.5, 87.9},           {"off Pemba", -5.8, 44.5},          {"near Tokelau", -8.5, -160.5},
    {"the South Atlantic", -35.0, -20.0}, {"the South Pacific", -48.0, -125.0}, {"the North Pacific", 35.0, -150.0},
    {"the Southern Ocean", -66.0, -100.0}, {"the Arctic Ocean", 86.0, 30.0},
};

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

    void Drain() {
        CountedPtr<Message> message;
        while (MailboxTake(*mailbox, message) == 0) {
        }
        TheResourceRegistry().RMDropHost({});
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
    }
};

DRMapFeatureSearchRequest Request(const Probe& probe, bool by_name) {
    DRMapFeatureSearchRequest r;
    r.RequestID = 1;
    r.MajorName = CellStringFromText("Places", -1);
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
    if (!world.ok) {
        state.SkipWithError("no demo libraries: run ./run or ./test first");
        return;
    }
    GreatCircleLeg leg;
    size_t i = 0;
    double offered = 0;
    for (auto _ : state) {
        const Probe& probe = probes[i++ % probes.size()];
        if (ours) {
            offered += DRSearchMapFeatures(*world.service, Request(probe, by_name)).offered;
            state.PauseTiming();
            world.Drain();
            state.ResumeTiming();
        } else {
            benchmark::DoNotOptimize(ScanInMemory(probe, by_name, leg));
        }
    }
    state.counters["places"] = static_cast<double>(world.places.size());
    // Places that the spatial pass offered per search.
    state.counters["offered"] = offered / static_cast<double>(std::max<size_t>(i, 1));
}

// One probe of kNearestProbes, by the benchmark's argument.
std::span<const Probe> NearestProbe(const benchmark::State& state) {
    return std::span<const Probe>(kNearestProbes).subspan(static_cast<size_t>(state.range(0)), 1);
}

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
constexpr int64_t kNearestProbeCount = static_cast<int64_t>(std::size(kNearestProbes));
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
        qpbench::RegisterRatio(std::string("the nearest demo places to ") + kNearestProbes[i].name +
                                   " without a name, against measuring every place in memory",
                               "BM_NearestSearch" + arg, "BM_NearestScanInMemory" + arg, qpbench::AtMost(0.2));
    }
    return 0;
}
const int nearest_ratios = RegisterNearestRatios();

}  // namespace
