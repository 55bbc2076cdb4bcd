// Opening a GPS data file (".usr") in the program until the master map shows
// it: the control reads the file into its data store, the document and the
// four open list windows fill from the store, and the map draws the data. At a
// tenth, a half and the whole of the limits (999 waypoints, 99 routes of 20
// waypoints, 999 icons, two trails of 10,000 points). The ratios say how the
// time grows with the file: where it grows as the file does, the half takes 5
// times the tenth and the whole 10 times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/program_window.h"
#include "program/data/mercator.h"
#include "program/editors/shell_editors.h"
#include "program/shell/user_data_commands.h"

namespace {

using namespace ktv;

struct FileSize {
    const char* name;
    int16_t waypoints;
    int16_t routes;
    int16_t icons;
    int32_t trail_points;
};
constexpr int16_t kLegs = 20;
constexpr int16_t kTrails = 2;
constexpr FileSize kSizes[] = {
    {"tenth", 100, 10, 100, 1000},
    {"half", 500, 50, 500, 5000},
    {"whole", 999, 99, 999, 10000},
};

// The program's window with its four lists open, and a file of each size
// saved through it.
class World {
public:
    World() {
        if (!window_.Loaded() || !window_.WaitIdle()) {
            return;
        }
        FrmMain& main = window_.Main();
        for (const char* list : {"mnuEditWaypoints", "mnuEditRoutes", "mnuEditIcons", "mnuEditTrails"}) {
            main.RunCommand(list);
        }
        for (const FileSize& size : kSizes) {
            if (!Save(size)) {
                return;
            }
        }
        ready_ = window_.WaitIdle();
    }

    [[nodiscard]] bool Ready() const { return ready_; }

    [[nodiscard]] std::string Path(const FileSize& size) const {
        return window_.Folder() + "/" + size.name + ".usr";
    }

    // Opens the file and waits until the document holds it and the map shows it.
    bool Open(const FileSize& size) {
        FrmMain& main = window_.Main();
        UserDataCommands& commands = *main.UserData();
        commands.OpenGPSDataFile(Path(size), true, false);
        return qpbench::ProgramWindow::RunLoopUntil(
                   [&] { return !commands.UsrFiles()->Busy() && window_.Idle(); }, 120) &&
               main.TheGPSData()->Waypoints().Records().size() == static_cast<size_t>(size.waypoints);
    }

private:
    // The document of the size, spread over the map's first view, saved.
    bool Save(const FileSize& size) {
        FrmMain& main = window_.Main();
        GPSData& document = *main.TheGPSData();
        document.NewGPSDataFile();
        const auto x = [](double east) { return LongitudeToMercatorX(-80.0 + east * 60.0); };
        const auto y = [](double north) { return LatitudeToMercatorY(10.0 + north * 40.0); };
        for (int16_t n = 0; n < size.waypoints; ++n) {
            WaypointObject* waypoint =
                document.AddWaypoint(n, x(std::fmod(n * 0.618, 1.0)), y(std::fmod(n * 0.382, 1.0)), n,
                                     "W" + std::to_string(n), n % 40, platform::Date{37627.5}, 0);
            waypoint->Comment = "Comment " + std::to_string(n);
        }
        for (int16_t r = 0; r < size.routes; ++r) {
            std::vector<int16_t> legs;
            for (int16_t l = 0; l < kLegs; ++l) {
                legs.push_back(static_cast<int16_t>((r * 7 + l * 13) % size.waypoints));
            }
            (void)document.AddRouteWithCollection(r, "R" + std::to_string(r), std::move(legs));
        }
        for (int16_t n = 0; n < size.icons; ++n) {
            (void)document.AddWendleIcon(n, n % 40, x(std::fmod(n * 0.707, 1.0)), y(std::fmod(n * 0.293, 1.0)));
        }
        for (int16_t t = 0; t < kTrails; ++t) {
            std::vector<int32_t> xs;
            std::vector<int32_t> ys;
            std::vector<int16_t> flags;
            for (int32_t p = 0; p < size.trail_points; ++p) {
                const double along = static_cast<double>(p) / size.trail_points;
                xs.push_back(x(along));
                ys.push_back(y(0.5 + 0.4 * std::sin(along * 40.0 + t)));
                flags.push_back(p % 500 == 0 ? 0 : 1);
            }
            (void)document.AddTrail(t, "T" + std::to_string(t), 0, 0, xs, ys, &flags);
        }
        main.UserData()->UsrFiles()->SaveUsrFile(document, Path(size));
        main.UserData()->WaitForFile();
        document.NewGPSDataFile();
        document.SetDirty(false);
        return std::filesystem::file_size(Path(size)) > 0;
    }

    qpbench::ProgramWindow window_{[](FrmMain& main) { (void)InstallEditors(main); }};
    bool ready_ = false;
};

void BM_OpenUsrFile(benchmark::State& state) {
    World& world = qpbench::ForTheRun<World>();
    if (!world.Ready()) {
        state.SkipWithError("no control, no demo map libraries or no files");
        return;
    }
    const FileSize& size = kSizes[state.range(0)];
    state.SetLabel(size.name);
    for (auto _ : state) {
        if (!world.Open(size)) {
            state.SkipWithError("the file did not open");
            return;
        }
    }
}
BENCHMARK(BM_OpenUsrFile)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

QP_BENCH_RATIO("a half against a tenth (5 where time grows as the file)", "BM_OpenUsrFile/1/real_time",
               "BM_OpenUsrFile/0/real_time", qpbench::AtMost(5.0));
QP_BENCH_RATIO("the whole against a tenth (10 where time grows as the file)",
               "BM_OpenUsrFile/2/real_time", "BM_OpenUsrFile/0/real_time",
               qpbench::AtMost(10.0));

}  // namespace
