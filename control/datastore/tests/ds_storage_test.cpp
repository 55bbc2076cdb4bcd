// The record log as a whole: the save of everything, the space queries, and
// compaction with the entries of every record type following their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"
#include "testsupport/file_size_limit.h"

namespace qp {
namespace {

using testing::Cells;
using testing::Icon;
using testing::NumberedPoints;
using testing::Text;
using testing::Waypoint;

class StorageTest : public testing::DatabaseTest {
protected:
    // Appends fillers until the log has about `free` bytes left, so that
    // record types with a larger reserve are refused before the others; erased
    // fillers are reclaimable, kept ones are not (and replay ignores them).
    void LeaveFree(int32_t free, bool erase = true) {
        UserDataStore& store = db_->Store();
        std::vector<int32_t> fillers;
        while (store.FreeBytes() > free) {
            const int32_t data = std::min(4000, store.FreeBytes() - free - kRecordHeaderSize - kRecordCheckSize);
            if (data < 0) {
                break;
            }
            store.BeginRecord(kOptionItemRecord);
            for (int32_t i = 0; i < data; ++i) {
                StreamWriteU8(store, 0);
            }
            int32_t offset = -1;
            ASSERT_EQ(store.Append(offset), UserDataStore::kAppendOk);
            fillers.push_back(offset);
        }
        if (!erase) {
            return;
        }
        for (int32_t offset : fillers) {
            ASSERT_EQ(store.Erase(offset), UserDataStore::kEraseOk);
        }
    }

    // One unsaved entry of every family that is saved only on request.
    void MakeUnsavedEntries() {
        ASSERT_EQ(db_->SetGroupName(1, 2, Text("Group"), 3), DSDatabase::kOk);
        MemoryStream bytes;
        testing::Fill(bytes, {4, 5});
        ASSERT_EQ(db_->SetOptionItem(30, 1, bytes), DSDatabase::kOk);
        uint16_t number = 0;
        ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
        ASSERT_EQ(db_->CreateTrail(number), DSDatabase::kOk);
        ASSERT_EQ(db_->SetMaxTrailSize(0, 1000), DSDatabase::kOk);
        ASSERT_EQ(db_->AddTrailSection(0, NumberedPoints(0, 10)), DSDatabase::kOk);
        ASSERT_EQ(db_->AddMajorCategory(Text("Roads"), 1, 1), DSDatabase::kOk);
    }
};

TEST_F(StorageTest, SaveAllWritesEveryUnsavedEntryAndANewModeDirectoryEachTime) {
    MakeUnsavedEntries();
    ASSERT_EQ(db_->SaveAll(), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 2)->Saved, 1);
    EXPECT_EQ(DataStoreProbe::OptionEntry(*db_, 30)->Items[1].Saved, 1);
    EXPECT_EQ(DataStoreProbe::OptionEntry(*db_, 30)->Items[0].RecordOffset, -1) << "an empty item has nothing to write";
    EXPECT_EQ(DataStoreProbe::RouteEntry(*db_, 0)->Saved, 1);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 0)->Saved, 1);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 0)->Chunks[0]->Saved, 1);
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1);
    const int32_t directory = DataStoreProbe::ModeDirectoryRecordOffset(*db_);
    EXPECT_TRUE(StoredAt(directory));

    // Nothing is unsaved: only the directory is written again.
    const int32_t free = db_->Store().FreeBytes();
    ASSERT_EQ(db_->SaveAll(), DSDatabase::kOk);
    EXPECT_NE(DataStoreProbe::ModeDirectoryRecordOffset(*db_), directory);
    EXPECT_FALSE(StoredAt(directory));
    EXPECT_EQ(db_->Store().FreeBytes(), free - (DataStoreProbe::ModeDirectoryRecordOffset(*db_) - directory));

    Reopen();
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 2)->Saved, 1);
    EXPECT_NE(DataStoreProbe::RouteEntry(*db_, 0), nullptr);
    uint16_t points = 0;
    ASSERT_EQ(db_->GetNumTrailPoints(0, points), DSDatabase::kOk);
    EXPECT_EQ(points, 10);
}

