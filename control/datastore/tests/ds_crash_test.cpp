// The record log survives being killed: a child process writes and saves
// through DSClient and is killed with SIGKILL at random moments; after each
// kill the log is loaded again. Every write answered with success before the
// kill is there (or the one after it, which was under way), nothing else has
// changed, and the data store takes new writes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/tests/crash_operations.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"
#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

using crash::Family;

constexpr int kRounds = 50;
// The longest a kill waits after the child's first answered write.
constexpr uint32_t kMaxKillDelayUs = 40000;

// Runs the writer from operation `first` on, kills it at a random moment after
// its first answered write and returns the number of the last write it
// reported as answered with success (first - 1 for none).
uint32_t WriteUntilKilled(const std::string& program, uint32_t first, std::mt19937& random) {
    testsupport::ChildProcess writer;
    EXPECT_TRUE(writer.Start({DS_CRASH_WRITER, program, std::to_string(first)}));
    uint32_t acknowledged = first - 1;
    const auto take = [&](int timeout_ms) {
        const std::optional<std::string> line = writer.ReadLine(timeout_ms);
        if (line) {
            acknowledged = static_cast<uint32_t>(std::stoul(*line));
        }
        return line.has_value();
    };
    EXPECT_TRUE(take(20000)) << "no write answered within 20 seconds";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % kMaxKillDelayUs));
    writer.Signal(SIGKILL);
    // What it reported before it died is still in the pipe.
    while (take(5000)) {
    }
    EXPECT_EQ(writer.Wait(5000), -1) << "the writer ended by itself";
    return acknowledged;
}

TEST(DSCrash, EveryAcknowledgedWriteSurvivesAKillAtAnyMoment) {
    testsupport::TempDir dir;
    const std::string program = dir.File("ktv6.exe");
    const std::string log = dir.File("ktv6.dat");
    std::mt19937 random(20240607);
    // Per entry, the operation whose value it holds in the log.
    std::map<std::pair<Family, int32_t>, int64_t> held;
    uint32_t next = 1;
    int64_t writes = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round << " from operation " << next);
        const uint32_t acknowledged = WriteUntilKilled(program, next, random);
        ASSERT_FALSE(::testing::Test::HasFailure());
        for (uint32_t op = next; op <= acknowledged; ++op) {
            if (crash::FamilyOf(op) != Family::kSaveAll) {
                held[{crash::FamilyOf(op), crash::KeyOf(op)}] = op;
            }
        }
        writes += acknowledged - next + 1;

        DSDatabase database;
        ASSERT_EQ(database.Load(log), UserDataStore::kOpenOk);
        // The write under way at the kill may or may not have reached the log.
        const uint32_t under_way = acknowledged + 1;
        const std::pair<Family, int32_t> touched{crash::FamilyOf(under_way), crash::KeyOf(under_way)};
        if (touched.first != Family::kSaveAll) {
            held.emplace(touched, 0);
        }
        for (auto& [entry, op] : held) {
            const int64_t found = crash::HeldOp(database, entry.first, entry.second);
            if (entry == touched && found == under_way) {
                op = found;
            }
            EXPECT_EQ(found, op) << "entry " << static_cast<int>(entry.first) << "/" << entry.second;
        }
        uint16_t count = 0;
        ASSERT_EQ(database.GetNumWaypoints(count), DSDatabase::kOk);
        for (int16_t index = 0; index < count; ++index) {
            uint16_t number = 0;
            ASSERT_EQ(database.GetWaypointNum(index, number), DSDatabase::kOk);
            EXPECT_TRUE(number == 999 || held.count({Family::kWaypoint, number}) != 0)
                << "waypoint " << number << " came from nowhere";
        }

        // The log takes new writes, and they last.
        ASSERT_EQ(database.SetWaypoint(999, Waypoint("after the kill"), 1), DSDatabase::kOk);
        ASSERT_EQ(database.SaveAll(), DSDatabase::kOk);
        next = under_way + 1;
    }
    EXPECT_GT(writes, kRounds) << "the kills fell between writes";
    DSDatabase database;
    ASSERT_EQ(database.Load(log), UserDataStore::kOpenOk);
    const DSWaypointEntry* after = DataStoreProbe::WaypointEntry(database, 999);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(CellStringEqual(after->Waypoint.Name, Text("after the kill")));
}

}  // namespace
}  // namespace qp::testing
