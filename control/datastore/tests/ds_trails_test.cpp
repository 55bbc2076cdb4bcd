/*
 * Exercises the trail half of DSDatabase: points are added in sections, gathered into chunks of
 * 200, hidden from the oldest end once a limit is exceeded, and written to a record log. The tests
 * drive the public calls on db_, then compare the points read back with the entry, record offsets
 * and size counter reached through DataStoreProbe. A chunk is written when it fills, while the
 * trail's own record and a part-filled chunk wait for SaveTrail. The later tests fill the log or
 * reopen the database to pin down what survives a failed write or a restart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"

namespace qp {
namespace {

using testing::NumberedPoints;
using testing::Text;

// Adds trail helpers to the shared database fixture. Those that return a value use EXPECT, because
// a fatal gtest assertion needs a function that returns void; after a failure in a helper the test
// therefore goes on with whatever value came back.
class TrailTest : public testing::DatabaseTest {
protected:
    // CreateTrail hands out a uint16_t while the other calls take an int16_t, hence the casts. The
    // limit has to be set before points are added, since a new trail starts with limit 0 and would
    // take none.
    int16_t MakeTrail(int16_t limit) {
        uint16_t number = 0;
        EXPECT_EQ(db_->CreateTrail(number), DSDatabase::kOk);
        EXPECT_EQ(db_->SetMaxTrailSize(static_cast<int16_t>(number), limit), DSDatabase::kOk);
        return static_cast<int16_t>(number);
    }

    uint16_t NumPoints(int16_t trail) {
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumTrailPoints(trail, count), DSDatabase::kOk);
        return count;
    }

    // The numbers of the trail's points (see NumberedPoints); a point that
    // starts a new line is given as its number negated minus one.
    std::vector<int32_t> Points(int16_t trail) {
        // Positions count from the oldest visible point, so 0 and NumPoints cover the whole
        // visible trail. Asking for one more would give kNotFound and an empty section.
        DSTrailSection section;
        EXPECT_EQ(db_->GetTrailSection(trail, 0, static_cast<int16_t>(NumPoints(trail)), section), DSDatabase::kOk);
        std::vector<int32_t> points;
        for (int16_t i = 0; i < section.PointCount(); ++i) {
            const MPosition& p = section.PositionAt(i);
            // The numbered points carry their number in MLat and its negative in MLon, so this
            // catches a position whose two halves got out of step.
            EXPECT_EQ(p.MLon, -p.MLat);
            // The extra minus one keeps point 0 recognisable when it starts a line: it becomes -1,
            // where plain negation would give 0 again. Point 70 becomes -71.
            points.push_back(section.GetContinuous(i) ? p.MLat : -p.MLat - 1);
        }
        return points;
    }

    std::vector<uint32_t> ChunkSequence(int16_t trail) {
        // The entry is dereferenced unchecked, so the trail must exist.
        const DSTrail& entry = *DataStoreProbe::TrailEntry(*db_, trail);
        std::vector<uint32_t> sequence;
        for (int32_t i = 0; i < entry.NumChunks; ++i) {
            sequence.push_back(entry.Chunks[i]->SequenceNumber);
        }
        return sequence;
    }

    // The chunk records the log holds for the trail, by chunk.
    std::vector<bool> ChunksStored(int16_t trail) {
        // Asks the log and not the Saved flag, so a flag set without a record behind it would be
        // noticed.
        const DSTrail& entry = *DataStoreProbe::TrailEntry(*db_, trail);
        std::vector<bool> stored;
        for (int32_t i = 0; i < entry.NumChunks; ++i) {
            stored.push_back(StoredAt(entry.Chunks[i]->RecordOffset));
        }
        return stored;
    }
};

// Both ends are included, so Range(500, 999) has 500 numbers. A last below first gives an empty
// vector.
std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> numbers;
    for (int32_t k = first; k <= last; ++k) {
        numbers.push_back(k);
    }
    return numbers;
}

// A limit of 0 is not an error: the addition reports kOk and the points are dropped. The number
// and size start at 9 so that a call that left them unwritten would fail the comparison.
TEST_F(TrailTest, ANewTrailTakesNoPointsUntilItHasALimit) {
    uint16_t number = 9;
    ASSERT_EQ(db_->CreateTrail(number), DSDatabase::kOk);
    EXPECT_EQ(number, 0);
    uint16_t size = 9;
    ASSERT_EQ(db_->GetMaxTrailSize(0, size), DSDatabase::kOk);
    EXPECT_EQ(size, 0);
    uint8_t visible = 0;
    ASSERT_EQ(db_->GetTrailVisible(0, visible), DSDatabase::kOk);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(db_->AddTrailSection(0, NumberedPoints(0, 10)), DSDatabase::kOk);
    EXPECT_EQ(NumPoints(0), 0);
    // Creation charges for the trail alone and writes no record; -1 is the offset of a trail that
    // has not been written.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, 0)->RecordOffset, -1);
}

// At 600 points 100 are hidden in chunk 0. At 700 the hidden count reaches 200, so chunk 0 goes
// and the count restarts at 0 in chunk 1. At 1000 points 500 are hidden: 400 went with chunks 0
// and 1, and 100 are in chunk 2.
TEST_F(TrailTest, TenSectionsOfHundredUnderALimitOf500) {
    const int16_t trail = MakeTrail(500);
    std::vector<int32_t> chunk_offsets;
    // After each section: the first chunk's sequence number and the points
    // hidden in it. A chunk goes as soon as all of its points are over.
    std::vector<std::pair<uint32_t, int16_t>> oldest;
    for (int32_t s = 0; s < 10; ++s) {
        ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(100 * s, 100)), DSDatabase::kOk);
        const DSTrail& entry = *DataStoreProbe::TrailEntry(*db_, trail);
        // Sections 1 and 3 bring the total to 200 and 400, the moments when chunks 0 and 1 fill.
        // Their offsets are taken here because the entry no longer holds these chunks at the end.
        if (s == 1 || s == 3) {
            chunk_offsets.push_back(entry.Chunks[entry.NumChunks - 1]->RecordOffset);
        }
        oldest.emplace_back(entry.Chunks[0]->SequenceNumber, entry.DroppedPoints);
    }
    EXPECT_EQ(oldest, (std::vector<std::pair<uint32_t, int16_t>>{
                          {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 100}, {1, 0}, {1, 100}, {2, 0}, {2, 100}}));
    EXPECT_EQ(NumPoints(trail), 500);
    EXPECT_EQ(Points(trail), Range(500, 999));
    EXPECT_EQ(ChunkSequence(trail), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->DroppedPoints, 100);
    // Sequence numbers are not reused after a drop: chunks 0 to 4 were made, so the next is 5
    // although three remain.
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->NextSequence, 5u);
    EXPECT_EQ(ChunksStored(trail), (std::vector<bool>{true, true, true}));
    // Chunks 0 and 1 were written when they filled and erased when dropped.
    ASSERT_EQ(chunk_offsets.size(), 2u);
    for (int32_t offset : chunk_offsets) {
        EXPECT_NE(offset, -1);
        EXPECT_FALSE(StoredAt(offset));
    }
    // The charge goes by chunk, not by visible point, so chunk 2 counts in full although half of
    // it is hidden.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge + 3 * kTrailChunkCharge);
}

// The oldest 50 points are left out before chunks are filled, not stored and then hidden. Chunk 0
// holds 50 to 249 and chunk 1 holds 250 to 299, the 50 points checked at the end; storing all 300
// would put 100 there.
TEST_F(TrailTest, ASectionLongerThanTheLimitKeepsItsNewestPoints) {
    const int16_t trail = MakeTrail(250);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 300, 100)), DSDatabase::kOk);
    std::vector<int32_t> expected = Range(50, 299);
    // Position i shows point 50 + i, so the line starts at points 100 and 200 sit at positions 50
    // and 150.
    expected[50] = -101;
    expected[150] = -201;
    EXPECT_EQ(Points(trail), expected);
    const DSTrail& entry = *DataStoreProbe::TrailEntry(*db_, trail);
    ASSERT_EQ(entry.NumChunks, 2);
    EXPECT_EQ(entry.Chunks[0]->Saved, 1);
    EXPECT_EQ(ChunksStored(trail), (std::vector<bool>{true, false}));
    EXPECT_EQ(entry.Chunks[1]->Section.PointCount(), 50);
}

TEST_F(TrailTest, LoweringTheLimitHidesTheOldestPoints) {
    const int16_t trail = MakeTrail(300);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 250)), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    ASSERT_EQ(db_->SetMaxTrailSize(trail, 120), DSDatabase::kOk);
    // The limit is part of what SaveTrail stores, so changing it makes a saved trail unsaved
    // again.
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->Saved, 0);
    EXPECT_EQ(Points(trail), Range(130, 249));
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->NumChunks, 2);
    // 250 points under a limit of 120 hide 130. That is fewer than the 200 in chunk 0, so both
    // chunks stay.
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->DroppedPoints, 130);

    // A limit inside the second chunk drops the first with its record.
    const int32_t first = DataStoreProbe::TrailEntry(*db_, trail)->Chunks[0]->RecordOffset;
    ASSERT_EQ(db_->SetMaxTrailSize(trail, 20), DSDatabase::kOk);
    // With 20 allowed, 230 points are over: the 200 of chunk 0 and 30 of chunk 1. The offset had
    // to be read before the call, since the entry does not lead to a dropped chunk.
    EXPECT_EQ(Points(trail), Range(230, 249));
    EXPECT_EQ(ChunkSequence(trail), std::vector<uint32_t>{1});
    EXPECT_FALSE(StoredAt(first));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge + kTrailChunkCharge);

    // Raising it does not bring hidden points back.
    ASSERT_EQ(db_->SetMaxTrailSize(trail, 1000), DSDatabase::kOk);
    EXPECT_EQ(NumPoints(trail), 20);
}

TEST_F(TrailTest, LimitStatuses) {
    const int16_t trail = MakeTrail(0);
    struct Case {
        int16_t trail;
        int16_t size;
        uint32_t status;
    };
    // The size is checked before the trail: 10001 gives kBadNumber even for trail 7, which does
    // not exist, and kNotFound comes up once the size is acceptable. 10000 is still taken.
    for (const Case& c : {Case{trail, 10001, DSDatabase::kBadNumber}, Case{7, 10001, DSDatabase::kBadNumber},
                          Case{7, 100, DSDatabase::kNotFound}, Case{-1, 100, DSDatabase::kNotFound},
                          Case{trail, 10000, DSDatabase::kOk}}) {
        EXPECT_EQ(db_->SetMaxTrailSize(c.trail, c.size), c.status) << c.trail << " " << c.size;
    }
    uint16_t size = 9;
    EXPECT_EQ(db_->GetMaxTrailSize(7, size), DSDatabase::kNotFound);
    // The failed getter overwrites its out value, so a caller that ignores the status sees 0 and
    // not its old 9.
    EXPECT_EQ(size, 0);
    ASSERT_EQ(db_->GetMaxTrailSize(trail, size), DSDatabase::kOk);
    EXPECT_EQ(size, 10000);

    // A negative limit takes nothing and drops nothing.
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 10)), DSDatabase::kOk);
    ASSERT_EQ(db_->SetMaxTrailSize(trail, -5), DSDatabase::kOk);
    EXPECT_EQ(db_->AddTrailSection(trail, NumberedPoints(10, 10)), DSDatabase::kOk);
    EXPECT_EQ(Points(trail), Range(0, 9));
    ASSERT_EQ(db_->GetMaxTrailSize(trail, size), DSDatabase::kOk);
    // The negative limit is read back through a uint16_t, so -5 becomes 65536 - 5 = 65531.
    EXPECT_EQ(size, 65531);
}

TEST_F(TrailTest, SectionRanges) {
    const int16_t trail = MakeTrail(1000);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 450)), DSDatabase::kOk);
    struct Case {
        int16_t trail;
        int16_t start;
        int16_t count;
        uint32_t status;
        int32_t first;
    };
    // The 450 points lie in chunks of 200, 200 and 50, so start 199 with count 2 takes one point
    // from each side of a chunk edge. The end is a valid start for an empty range: 450 with 0
    // succeeds and 451 with 0 does not. Start 151 with 300 fails because it would end at 451.
    for (const Case& c : {Case{trail, 0, 450, DSDatabase::kOk, 0}, Case{trail, 150, 300, DSDatabase::kOk, 150},
                          Case{trail, 199, 2, DSDatabase::kOk, 199}, Case{trail, 450, 0, DSDatabase::kOk, 0},
                          Case{trail, 151, 300, DSDatabase::kNotFound, 0},
                          Case{trail, 451, 0, DSDatabase::kNotFound, 0}, Case{trail, -1, 5, DSDatabase::kNotFound, 0},
                          Case{trail, 0, -1, DSDatabase::kNotFound, 0}, Case{5, 0, 1, DSDatabase::kNotFound, 0}}) {
        SCOPED_TRACE(::testing::Message() << "trail " << c.trail << " from " << c.start << ", " << c.count);
        // Begins with three points, so a refused request has to empty the section and a granted
        // one has to replace them, not append.
        DSTrailSection section = NumberedPoints(0, 3);
        EXPECT_EQ(db_->GetTrailSection(c.trail, c.start, c.count, section), c.status);
        const int16_t expected = c.status == DSDatabase::kOk ? c.count : 0;
        ASSERT_EQ(section.PointCount(), expected);
        for (int16_t i = 0; i < expected; ++i) {
            EXPECT_EQ(section.PositionAt(i).MLat, c.first + i);
        }
    }
    uint16_t count = 9;
    EXPECT_EQ(db_->GetNumTrailPoints(5, count), DSDatabase::kNotFound);
    EXPECT_EQ(count, 0);
}

TEST_F(TrailTest, ChunksKeepEveryPointsBreaks) {
    const int16_t trail = MakeTrail(1000);
    // Sections of 130 do not line up with chunks of 200: the second is split after 70 points and
    // the fourth after 10. Line starts fall on numbers divisible by 70, so 140 lands in chunk 0
    // and 210 in chunk 1, and a flag shifted by the split would show.
    for (int32_t first : {0, 130, 260, 390}) {
        ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(first, 130, 70)), DSDatabase::kOk);
    }
    std::vector<int32_t> expected = Range(0, 519);
    for (int32_t k = 0; k < 520; k += 70) {
        expected[k] = -k - 1;
    }
    EXPECT_EQ(Points(trail), expected);
    EXPECT_EQ(ChunkSequence(trail), (std::vector<uint32_t>{0, 1, 2}));
    // 520 points leave 120 in chunk 2, which is not full and so has not been written.
    EXPECT_EQ(ChunksStored(trail), (std::vector<bool>{true, true, false}));
}

TEST_F(TrailTest, NamesVisibilityAndSaves) {
    const int16_t trail = MakeTrail(1000);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 250)), DSDatabase::kOk);
    ASSERT_EQ(db_->SetTrailName(trail, Text("Morning")), DSDatabase::kOk);
    // The name is charged by its length, 7 here, beside the trail and the two chunks that 250
    // points need.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge + 7 + 2 * kTrailChunkCharge);
    ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    // SaveTrail also writes the last chunk, which holds 50 points and would otherwise wait until
    // it filled.
    EXPECT_EQ(ChunksStored(trail), (std::vector<bool>{true, true}));
    const int32_t record = DataStoreProbe::TrailEntry(*db_, trail)->RecordOffset;
    EXPECT_TRUE(StoredAt(record));

    // Nothing unsaved: nothing is written.
    const int32_t write_position = DataStoreProbe::LogWritePosition(db_->Store());
    ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::LogWritePosition(db_->Store()), write_position);

    // The same name still makes the trail unsaved.
    ASSERT_EQ(db_->SetTrailName(trail, Text("Morning")), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    // The save writes a new record at another offset and erases the old one, so an offset read
    // before a save must be read anew.
    EXPECT_NE(DataStoreProbe::TrailEntry(*db_, trail)->RecordOffset, record);
    EXPECT_FALSE(StoredAt(record));

    ASSERT_EQ(db_->SetTrailVisible(trail, 0), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->Saved, 0);
    uint8_t visible = 1;
    ASSERT_EQ(db_->GetTrailVisible(trail, visible), DSDatabase::kOk);
    EXPECT_EQ(visible, 0);

    // The status for a missing trail depends on the call: naming, saving and adding give
    // kBadNumber, while visibility and the name getter give kNotFound. A caller cannot test for
    // one code alone.
    EXPECT_EQ(db_->SetTrailName(9, Text("X")), DSDatabase::kBadNumber);
    EXPECT_EQ(db_->SaveTrail(9), DSDatabase::kBadNumber);
    EXPECT_EQ(db_->AddTrailSection(9, NumberedPoints(0, 1)), DSDatabase::kBadNumber);
    EXPECT_EQ(db_->SetTrailVisible(9, 1), DSDatabase::kNotFound);
    EXPECT_EQ(db_->GetTrailVisible(9, visible), DSDatabase::kNotFound);
    EXPECT_EQ(visible, 0);
    CellString name = Text("stale");
    EXPECT_EQ(db_->GetTrailName(9, name), DSDatabase::kNotFound);
    EXPECT_EQ(CellStringLength(name), 0);
}

TEST_F(TrailTest, DeletionErasesTheTrailAndChunkRecords) {
    db_->DeleteAllTrails();
    const int16_t kept = MakeTrail(10);
    const int16_t trail = MakeTrail(1000);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 450)), DSDatabase::kOk);
    ASSERT_EQ(db_->SetTrailName(trail, Text("Gone")), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    // The offsets are gathered before the deletion takes the entry away: one for the trail and
    // three for the chunks of 450 points, the last of them written by SaveTrail.
    std::vector<int32_t> offsets = {DataStoreProbe::TrailEntry(*db_, trail)->RecordOffset};
    for (int32_t i = 0; i < DataStoreProbe::TrailEntry(*db_, trail)->NumChunks; ++i) {
        offsets.push_back(DataStoreProbe::TrailEntry(*db_, trail)->Chunks[i]->RecordOffset);
    }
    db_->DeleteTrail(trail);
    for (int32_t offset : offsets) {
        EXPECT_FALSE(StoredAt(offset)) << offset;
    }
    EXPECT_TRUE(CompactionWoken());
    // What remains is the charge for the kept trail, which has neither points nor a name.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge);
    uint16_t index = 9;
    ASSERT_EQ(db_->GetTrailIndex(kept, index), DSDatabase::kOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(db_->GetTrailIndex(trail, index), DSDatabase::kNotFound);
    // The number no longer names a trail, so this second deletion has no effect. Discharging it
    // twice would show in the counter, which must end at exactly 0.
    db_->DeleteTrail(trail);
    db_->DeleteAllTrails();
    uint16_t count = 9;
    ASSERT_EQ(db_->GetNumTrails(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
    uint16_t number = 9;
    EXPECT_EQ(db_->GetTrailNum(0, number), DSDatabase::kNotFound);
    EXPECT_EQ(number, 0);
}

TEST_F(TrailTest, FullChunksSurviveARestartWithoutASave) {
    const int16_t trail = MakeTrail(1000);
    ASSERT_EQ(db_->SetTrailName(trail, Text("Unsaved")), DSDatabase::kOk);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 450)), DSDatabase::kOk);
    // The log holds chunks 0 and 1 but no trail record, so the trail is rebuilt from its chunks
    // alone. The last 50 points and the name are lost, the limit becomes the 400 points found in
    // place of 1000, and numbering goes on at 2.
    Reopen();
    EXPECT_EQ(Points(trail), Range(0, 399));
    CellString name;
    ASSERT_EQ(db_->GetTrailName(trail, name), DSDatabase::kOk);
    EXPECT_EQ(CellStringLength(name), 0);
    uint16_t size = 0;
    ASSERT_EQ(db_->GetMaxTrailSize(trail, size), DSDatabase::kOk);
    EXPECT_EQ(size, 400);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->NextSequence, 2u);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kTrailCharge + 2 * kTrailChunkCharge);
}

TEST_F(TrailTest, FullLogWhileChunksFill) {
    const int16_t trail = MakeTrail(1000);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 150)), DSDatabase::kOk);
    const int16_t empty = MakeTrail(1000);
    FillLog();
    // Read after chunk 0 was made. The charge goes by chunk, so topping it up from 150 to 200
    // points leaves the counter as it is.
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);

    // The last chunk fills but cannot be written: the rest is not added, and
    // the next addition tries the write again first.
    EXPECT_EQ(db_->AddTrailSection(trail, NumberedPoints(150, 100)), DSDatabase::kNoRoom);
    EXPECT_EQ(Points(trail), Range(0, 199));
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->Chunks[0]->Saved, 0);
    EXPECT_EQ(db_->AddTrailSection(trail, NumberedPoints(200, 10)), DSDatabase::kNoRoom);
    EXPECT_EQ(NumPoints(trail), 200);

    // A new chunk that fills and cannot be written is taken out again; its
    // sequence number stays used.
    EXPECT_EQ(db_->AddTrailSection(empty, NumberedPoints(0, 250)), DSDatabase::kNoRoom);
    EXPECT_EQ(NumPoints(empty), 0);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, empty)->NumChunks, 0);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, empty)->NextSequence, 1u);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
}

TEST_F(TrailTest, FullLogKeepsANewTrailAndRestoresASavedOne) {
    const int16_t stored = MakeTrail(1000);
    ASSERT_EQ(db_->SetTrailName(stored, Text("Stored")), DSDatabase::kOk);
    ASSERT_EQ(db_->AddTrailSection(stored, NumberedPoints(0, 250)), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveTrail(stored), DSDatabase::kOk);
    // These points grow chunk 1 from 50 to 70 in memory while its record still holds 50; the
    // restore below loses them.
    ASSERT_EQ(db_->AddTrailSection(stored, NumberedPoints(250, 20)), DSDatabase::kOk);
    ASSERT_EQ(db_->SetTrailName(stored, Text("Renamed")), DSDatabase::kOk);
    ASSERT_EQ(db_->SetTrailVisible(stored, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetMaxTrailSize(stored, 900), DSDatabase::kOk);
    const int16_t fresh = MakeTrail(500);
    ASSERT_EQ(db_->SetTrailName(fresh, Text("Fresh")), DSDatabase::kOk);
    ASSERT_EQ(db_->AddTrailSection(fresh, NumberedPoints(0, 30)), DSDatabase::kOk);
    FillLog();

    // Never stored: it stays, unsaved, with all its points.
    EXPECT_EQ(db_->SaveTrail(fresh), DSDatabase::kNoRoom);
    // A failed save must not remove the entry, and the ASSERT keeps the next line from reading
    // through null.
    ASSERT_NE(DataStoreProbe::TrailEntry(*db_, fresh), nullptr);
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, fresh)->Saved, 0);
    EXPECT_EQ(Points(fresh), Range(0, 29));

    // Stored before: its stored name, limit, flag and chunks come back.
    EXPECT_EQ(db_->SaveTrail(stored), DSDatabase::kNoRoom);
    CellString name;
    ASSERT_EQ(db_->GetTrailName(stored, name), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("Stored")));
    uint16_t size = 0;
    ASSERT_EQ(db_->GetMaxTrailSize(stored, size), DSDatabase::kOk);
    EXPECT_EQ(size, 1000);
    uint8_t visible = 0;
    ASSERT_EQ(db_->GetTrailVisible(stored, visible), DSDatabase::kOk);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(Points(stored), Range(0, 249));
    // Memory and log agree again after the fallback, so the trail counts as saved. The edits made
    // since the last save are gone, which a caller must expect from kNoRoom here.
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, stored)->Saved, 1);
    // The names count 6 for "Stored" and 5 for "Fresh"; the 7 of "Renamed" is given back. The
    // stored trail has two chunks and the fresh one has one.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 2 * kTrailCharge + 6 + 5 + 3 * kTrailChunkCharge);
}

// The stored first chunk can hold fewer points than the limit hid in memory.
TEST_F(TrailTest, ARestoredTrailShowsWhatTheLogHolds) {
    const int16_t trail = MakeTrail(1000);
    ASSERT_EQ(db_->AddTrailSection(trail, NumberedPoints(0, 50)), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveTrail(trail), DSDatabase::kOk);
    FillLog();
    // The 150 points fill chunk 0 exactly and stay in memory, yet the status is kNoRoom because
    // the full chunk could not be written.
    EXPECT_EQ(db_->AddTrailSection(trail, NumberedPoints(50, 150)), DSDatabase::kNoRoom);
    ASSERT_EQ(db_->SetMaxTrailSize(trail, 90), DSDatabase::kOk);
    EXPECT_EQ(Points(trail), Range(110, 199));
    EXPECT_EQ(db_->SaveTrail(trail), DSDatabase::kNoRoom);
    EXPECT_EQ(Points(trail), Range(0, 49));
    // The limit of 90 hid 110 of 200 points, but the restored chunk holds 50. Keeping 110 would
    // hide more points than there are, so the count starts from 0 again.
    EXPECT_EQ(DataStoreProbe::TrailEntry(*db_, trail)->DroppedPoints, 0);
}

}  // namespace
}  // namespace qp