// With room for settings but not for trails, the trail is not written while
// everything after it is; the save reports the loss.
TEST_F(StorageTest, SaveAllGoesOnPastAPartThatFailsAndReportsIt) {
    MakeUnsavedEntries();
    LeaveFree(0x3800);
    ASSERT_GE(db_->Store().FreeBytes(), 0x2100);
    ASSERT_LT(db_->Store().FreeBytes(), 0x5000);
    EXPECT_EQ(db_->SaveAll(), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 0)->Saved, 0);
    EXPECT_EQ(DataStoreProbe::OptionEntry(*db_, 30)->Items[1].Saved, 1);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 2)->Saved, 1);
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1);
    EXPECT_NE(DataStoreProbe::ModeDirectoryRecordOffset(*db_), -1);

    FillLog();
    MemoryStream bytes;
    testing::Fill(bytes, {6});
    ASSERT_EQ(db_->SetOptionItem(31, 0, bytes), DSDatabase::kOk);
    EXPECT_EQ(db_->SaveAll(), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::OptionEntry(*db_, 31)->Items[0].Saved, 0);
}

// A record the log has no room for is a limit of the store's; one its host
// file refuses is a write error, and says so, so that a caller that writes
// the store out (a save of user data) never takes it for whole.
TEST_F(StorageTest, ARecordTheLogsFileRefusesIsToldApartFromAFullLog) {
    struct Case {
        const char* change;
        // Makes what the change needs without writing; the change then
        // writes one record.
        std::function<void(DSDatabase&, uint16_t&)> prepare;
        std::function<uint32_t(DSDatabase&, uint16_t)> change_it;
    };
    const auto nothing = [](DSDatabase&, uint16_t&) {};
    const auto route = [](DSDatabase& db, uint16_t& number) { ASSERT_EQ(db.CreateRoute(number), DSDatabase::kOk); };
    const auto trail = [](DSDatabase& db, uint16_t& number) { ASSERT_EQ(db.CreateTrail(number), DSDatabase::kOk); };
    const Case cases[] = {
        {"create a waypoint", nothing,
         [](DSDatabase& db, uint16_t) {
             uint16_t number = 0;
             return db.CreateWaypoint(Waypoint("W"), number);
         }},
        {"set a waypoint", nothing, [](DSDatabase& db, uint16_t) { return db.SetWaypoint(7, Waypoint("W"), 1); }},
        {"add an icon", nothing,
         [](DSDatabase& db, uint16_t) {
             uint16_t index = 0;
             return db.AddIcon(Icon(5), index, 1);
         }},
        {"save a route", route, [](DSDatabase& db, uint16_t n) { return db.SaveRoute(static_cast<int16_t>(n)); }},
        {"save a trail", trail, [](DSDatabase& db, uint16_t n) { return db.SaveTrail(static_cast<int16_t>(n)); }},
        {"fill a trail's chunk",
         [](DSDatabase& db, uint16_t& number) {
             ASSERT_EQ(db.CreateTrail(number), DSDatabase::kOk);
             ASSERT_EQ(db.SetMaxTrailSize(static_cast<int16_t>(number), 1000), DSDatabase::kOk);
         },
         [](DSDatabase& db, uint16_t n) {
             return db.AddTrailSection(static_cast<int16_t>(n), NumberedPoints(0, kTrailChunkPoints + 1));
         }},
    };
    for (const Case& c : cases) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.change) + (refused ? ", the file refusing" : ", the log full"));
            db_.reset();
            (void)std::remove(LogPath().c_str());
            Reopen();
            uint16_t number = 0;
            c.prepare(*db_, number);
            uint32_t status = DSDatabase::kOk;
            if (refused) {
                // No byte may go into any file: the log's refuses every write.
                const testsupport::FileSizeLimit limit(0);
                status = c.change_it(*db_, number);
            } else {
                FillLog();
                status = c.change_it(*db_, number);
            }
            EXPECT_EQ(status, refused ? DSDatabase::kLogWriteFailed : DSDatabase::kNoRoom);
            // The store works on once the file takes writes again.
            db_->DeleteAllWaypoints();
            uint16_t again = 0;
            EXPECT_EQ(db_->CreateWaypoint(Waypoint("Again"), again), refused ? DSDatabase::kOk : DSDatabase::kNoRoom);
        }
    }
}

