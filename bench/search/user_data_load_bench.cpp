// Loading a user-data stream of 1000 waypoints into an empty store, as opening
// a ".usr" file does: the waypoints spread over 1000 places, and all at one
// place under names of their own (a spot marked again and again). The load
// looks each waypoint up among those already stored before it adds it; at one
// place that must take about as long as where they are spread, not a look at
// every earlier waypoint of the place.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "control/datastore/ds_database.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/streams/tests/stream_bytes.h"
#include "control/runtime/text/number_text.h"
#include "control/search/user_data_stream.h"

namespace {

constexpr int32_t kWaypoints = 1000;

class Files {
public:
    Files() : folder_(std::filesystem::temp_directory_path() / ("qp_dr_load_bench_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    [[nodiscard]] std::string Log(const char* name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

// A new store over a new log; null when the log cannot be made.
std::unique_ptr<qp::DSDatabase> EmptyStore(const std::string& log) {
    std::remove(log.c_str());
    auto db = std::make_unique<qp::DSDatabase>();
    if (db->Load(log) != qp::UserDataStore::kOpenOk) {
        return nullptr;
    }
    return db;
}

// The stream of a store holding the waypoints, each at a place of its own or
// all at one; empty when the store refused them.
qp::testing::Bytes Stream(const Files& files, bool one_place) {
    const std::unique_ptr<qp::DSDatabase> db = EmptyStore(files.Log("source.dat"));
    if (!db) {
        return {};
    }
    for (int32_t i = 0; i < kWaypoints; ++i) {
        qp::DSWaypoint waypoint;
        waypoint.Position = one_place ? qp::MPosition{4000, -4000} : qp::MPosition{i * 1000, -i * 1000};
        waypoint.Name = qp::CellStringFromInt(i, false);
        waypoint.SymbolID = 10000;
        uint16_t number = 0;
        if (db->CreateWaypoint(waypoint, number) != qp::DSDatabase::kOk) {
            return {};
        }
    }
    qp::Mailbox progress;
    qp::testing::ByteVectorStream out;
    (void)qp::WriteUserDataStream(*db, qp::kDRWaypoints, out, qp::MailboxAddress(progress));
    return out.Written();
}

void Drain(qp::Mailbox& mailbox) {
    qp::CountedPtr<qp::Message> message;
    while (qp::MailboxTake(mailbox, message) == 0) {
    }
}

void BM_LoadWaypoints(benchmark::State& state) {
    const bool one_place = state.range(0) != 0;
    state.SetLabel(one_place ? "one place" : "spread");
    const Files files;
    const qp::testing::Bytes bytes = Stream(files, one_place);
    if (bytes.empty()) {
        state.SkipWithError("the source store refused the waypoints");
        return;
    }
    qp::Mailbox progress;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<qp::DSDatabase> db = EmptyStore(files.Log("target.dat"));
        if (!db) {
            state.SkipWithError("the log could not be made");
            return;
        }
        qp::ChunkedStream in(bytes, 4096);
        state.ResumeTiming();
        const uint32_t status = qp::ReadUserDataStream(*db, qp::kDRWaypoints, in, qp::MailboxAddress(progress));
        state.PauseTiming();
        uint16_t count = 0;
        (void)db->GetNumWaypoints(count);
        if (status != 0 || count != kWaypoints) {
            state.SkipWithError("the load did not store every waypoint");
            return;
        }
        db.reset();
        Drain(progress);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadWaypoints)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

QP_BENCH_RATIO("1000 waypoints at one place against 1000 spread", "BM_LoadWaypoints/1", "BM_LoadWaypoints/0",
               qpbench::AtMost(1.5));

}  // namespace
