// The database filling its record log and coming back from it: 1000
// waypoints, 100 saved routes of 100 legs and a trail of 10,000 points written
// through, then the log opened and replayed into a new database. The baselines
// write and read the same bytes, in as many calls as there are records, with
// plain positioned file calls in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "control/datastore/ds_database.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/runtime/text/number_text.h"

namespace {

// Times the database writing a fixed set of records and reading them back, and times bare pwrite
// and pread calls over the same number of bytes. The benchmarks share one Setup, which holds the
// file paths and the log size. The database benchmarks store that size and the plain ones read it,
// so they depend on running in the order they are registered: database first, then plain writes,
// then plain reads. Run alone through a filter, a plain benchmark finds a size of zero and reports
// an error.
constexpr int32_t kWaypoints = 1000;
constexpr int32_t kRoutes = 100;
constexpr int32_t kTrailPoints = 10000;
// Waypoint, route, trail and trail chunk records.
constexpr int32_t kRecords = kWaypoints + kRoutes + 1 + kTrailPoints / qp::kTrailChunkPoints;

// The process id in the folder name keeps two runs at the same time apart. The folder goes when
// the static Setup is destroyed at program exit.
struct Setup {
    Setup() {
        folder = std::filesystem::temp_directory_path() / ("qp_ds_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        log = (folder / "ktv6.dat").string();
        plain = (folder / "plain.bin").string();
    }
    ~Setup() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string log;
    std::string plain;
    // Bytes of records that the last fill wrote.
    int32_t log_bytes = 0;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Everything the benchmark stores; false when any operation failed.
bool Fill(qp::DSDatabase& db) {
    // Each later step is guarded by ok, so after the first failure the loops run out without
    // calling the database again.
    bool ok = true;
    for (int32_t i = 0; i < kWaypoints; ++i) {
        qp::DSWaypoint waypoint;
        waypoint.Position = {i * 1000, -i * 1000};
        waypoint.Name = qp::CellStringFromInt(i, false);
        waypoint.SymbolID = static_cast<uint32_t>(i % 50);
        uint16_t number = 0;
        ok = ok && db.CreateWaypoint(waypoint, number) == qp::DSDatabase::kOk;
    }
    for (int32_t r = 0; r < kRoutes; ++r) {
        uint16_t number = 0;
        ok = ok && db.CreateRoute(number) == qp::DSDatabase::kOk;
        const int16_t route = static_cast<int16_t>(number);
        ok = ok && db.SetRouteName(route, qp::CellStringFromText("Route", -1)) == qp::DSDatabase::kOk;
        for (int16_t leg = 0; leg < qp::kMaxRouteLegs; ++leg) {
            // Legs name waypoints by their index, not by the numbers CreateWaypoint gave back.
            // Each route starts one waypoint after the last: leg 5 of route 99 is waypoint 104.
            ok = ok &&
                 db.InsertRouteLeg(route, leg, static_cast<uint16_t>((r + leg) % kWaypoints)) == qp::DSDatabase::kOk;
        }
        ok = ok && db.SaveRoute(route) == qp::DSDatabase::kOk;
    }
    uint16_t trail = 0;
    ok = ok && db.CreateTrail(trail) == qp::DSDatabase::kOk;
    // The limit is raised to the full count before any points are added, so that the trail has
    // room for all of them.
    ok = ok && db.SetMaxTrailSize(static_cast<int16_t>(trail), kTrailPoints) == qp::DSDatabase::kOk;
    qp::DSTrailSection section;
    section.SetPointCount(100);
    // One section object is refilled for each batch of 100 points. The batch at first = 200 holds
    // points 200 to 299, the first of them at {6000, 4000}.
    for (int32_t first = 0; first < kTrailPoints; first += 100) {
        for (int16_t i = 0; i < 100; ++i) {
            section.PositionAt(i) = {(first + i) * 30, (first + i) * 20};
            section.SetContinuous(i, 1);
        }
        ok = ok && db.AddTrailSection(static_cast<int16_t>(trail), section) == qp::DSDatabase::kOk;
    }
    return ok && db.SaveTrail(static_cast<int16_t>(trail)) == qp::DSDatabase::kOk;
}

void BM_DatabaseWrite(benchmark::State& state) {
    Setup& setup = TheSetup();
    for (auto _ : state) {
        // Only Fill is timed. Removing the old log makes every iteration start from an empty store
        // instead of adding to the last one.
        state.PauseTiming();
        std::remove(setup.log.c_str());
        auto db = std::make_unique<qp::DSDatabase>();
        if (db->Load(setup.log) != qp::UserDataStore::kOpenOk) {
            state.SkipWithError("the log could not be made");
            return;
        }
        state.ResumeTiming();
        if (!Fill(*db)) {
            state.SkipWithError("the database refused the data");
            return;
        }
        state.PauseTiming();
        // The write position has to be read while the database still exists; closing it afterwards
        // is left out of the time.
        setup.log_bytes = qp::DataStoreProbe::LogWritePosition(db->Store());
        db.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setup.log_bytes);
}
BENCHMARK(BM_DatabaseWrite)->Unit(benchmark::kMillisecond);

void BM_DatabaseReplay(benchmark::State& state) {
    // Fills its own log, so it does not need the write benchmark to have run. The inner block
    // destroys that database before the timed loop opens the same file.
    Setup& setup = TheSetup();
    {
        std::remove(setup.log.c_str());
        auto db = std::make_unique<qp::DSDatabase>();
        if (db->Load(setup.log) != qp::UserDataStore::kOpenOk || !Fill(*db)) {
            state.SkipWithError("the log could not be filled");
            return;
        }
        setup.log_bytes = qp::DataStoreProbe::LogWritePosition(db->Store());
    }
    for (auto _ : state) {
        auto db = std::make_unique<qp::DSDatabase>();
        if (db->Load(setup.log) != qp::UserDataStore::kOpenOk) {
            state.SkipWithError("the log could not be opened");
            return;
        }
        uint16_t points = 0;
        // Guards against timing a replay that lost data: the one trail Fill made, number 0, must
        // have all its 10,000 points again.
        if (db->GetNumTrailPoints(0, points) != qp::DSDatabase::kOk || points != kTrailPoints) {
            state.SkipWithError("the trail did not come back");
            return;
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setup.log_bytes);
}
BENCHMARK(BM_DatabaseReplay)->Unit(benchmark::kMillisecond);

// The bytes of the last fill in one positioned call per record.
template <typename Call>
bool PlainTransfer(int fd, std::vector<uint8_t>& bytes, Call call) {
    // The division rounds down, and what is left over goes out in further calls. With 10 records,
    // 105 bytes would make ten calls of 10 bytes and one of 5.
    const size_t piece = bytes.size() / kRecords;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        // A short transfer counts as a failure, with no retry. The call is a template parameter
        // because pwrite and pread differ in the constness of their buffer.
        if (call(fd, bytes.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
            return false;
        }
    }
    return true;
}

void BM_PlainWrite(benchmark::State& state) {
    Setup& setup = TheSetup();
    std::vector<uint8_t> bytes(static_cast<size_t>(setup.log_bytes), 0x5A);
    // The file is emptied once per benchmark call, not per iteration, so passes after the first
    // overwrite bytes already there. A failed open needs no check of its own, since the first
    // pwrite on the bad descriptor fails.
    const int fd = ::open(setup.plain.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (auto _ : state) {
        if (bytes.empty() || !PlainTransfer(fd, bytes, ::pwrite)) {
            state.SkipWithError("plain writes failed (the database benchmarks run first)");
            // Leaves the loop instead of returning, so that the descriptor is still closed.
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setup.log_bytes);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    Setup& setup = TheSetup();
    std::vector<uint8_t> bytes(static_cast<size_t>(setup.log_bytes), 0x5A);
    // Opened without O_CREAT: the file must have been left by the plain writes, at least as long
    // as the buffer, or the reads fail or come up short.
    const int fd = ::open(setup.plain.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        if (bytes.empty() || !PlainTransfer(fd, bytes, ::pread)) {
            state.SkipWithError("plain reads failed (the plain writes run first)");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setup.log_bytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The ratios use wall time per iteration: a fill of 20 ms against plain writes of 5 ms prints
// 4.000 and is met.
QP_BENCH_RATIO("fill the log", "BM_DatabaseWrite", "BM_PlainWrite", qpbench::AtMost(5.0));
QP_BENCH_RATIO("open and replay", "BM_DatabaseReplay", "BM_PlainRead", qpbench::AtMost(5.0));

}  // namespace
