/*
 * Checks what a database holds after its record log is loaded again. A test fills the log through
 * the database's own methods, by appending single records to its store, or by writing a whole log
 * image; then it loads the log and looks at the entries through DataStoreProbe. Offsets noted
 * while writing identify records afterwards, and StoredAt tells whether the record at an offset is
 * still kept. Together the tests settle which record wins when several describe one entry, and
 * what loading erases, ignores or resets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"
#include "control/datastore/tests/log_image.h"

namespace qp {
namespace {

using testing::Icon;
using testing::NumberedPoints;
using testing::Text;
using testing::Waypoint;

using LoadTest = testing::DatabaseTest;

void ExpectSameTrail(const DSTrail& a, const DSTrail& b) {
    EXPECT_EQ(a.OrderIndex, b.OrderIndex);
    EXPECT_TRUE(CellStringEqual(a.Name, b.Name));
    EXPECT_EQ(a.MaxTrailSize, b.MaxTrailSize);
    EXPECT_EQ(a.Visible, b.Visible);
    EXPECT_EQ(a.NextSequence, b.NextSequence);
    EXPECT_EQ(a.Saved, b.Saved);
    EXPECT_EQ(a.DroppedPoints, b.DroppedPoints);
    // Equal offsets mean that loading took over the records where they lie and did not write them
    // anew.
    EXPECT_EQ(a.RecordOffset, b.RecordOffset);
    // The loop indexes the chunks of both trails by this one count, so a difference has to end the
    // comparison here. The assertion leaves only this function; the caller goes on with the next
    // trail.
    ASSERT_EQ(a.NumChunks, b.NumChunks);
    for (int32_t i = 0; i < a.NumChunks; ++i) {
        SCOPED_TRACE(::testing::Message() << "chunk " << i);
        const DSTrailChunk& x = *a.Chunks[i];
        const DSTrailChunk& y = *b.Chunks[i];
        EXPECT_TRUE(x.Section.IsEqual(y.Section));
        EXPECT_EQ(x.Saved, y.Saved);
        EXPECT_EQ(x.SequenceNumber, y.SequenceNumber);
        EXPECT_EQ(x.RecordOffset, y.RecordOffset);
    }
}

// Every entry of the four families, field by field. Icons have no identity
// but their stored record, and replay enters them in log order, so they are
// compared by record.
void ExpectSameDatabase(const DSDatabase& a, const DSDatabase& b) {
    // The counter of one database grew and shrank with each change, while the other's comes from
    // replay alone. Equality shows that entries deleted or replaced on the way left no charge
    // behind.
    EXPECT_EQ(DataStoreProbe::SizeCounter(a), DataStoreProbe::SizeCounter(b));
    for (int16_t n = 0; n < kMaxWaypoints; ++n) {
        SCOPED_TRACE(::testing::Message() << "waypoint " << n);
        const DSWaypointEntry* x = DataStoreProbe::WaypointEntry(a, n);
        const DSWaypointEntry* y = DataStoreProbe::WaypointEntry(b, n);
        // An entry must be present in both or absent from both. Without the assertion the block
        // below could read through a null pointer.
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (x != nullptr) {
            EXPECT_TRUE(x->Waypoint.IsEqual(y->Waypoint));
            EXPECT_EQ(x->OrderIndex, y->OrderIndex);
            EXPECT_EQ(x->RecordOffset, y->RecordOffset);
        }
    }
    const auto icons = [](const DSDatabase& db) {
        std::vector<std::pair<int32_t, const DSIcon*>> by_record;
        // The first index without an icon is taken as the end, so this relies on the icons lying
        // without gaps from 0.
        for (int16_t i = 0; DataStoreProbe::IconEntry(db, i) != nullptr; ++i) {
            by_record.emplace_back(DataStoreProbe::IconEntry(db, i)->RecordOffset, &DataStoreProbe::IconEntry(db, i)->Icon);
        }
        // The offset comes first in each pair and every icon has a record of its own, so the order
        // depends on offsets and not on the addresses of the icons. The pointers lead into the
        // database, which must outlive the list.
        std::sort(by_record.begin(), by_record.end());
        return by_record;
    };
    const auto a_icons = icons(a);
    const auto b_icons = icons(b);
    ASSERT_EQ(a_icons.size(), b_icons.size());
    for (size_t i = 0; i < a_icons.size(); ++i) {
        EXPECT_EQ(a_icons[i].first, b_icons[i].first);
        EXPECT_TRUE(a_icons[i].second->IsEqual(*b_icons[i].second));
    }
    for (int16_t n = 0; n < kMaxRoutes; ++n) {
        SCOPED_TRACE(::testing::Message() << "route " << n);
        const DSRoute* x = DataStoreProbe::RouteEntry(a, n);
        const DSRoute* y = DataStoreProbe::RouteEntry(b, n);
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (x != nullptr) {
            EXPECT_EQ(x->OrderIndex, y->OrderIndex);
            EXPECT_TRUE(CellStringEqual(x->Name, y->Name));
            EXPECT_EQ(x->Reverse, y->Reverse);
            ASSERT_EQ(x->NumRouteLegs, y->NumRouteLegs);
            // Just the legs in use are compared; the equal counts asserted above keep the reads of
            // y within its own legs.
            EXPECT_TRUE(std::equal(x->Legs, x->Legs + x->NumRouteLegs, y->Legs));
            EXPECT_EQ(x->Saved, y->Saved);
            EXPECT_EQ(x->RecordOffset, y->RecordOffset);
        }
    }
    for (int16_t n = 0; n < kMaxTrails; ++n) {
        SCOPED_TRACE(::testing::Message() << "trail " << n);
        const DSTrail* x = DataStoreProbe::TrailEntry(a, n);
        const DSTrail* y = DataStoreProbe::TrailEntry(b, n);
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (x != nullptr) {
            ExpectSameTrail(*x, *y);
        }
    }
}

TEST_F(LoadTest, EveryFamilyComesBackWhole) {
    for (int16_t n = 0; n < 300; ++n) {
        DSWaypoint waypoint = Waypoint(n % 3 == 0 ? "Buoy" : "|1|Mark", n * 1000, -n * 77);
        waypoint.Altitude = -n;
        waypoint.SecondText = Text(n % 2 == 0 ? "" : "second");
        waypoint.JulianTime = 700000000u + static_cast<uint32_t>(n);
        waypoint.SymbolID = static_cast<uint32_t>(n % 40);
        waypoint.WaypointType = n % 5 - 1;
        // 7 and 1000 share no factor, so the 300 waypoints get 300 different numbers spread over
        // the table: n = 142 goes to 994 and n = 143 wraps to 1.
        ASSERT_EQ(db_->SetWaypoint(static_cast<int16_t>((n * 7) % 1000), waypoint, 1), DSDatabase::kOk);
    }
    // Each of these numbers was filled above (n = 1, 2, 100 and 142). Their records must not bring
    // them back at the load.
    for (int16_t n : {7, 14, 700, 994}) {
        db_->DeleteWaypoint(n);
    }
    // Number 21 was already set with n = 3, so the log has seen two values for it and the load
    // must come back with this one.
    ASSERT_EQ(db_->SetWaypoint(21, Waypoint("Replaced", 5, 5), 1), DSDatabase::kOk);

    uint16_t index = 0;
    for (int32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(db_->AddIcon(Icon(i, static_cast<uint32_t>(i % 9)), index, 1), DSDatabase::kOk);
    }
    for (int16_t i : {0, 50, 198}) {
        db_->DeleteIcon(i);
    }

    for (int32_t r = 0; r < 30; ++r) {
        uint16_t number = 0;
        ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
        const int16_t route = static_cast<int16_t>(number);
        ASSERT_EQ(db_->SetRouteName(route, testing::Cells(r)), DSDatabase::kOk);
        // Route r gets up to 3r + 1 legs, from 1 for the first route to 88 for the last unless the
        // leg limit is lower. Each leg is inserted at the end, and its value depends on both leg
        // and route, so swapped or mixed-up legs would show.
        for (int16_t leg = 0; leg < r * 3 + 1 && leg < kMaxRouteLegs; ++leg) {
            ASSERT_EQ(db_->InsertRouteLeg(route, leg, static_cast<uint16_t>(leg * 11 + r)), DSDatabase::kOk);
        }
        ASSERT_EQ(db_->SetRouteDirection(route, static_cast<uint8_t>(r % 2)), DSDatabase::kOk);
        // Saving comes last, so that the record holds the final name, legs and direction. A change
        // made after it would make the comparison with the loaded route unequal.
        ASSERT_EQ(db_->SaveRoute(route), DSDatabase::kOk);
    }
    db_->DeleteRoute(4);

    struct TrailFill {
        int16_t limit;
        int32_t sections;
        int32_t section_points;
        int32_t line;
    };
    // The first trail is given 10 times 100 points with a limit of 500, and the third gets 300
    // points in one section with a limit of 250, so both the slow and the sudden way past the
    // limit are covered. The last one stays empty, which checks a trail record without chunks.
    for (const TrailFill& t : {TrailFill{500, 10, 100, 0}, TrailFill{10000, 3, 700, 150}, TrailFill{250, 1, 300, 0},
                               TrailFill{1000, 1, 30, 7}, TrailFill{0, 0, 0, 0}}) {
        uint16_t number = 0;
        ASSERT_EQ(db_->CreateTrail(number), DSDatabase::kOk);
        const int16_t trail = static_cast<int16_t>(number);
        ASSERT_EQ(db_->SetTrailName(trail, testing::Cells(t.sections)), DSDatabase::kOk);
        ASSERT_EQ(db_->SetMaxTrailSize(trail, t.limit), DSDatabase::kOk);
        ASSERT_EQ(db_->SetTrailVisible(trail, static_cast<uint8_t>(t.sections % 2)), DSDatabase::kOk);
        for (int32_t s = 0; s < t.sections; ++s) {
            ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(s * t.section_points, t.section_points, t.line)),
                      DSDatabase::kOk);
        }
        ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    }
    // This is the trail with a single section of 30 points; its chunk has to stay away after the
    // load just as the trail does, since a chunk alone is enough to bring a trail into being.
    db_->DeleteTrail(3);

    // The log is loaded twice because loading may itself write to it: whatever the first load did
    // must not change what the second one finds. The comparison is with the database that wrote
    // the log and still holds its entries in memory.
    for (int32_t start = 0; start < 2; ++start) {
        SCOPED_TRACE(::testing::Message() << "start " << start + 1);
        auto reopened = std::make_unique<DSDatabase>();
        ASSERT_EQ(reopened->Load(LogPath()), UserDataStore::kOpenOk);
        ExpectSameDatabase(*db_, *reopened);
    }
}

TEST_F(LoadTest, ChunksArePutInSequenceWithBreaksAtTheGaps) {
    UserDataStore& store = db_->Store();
    int32_t offset = -1;
    // The chunks are written out of order and number 5 is left out. No trail record is written, so
    // trail 2 has to arise from its chunks alone.
    for (uint32_t sequence : {6u, 3u, 4u}) {
        ASSERT_EQ(
            WriteTrailChunkRecord(store, 2, NumberedPoints(static_cast<int32_t>(sequence) * 10, 10), sequence, offset),
            UserDataStore::kAppendOk);
    }
    Reopen();
    ASSERT_NE(DataStoreProbe::TrailEntry(*db_, 2), nullptr);
    const DSTrail& trail = *DataStoreProbe::TrailEntry(*db_, 2);
    ASSERT_EQ(trail.NumChunks, 3);
    EXPECT_EQ(trail.Chunks[0]->SequenceNumber, 3u);
    EXPECT_EQ(trail.Chunks[1]->SequenceNumber, 4u);
    EXPECT_EQ(trail.Chunks[2]->SequenceNumber, 6u);
    EXPECT_TRUE(trail.Chunks[1]->Section.GetContinuous(0));
    // Chunk 5 is missing between 4 and 6, so the first point of chunk 6 must not be joined to the
    // last one of chunk 4. Points within the chunk stay joined, and chunk 4 follows 3 directly and
    // keeps its link.
    EXPECT_FALSE(trail.Chunks[2]->Section.GetContinuous(0));
    EXPECT_TRUE(trail.Chunks[2]->Section.GetContinuous(1));
    // One past the highest number found, not the number of chunks, which would give 3 and clash
    // with a stored chunk.
    EXPECT_EQ(trail.NextSequence, 7u);
    EXPECT_EQ(trail.MaxTrailSize, 600);
    // The log has chunks but no record of the trail itself, so the trail counts as not saved.
    EXPECT_EQ(trail.Saved, 0);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge + 3 * kTrailChunkCharge);

    // A new chunk continues the sequence.
    ASSERT_EQ(db_->AddTrailSection(2, NumberedPoints(0, 1)), DSDatabase::kOk);
    // One more point finds room in the last chunk, which had 10. The 200 points after it do not
    // all fit there, so a fourth chunk is begun and takes NextSequence, 7.
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 2)->NumChunks, 3);
    ASSERT_EQ(db_->AddTrailSection(2, NumberedPoints(0, 200)), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 2)->Chunks[3]->SequenceNumber, 7u);
}

TEST_F(LoadTest, AFiftySecondChunkIsErased) {
    std::vector<int32_t> offsets;
    // This writes sequences 0 to 51, one chunk more than a trail has places for. The chunks hold a
    // single point each, so it is the number of places that runs out.
    for (uint32_t sequence = 0; sequence < kMaxTrailChunks + 1; ++sequence) {
        int32_t offset = -1;
        ASSERT_EQ(
            WriteTrailChunkRecord(db_->Store(), 0, NumberedPoints(static_cast<int32_t>(sequence), 1), sequence, offset),
            UserDataStore::kAppendOk);
        offsets.push_back(offset);
    }
    Reopen();
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 0)->NumChunks, kMaxTrailChunks);
    // The chunk without a place is the last one in the log, sequence 51. Its record is erased
    // rather than merely skipped, while the oldest chunk stays.
    EXPECT_FALSE(StoredAt(offsets.back()));
    EXPECT_TRUE(StoredAt(offsets.front()));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge + kMaxTrailChunks * kTrailChunkCharge);

    // A trail whose 51 places are taken by short chunks gives up its oldest
    // chunk for a new one.
    ASSERT_EQ(db_->AddTrailSection(0, NumberedPoints(100, 200)), DSDatabase::kOk);
    const DSTrail& trail = *DataStoreProbe::TrailEntry(*db_, 0);
    EXPECT_EQ(trail.NumChunks, kMaxTrailChunks);
    EXPECT_EQ(trail.Chunks[0]->SequenceNumber, 1u);
    // The erased chunk does not count towards the sequence, so the new chunk is given 51 again.
    // The trail now runs from 1 to 51.
    EXPECT_EQ(trail.Chunks[kMaxTrailChunks - 1]->SequenceNumber, 51u);
    EXPECT_FALSE(StoredAt(offsets.front()));
    uint16_t points = 0;
    ASSERT_EQ(db_->GetNumTrailPoints(0, points), DSDatabase::kOk);
    // The 51 chunks held one point each. Giving up the oldest leaves 50, and the 200 new ones make
    // 250.
    EXPECT_EQ(points, 50 + 200);
}

TEST_F(LoadTest, OfTwoRecordsOfOneEntryTheLaterWins) {
    UserDataStore& store = db_->Store();
    DSRoute route;
    route.NumRouteLegs = 2;
    route.Legs[0] = 1;
    route.Legs[1] = 2;
    route.Name = Text("Old");
    int32_t old_route = -1;
    ASSERT_EQ(WriteRouteRecord(store, 5, route, old_route), UserDataStore::kAppendOk);
    route.Name = Text("New name");
    route.Reverse = 1;
    int32_t new_route = -1;
    ASSERT_EQ(WriteRouteRecord(store, 5, route, new_route), UserDataStore::kAppendOk);

    DSTrail trail;
    trail.Name = Text("First");
    trail.MaxTrailSize = 100;
    int32_t old_trail = -1;
    ASSERT_EQ(WriteTrailRecord(store, 1, trail, old_trail), UserDataStore::kAppendOk);
    int32_t old_chunk = -1;
    // A chunk is told by its trail and its sequence number, so this one and the later one, both
    // sequence 0 of trail 1, are the same entry. They differ in length, 5 points against 8, which
    // shows below which of them was kept.
    ASSERT_EQ(WriteTrailChunkRecord(store, 1, NumberedPoints(0, 5), 0, old_chunk), UserDataStore::kAppendOk);
    trail.Name = Text("Second");
    int32_t new_trail = -1;
    ASSERT_EQ(WriteTrailRecord(store, 1, trail, new_trail), UserDataStore::kAppendOk);
    int32_t new_chunk = -1;
    ASSERT_EQ(WriteTrailChunkRecord(store, 1, NumberedPoints(10, 8), 0, new_chunk), UserDataStore::kAppendOk);

    int32_t old_icon = -1;
    // An icon has no number, so equal content makes two records the same icon. Icon(3, 5) differs
    // in one value and must survive beside the pair of Icon(3, 4), which leaves two icons out of
    // three records.
    ASSERT_EQ(WriteIconRecord(store, Icon(3, 4), old_icon), UserDataStore::kAppendOk);
    int32_t other_icon = -1;
    ASSERT_EQ(WriteIconRecord(store, Icon(3, 5), other_icon), UserDataStore::kAppendOk);
    int32_t new_icon = -1;
    ASSERT_EQ(WriteIconRecord(store, Icon(3, 4), new_icon), UserDataStore::kAppendOk);

    Reopen();
    const DSRoute& r = *DataStoreProbe::RouteEntry(*db_, 5);
    EXPECT_TRUE(CellStringEqual(r.Name, Text("New name")));
    EXPECT_EQ(r.Reverse, 1);
    // The route comes from a record of its own and therefore counts as saved, unlike a trail that
    // is known by its chunks alone.
    EXPECT_EQ(r.Saved, 1);
    EXPECT_EQ(r.RecordOffset, new_route);
    const DSTrail& t = *DataStoreProbe::TrailEntry(*db_, 1);
    EXPECT_TRUE(CellStringEqual(t.Name, Text("Second")));
    EXPECT_EQ(t.RecordOffset, new_trail);
    ASSERT_EQ(t.NumChunks, 1);
    EXPECT_EQ(t.Chunks[0]->RecordOffset, new_chunk);
    EXPECT_EQ(t.Chunks[0]->Section.PointCount(), 8);
    uint16_t icons = 0;
    ASSERT_EQ(db_->GetNumIcons(icons), DSDatabase::kOk);
    EXPECT_EQ(icons, 2);
    EXPECT_EQ(DataStoreProbe::IconEntry(*db_, 1)->RecordOffset, new_icon);
    // The losers are erased from the log as well, so the next load does not have to decide again.
    for (int32_t offset : {old_route, old_trail, old_chunk, old_icon}) {
        EXPECT_FALSE(StoredAt(offset)) << offset;
    }
    for (int32_t offset : {new_route, new_trail, new_chunk, new_icon, other_icon}) {
        EXPECT_TRUE(StoredAt(offset)) << offset;
    }
    // Only the winners are charged: the route with the 8 cells of "New name", the trail with the 6
    // of "Second", one chunk and two icons. The legs of the route add nothing.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kRouteCharge + 8 + kTrailCharge + 6 + kTrailChunkCharge + 2 * kIconCharge);
    EXPECT_TRUE(CompactionWoken());
}

// A log file that is not whole is set aside with its bytes, and the database
// starts on a new empty log and says so.
TEST_F(LoadTest, AShortLogFileIsSetAsideAndTheDatabaseWorks) {
    const std::string path = dir_.File("short.dat");
    // 1000 bytes of one value are too short for a log. The test uses a database and a path of its
    // own, so the log of the fixture is not touched.
    testing::WriteFile(path, testing::Bytes(1000, 0x5A));
    DSDatabase db;
    EXPECT_EQ(db.Load(path), UserDataStore::kOpenReplaced);
    uint16_t number = 9;
    EXPECT_EQ(db.CreateWaypoint(Waypoint("W"), number), DSDatabase::kOk);
    uint16_t route = 0;
    ASSERT_EQ(db.CreateRoute(route), DSDatabase::kOk);
    // Creating a waypoint and saving a route both have to succeed, which shows that the new log
    // takes records and the database is not just usable in memory.
    EXPECT_EQ(db.SaveRoute(static_cast<int16_t>(route)), DSDatabase::kOk);
    // The index 0 asks for the first name used for setting a log aside. The old bytes must be
    // there unchanged.
    EXPECT_EQ(testing::ReadFile(UserDataStore::LogSetAsideName(path, 0)), testing::Bytes(1000, 0x5A));
}

TEST_F(LoadTest, RecordsOutsideTheTablesAreIgnored) {
    UserDataStore& store = db_->Store();
    int32_t offset = -1;
    // The write functions take any number, so keeping to the table is the task of the load. 1000
    // and 100 are the first numbers past the end of their tables. 65535 would be -1 as a signed
    // 16-bit number, and a check of the upper end alone would let that through.
    ASSERT_EQ(WriteWaypointRecord(store, 1000, Waypoint("W"), offset), UserDataStore::kAppendOk);
    DSRoute route;
    ASSERT_EQ(WriteRouteRecord(store, 100, route, offset), UserDataStore::kAppendOk);
    DSTrail trail;
    ASSERT_EQ(WriteTrailRecord(store, 100, trail, offset), UserDataStore::kAppendOk);
    ASSERT_EQ(WriteTrailChunkRecord(store, 65535, NumberedPoints(0, 3), 0, offset), UserDataStore::kAppendOk);
    Reopen();
    uint16_t count = 9;
    EXPECT_EQ(db_->GetNumWaypoints(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_->GetNumRoutes(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_->GetNumTrails(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
    // An ignored record must not be charged either, or the room it took could never be given back.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
}

// The bytes of the record that write appends to an empty log.
template <typename Write>
testing::Bytes RecordBytes(Write write) {
    testsupport::TempDir dir;
    const std::string path = dir.File("scratch.dat");
    UserDataStore store;
    EXPECT_EQ(store.Open(path, {}), UserDataStore::kOpenOk);
    int32_t offset = -1;
    EXPECT_EQ(write(store, offset), UserDataStore::kAppendOk);
    int32_t type = 0;
    int32_t length = 0;
    // Reading the record back is how its length becomes known, as the write function answers only
    // the offset.
    EXPECT_EQ(store.ReadRecord(offset, type, length), UserDataStore::kRecordValid);
    store.ReleaseRecord();
    // The file is read while the store is still open, so this relies on an append having reached
    // the file when it returns.
    const testing::Bytes file = testing::ReadFile(path);
    // The record takes 6 bytes more than the length ReadRecord reports. The bytes are later put at
    // other offsets, which works because a record does not depend on its own place in the log.
    return testing::Bytes(file.begin() + offset, file.begin() + offset + length + 6);
}

// Which of two records of one entry is newer is told by their place in the
// log counted from its oldest data, not by their offsets: here the log has
// wrapped, and the newer record lies at the lower offset.
TEST_F(LoadTest, OfTwoRecordsOfOneEntryTheNewerInTheLogWinsAfterTheLogWrapped) {
    using testing::Bytes;
    DSRoute route;
    DSMode mode;
    DSGroup group;
    // The entry is taken by value, so the shared route, mode and group stay without a name and the
    // older and newer versions differ in nothing else. The field is passed as a member pointer
    // because each type calls its name differently.
    const auto with_name = [](auto entry, auto name_field, const char* name) {
        entry.*name_field = Text(name);
        return entry;
    };
    const auto option_bytes = [](uint8_t value) {
        DSOptionItem entry;
        const uint8_t data[] = {value, 2};
        EXPECT_TRUE(ByteBlockFromData(entry.Data, data, 2));
        entry.Size = 2;
        return entry;
    };
    // Both modes are listed, so either value of the current mode names an entry of the directory,
    // and the two records differ only in which one is current.
    const auto directory = [](ModeID current) {
        ModeDirectory d;
        d.CurrentMode = current;
        d.NumModes = 2;
        d.Modes[0].Mode = 1;
        d.Modes[1].Mode = 4;
        return d;
    };
    const auto category = [](const char* name) {
        // RecordBytes needs a function that writes, so this returns one for the given name. It
        // keeps the bare pointer, which is sound for the string literals passed here.
        return [name](UserDataStore& s, int32_t& o) {
            CountedList<DSMajorCategory> majors;
            CountedPtr<DSMajorCategory> major = CountedNew<DSMajorCategory>();
            major->Name = Text(name);
            majors.Append(major.Get());
            return WriteCategoryRecord(s, majors, o);
        };
    };
    struct Case {
        const char* name;
        Bytes older;
        Bytes newer;
        bool (*newer_won)(const DSDatabase& db);
    };
    const Case cases[] = {
        {"waypoint",
         RecordBytes([](UserDataStore& s, int32_t& o) { return WriteWaypointRecord(s, 5, Waypoint("Old"), o); }),
         RecordBytes([](UserDataStore& s, int32_t& o) { return WriteWaypointRecord(s, 5, Waypoint("New"), o); }),
         [](const DSDatabase& db) { return CellStringEqual(DataStoreProbe::WaypointEntry(db, 5)->Waypoint.Name, Text("New")); }},
        {"route", RecordBytes([&](UserDataStore& s, int32_t& o) {
             return WriteRouteRecord(s, 5, with_name(route, &DSRoute::Name, "Old"), o);
         }),
         RecordBytes([&](UserDataStore& s, int32_t& o) {
             return WriteRouteRecord(s, 5, with_name(route, &DSRoute::Name, "New"), o);
         }),
         [](const DSDatabase& db) { return CellStringEqual(DataStoreProbe::RouteEntry(db, 5)->Name, Text("New")); }},
        {"trail chunk", RecordBytes([](UserDataStore& s, int32_t& o) {
             return WriteTrailChunkRecord(s, 1, NumberedPoints(0, 3), 4, o);
         }),
         RecordBytes(
             [](UserDataStore& s, int32_t& o) { return WriteTrailChunkRecord(s, 1, NumberedPoints(0, 7), 4, o); }),
         [](const DSDatabase& db) { return DataStoreProbe::TrailEntry(db, 1)->Chunks[0]->Section.PointCount() == 7; }},
        {"mode", RecordBytes([&](UserDataStore& s, int32_t& o) {
             return WriteModeRecord(s, 2, with_name(mode, &DSMode::ModeName, "Old"), o);
         }),
         RecordBytes([&](UserDataStore& s, int32_t& o) {
             return WriteModeRecord(s, 2, with_name(mode, &DSMode::ModeName, "New"), o);
         }),
         [](const DSDatabase& db) { return CellStringEqual(DataStoreProbe::ModeEntry(db, 2)->ModeName, Text("New")); }},
        {"group", RecordBytes([&](UserDataStore& s, int32_t& o) {
             return WriteGroupRecord(s, 2, 3, with_name(group, &DSGroup::GroupName, "Old"), o);
         }),
         RecordBytes([&](UserDataStore& s, int32_t& o) {
             return WriteGroupRecord(s, 2, 3, with_name(group, &DSGroup::GroupName, "New"), o);
         }),
         [](const DSDatabase& db) { return CellStringEqual(DataStoreProbe::GroupEntry(db, 2, 3)->GroupName, Text("New")); }},
        {"option item",
         RecordBytes([&](UserDataStore& s, int32_t& o) { return WriteOptionItemRecord(s, 17, 0, option_bytes(1), o); }),
         RecordBytes([&](UserDataStore& s, int32_t& o) { return WriteOptionItemRecord(s, 17, 0, option_bytes(9), o); }),
         [](const DSDatabase& db) { return DataStoreProbe::OptionEntry(db, 17)->Items[0].Data[0] == 9; }},
        {"mode directory",
         RecordBytes([&](UserDataStore& s, int32_t& o) { return WriteModeDirectoryRecord(s, directory(1), o); }),
         RecordBytes([&](UserDataStore& s, int32_t& o) { return WriteModeDirectoryRecord(s, directory(4), o); }),
         [](const DSDatabase& db) {
             ModeID current = -1;
             // GetCurrentMode is not const, while the other checks only need to read. The cast is
             // valid because the database handed in below is not a const object.
             return const_cast<DSDatabase&>(db).GetCurrentMode(current) == DSDatabase::kOk && current == 4;
         }},
        {"category tree", RecordBytes(category("Old")), RecordBytes(category("New")),
         [](const DSDatabase& db) { return CellStringEqual(DataStoreProbe::Categories(db).First()->Name, Text("New")); }},
    };
    // Read from the oldest data, the log runs from 200,000 to its end and goes on at 0, so the
    // record at 50 comes after the one at 200,000. Comparing plain offsets would pick the wrong
    // one.
    constexpr int32_t kOlder = 200000;
    constexpr int32_t kNewer = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Free from 100,000 to 200,000: the oldest data starts after it.
        Bytes image = testing::FilledImage(0x00);
        testing::Fill(image, 100000, kOlder, 0xFF);
        testing::Put(image, kOlder, c.older);
        testing::Put(image, kNewer, c.newer);
        // The image replaces the log file before Reopen, so the database loaded next sees just
        // these two records and nothing from the case before.
        testing::WriteFile(LogPath(), image);
        Reopen();
        // This confirms that the store found the wrap where the image puts it. If it took another
        // place as the oldest data, the checks below would say nothing about the order.
        ASSERT_EQ(DataStoreProbe::CompactionPosition(db_->Store()), kOlder);
        EXPECT_TRUE(c.newer_won(*db_));
        EXPECT_TRUE(StoredAt(kNewer));
        EXPECT_FALSE(StoredAt(kOlder)) << "the older record is erased";
    }
}

// A current window beyond its group's windows is forgotten at a restart; a
// current mode or group naming no entry comes back as it was set.
TEST_F(LoadTest, CurrentWindowsBeyondTheWindowsAreForgottenCurrentModesAndGroupsKept) {
    // Three windows with different families give group 0 the window indexes 0 to 2, so the 5 set
    // below is out of range and the 2 set later is the last valid one.
    for (uint32_t family : {1u, 2u, 3u}) {
        uint16_t index = 0;
        ASSERT_EQ(db_->AddWindow(1, 0, DSWindow{{family, 0, 0}, 0, 0, 0, 0, 0}, index), DSDatabase::kOk);
    }
    ASSERT_EQ(db_->SaveGroup(1, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetGroupName(1, 2, Text("Kept"), 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveGroup(1, 2), DSDatabase::kOk);
    // The setters accept values that name nothing: window 5 of three, window 0 of a group without
    // windows, group 7 and mode 9. The range is applied to windows at the load, not here.
    ASSERT_EQ(db_->SetCurrentWindow(1, 0, 5), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentWindow(1, 2, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentGroup(1, 7), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentMode(9), DSDatabase::kOk);
    // No group is saved after the current values were set. In the second half they come back with
    // this same call and no SaveGroup, so a group's own record need not be written again for them.
    ASSERT_EQ(db_->WriteModeDirectory(), DSDatabase::kOk);

    Reopen();
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 0)->NumWindows, 3);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 0)->CurrentWindow, kNoWindow);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 2)->CurrentWindow, kNoWindow) << "a group without windows has no current one";
    // It starts at 0 so that the 7 expected below must come from the call; the mode is treated
    // alike.
    GroupID group = 0;
    ASSERT_EQ(db_->GetCurrentGroup(1, group), DSDatabase::kOk);
    EXPECT_EQ(group, 7);
    ModeID mode = 0;
    ASSERT_EQ(db_->GetCurrentMode(mode), DSDatabase::kOk);
    EXPECT_EQ(mode, 9);

    // The same three settings with values that do name entries, to show that the windows above
    // were forgotten for their range and not because current windows are lost at every restart.
    ASSERT_EQ(db_->SetCurrentWindow(1, 0, 2), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentGroup(1, 2), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentMode(1), DSDatabase::kOk);
    ASSERT_EQ(db_->WriteModeDirectory(), DSDatabase::kOk);
    Reopen();
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 0)->CurrentWindow, 2);
    EXPECT_EQ(DataStoreProbe::ModeEntry(*db_, 1)->CurrentGroup, 2);
    ASSERT_EQ(db_->GetCurrentMode(mode), DSDatabase::kOk);
    EXPECT_EQ(mode, 1);
}

// Option 85 saved with a first byte other than 0 empties every family at each
// start, and erases their records, until it is saved with 0 again; options 85
// and 86 and the stored category tree stay.
TEST_F(LoadTest, Option85AsksForEveryFamilyToBeResetAtEachStart) {
    uint16_t number = 0;
    ASSERT_EQ(db_->CreateWaypoint(Waypoint("W"), number), DSDatabase::kOk);
    // The offset is noted now because the entry will be gone after the restart, and the test then
    // needs to ask whether its record went too.
    const int32_t waypoint = DataStoreProbe::WaypointEntry(*db_, 0)->RecordOffset;
    uint16_t index = 0;
    ASSERT_EQ(db_->AddIcon(Icon(1), index, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
    ASSERT_EQ(db_->CreateTrail(number), DSDatabase::kOk);
    ASSERT_EQ(db_->SetModeName(3, Text("M"), 0, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->AddMajorCategory(Text("Roads"), 1, 0), DSDatabase::kOk);
    // Option 10 stands for the ordinary options that the reset removes. Option 85 gets 1, which
    // makes the request, and the other two get 7, so a first byte other than 0 in them must not
    // matter.
    for (int32_t option : {10, 85, 86}) {
        MemoryStream bytes;
        testing::Fill(bytes, {static_cast<uint8_t>(option == 85 ? 1 : 7)});
        ASSERT_EQ(db_->SetOptionItem(option, 0, bytes), DSDatabase::kOk);
    }
    ASSERT_EQ(db_->SaveAll(), DSDatabase::kOk);
    // Read after SaveAll, so that it is the offset of the record that was saved last.
    const int32_t categories = DataStoreProbe::CategoryRecordOffset(*db_);

    // The second pass shows that a reset does not use up the request: option 85 is still stored
    // and the start comes out the same.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Reopen();
        uint16_t count = 9;
        // The six getters share one signature, which a list of member pointers needs. The category
        // count is 0 too, although the record of the tree is still stored, as checked below.
        for (auto get : {&DSDatabase::GetNumWaypoints, &DSDatabase::GetNumIcons, &DSDatabase::GetNumRoutes,
                         &DSDatabase::GetNumTrails, &DSDatabase::GetNumModes, &DSDatabase::GetNumMajorCategories}) {
            ASSERT_EQ(((*db_).*get)(count), DSDatabase::kOk);
            EXPECT_EQ(count, 0);
        }
        ASSERT_EQ(db_->GetNumOptions(count), DSDatabase::kOk);
        // The two that remain are 85 and 86.
        EXPECT_EQ(count, 2);
        EXPECT_EQ(DataStoreProbe::OptionEntry(*db_, 10), nullptr);
        EXPECT_FALSE(StoredAt(waypoint));
        EXPECT_TRUE(StoredAt(categories));
    }

    MemoryStream withdrawn;
    testing::Fill(withdrawn, {0});
    ASSERT_EQ(db_->SetOptionItem(85, 0, withdrawn), DSDatabase::kOk);
    // The request is read from the log at the start, so the 0 has to be saved before reopening.
    // The waypoint made after it gets number 0 in the emptied table and must survive.
    ASSERT_EQ(db_->SaveOptions(85, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->CreateWaypoint(Waypoint("W"), number), DSDatabase::kOk);
    Reopen();
    EXPECT_NE(DataStoreProbe::WaypointEntry(*db_, 0), nullptr);
}

}  // namespace
}  // namespace qp