// A log that could not be opened or made (its folder gone, a full disk at the
// first start) takes nothing, and what it refuses is no limit of the store's.
TEST_F(StorageTest, ADatabaseWithoutItsLogRefusesEveryRecordAsAWriteError) {
    db_ = std::make_unique<DSDatabase>();
    ASSERT_EQ(db_->Load(dir_.File("missing/ktv6.dat")), UserDataStore::kOpenNoAccess);
    uint16_t number = 0;
    EXPECT_EQ(db_->CreateWaypoint(Waypoint("W"), number), DSDatabase::kLogWriteFailed);
    EXPECT_EQ(db_->AddIcon(Icon(5), number, 1), DSDatabase::kLogWriteFailed);
    ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
    EXPECT_EQ(db_->SaveRoute(static_cast<int16_t>(number)), DSDatabase::kLogWriteFailed);
}

TEST_F(StorageTest, StorageRunsLowPastHalfAMegabyteOfEntriesOrWhenTheLogIsNearlyFull) {
    uint8_t low = 9;
    ASSERT_EQ(db_->CheckForLowStorage(low), DSDatabase::kOk);
    EXPECT_EQ(low, 0);
    float usage = -1;
    ASSERT_EQ(db_->GetStorageUsage(usage), DSDatabase::kOk);
    EXPECT_EQ(usage, 0.0f);

    ChargeTo(kLowStorageSize);
    ASSERT_EQ(db_->CheckForLowStorage(low), DSDatabase::kOk);
    EXPECT_EQ(low, 0);
    uint16_t index = 0;
    ASSERT_EQ(db_->AddIcon(Icon(1), index, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->CheckForLowStorage(low), DSDatabase::kOk);
    EXPECT_EQ(low, 1);
}

TEST_F(StorageTest, StorageRunsLowWhenTheLogHasLittleFreeOrToWinBack) {
    FillLog();
    uint8_t low = 9;
    ASSERT_EQ(db_->CheckForLowStorage(low), DSDatabase::kOk);
    EXPECT_EQ(low, 0) << "what compaction can win back counts";

    db_.reset();
    ASSERT_EQ(std::remove(LogPath().c_str()), 0);
    Reopen();
    LeaveFree(0x8000, false);
    UserDataStore& store = db_->Store();
    ASSERT_LT(store.FreeBytes() + DataStoreProbe::ReclaimableBytes(store), kLowStorageBytes);
    ASSERT_EQ(db_->CheckForLowStorage(low), DSDatabase::kOk);
    EXPECT_EQ(low, 1);
}

TEST_F(StorageTest, CompactionWithTooLittleToWinBackChangesNothing) {
    uint16_t number = 0;
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(db_->SetWaypoint(3, Waypoint(i % 2 == 0 ? "even" : "odd"), 1), DSDatabase::kOk);
    }
    ASSERT_EQ(db_->CreateWaypoint(Waypoint("kept"), number), DSDatabase::kOk);
    ASSERT_LT(DataStoreProbe::ReclaimableBytes(db_->Store()), kCompactionThreshold);
    float before = 0;
    ASSERT_EQ(db_->GetStorageUsage(before), DSDatabase::kOk);
    db_->CompactIfNecessary();
    float after = 0;
    ASSERT_EQ(db_->GetStorageUsage(after), DSDatabase::kOk);
    EXPECT_EQ(after, before);
    EXPECT_EQ(DataStoreProbe::CompactionPosition(db_->Store()), 0);
}

// True when the record at offset is valid and of the type.
bool RecordOfType(UserDataStore& store, int32_t offset, int32_t type) {
    int32_t found = -1;
    int32_t length = 0;
    const bool valid = store.ReadRecord(offset, found, length) == UserDataStore::kRecordValid && found == type;
    store.ReleaseRecord();
    return valid;
}

TEST_F(StorageTest, EntriesOfEveryRecordTypeFollowTheirRecordsWhenCompactionMovesThem) {
    uint16_t number = 0;
    ASSERT_EQ(db_->CreateWaypoint(Waypoint("W"), number), DSDatabase::kOk);
    uint16_t index = 0;
    ASSERT_EQ(db_->AddIcon(Icon(4, 5), index, 1), DSDatabase::kOk);
    MakeUnsavedEntries();
    ASSERT_EQ(db_->AddTrailSection(0, NumberedPoints(10, 200)), DSDatabase::kOk);
    ASSERT_EQ(db_->SetModeName(1, Text("Mode"), 2, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveAll(), DSDatabase::kOk);
    const int32_t written = DataStoreProbe::LogWritePosition(db_->Store());
    // Churn that leaves the first pages to reclaim.
    for (int32_t i = 0; i < 400; ++i) {
        ASSERT_EQ(db_->SetWaypoint(999, Waypoint(i % 2 == 0 ? "churn" : "churned"), 1), DSDatabase::kOk);
    }
    ASSERT_GE(DataStoreProbe::ReclaimableBytes(db_->Store()), kCompactionThreshold);
    db_->CompactIfNecessary();
    UserDataStore& store = db_->Store();
    ASSERT_GT(DataStoreProbe::CompactionPosition(store), written) << "every record written before the churn moved";

    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::WaypointEntry(*db_, 0)->RecordOffset, kWaypointRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::IconEntry(*db_, 0)->RecordOffset, kIconRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::RouteEntry(*db_, 0)->RecordOffset, kRouteRecord));
    const DSTrail& trail = *DataStoreProbe::TrailEntry(*db_, 0);
    EXPECT_TRUE(RecordOfType(store, trail.RecordOffset, kTrailRecord));
    ASSERT_EQ(trail.NumChunks, 2);
    EXPECT_TRUE(RecordOfType(store, trail.Chunks[0]->RecordOffset, kTrailChunkRecord));
    EXPECT_TRUE(RecordOfType(store, trail.Chunks[1]->RecordOffset, kTrailChunkRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::ModeEntry(*db_, 1)->RecordOffset, kModeRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::GroupEntry(*db_, 1, 2)->RecordOffset, kGroupRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::OptionEntry(*db_, 30)->Items[1].RecordOffset, kOptionItemRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::ModeDirectoryRecordOffset(*db_), kModeDirectoryRecord));
    EXPECT_TRUE(RecordOfType(store, DataStoreProbe::CategoryRecordOffset(*db_), kCategoryRecord));

    const int32_t size_counter = DataStoreProbe::SizeCounter(*db_);
    Reopen();
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), size_counter);
    EXPECT_TRUE(CellStringEqual(DataStoreProbe::WaypointEntry(*db_, 0)->Waypoint.Name, Text("W")));
    EXPECT_TRUE(CellStringEqual(DataStoreProbe::WaypointEntry(*db_, 999)->Waypoint.Name, Text("churned")));
    ASSERT_EQ(db_->GetNumTrailPoints(0, number), DSDatabase::kOk);
    EXPECT_EQ(number, 210);
}

// A record that its entry no longer refers to (here one written behind the
// database's back, older than the entry's own) must not come out of a
// compaction as the newest record of its entry.
TEST_F(StorageTest, ACopyThatItsEntryNoLongerRefersToIsErasedWhenMoved) {
    int32_t stale = -1;
    ASSERT_EQ(WriteWaypointRecord(db_->Store(), 5, Waypoint("Stale"), stale), UserDataStore::kAppendOk);
    for (int32_t i = 0; i < 400; ++i) {
        ASSERT_EQ(db_->SetWaypoint(999, Waypoint(i % 2 == 0 ? "churn" : "churned"), 1), DSDatabase::kOk);
    }
    ASSERT_EQ(db_->SetWaypoint(5, Waypoint("Current"), 1), DSDatabase::kOk);
    const int32_t current = DataStoreProbe::WaypointEntry(*db_, 5)->RecordOffset;
    db_->CompactIfNecessary();
    ASSERT_GT(DataStoreProbe::CompactionPosition(db_->Store()), stale);
    ASSERT_EQ(DataStoreProbe::WaypointEntry(*db_, 5)->RecordOffset, current) << "its page was not compacted";
    Reopen();
    EXPECT_TRUE(CellStringEqual(DataStoreProbe::WaypointEntry(*db_, 5)->Waypoint.Name, Text("Current")));
}

}  // namespace
}  // namespace qp
