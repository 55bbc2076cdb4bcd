// The user-data stream: its bytes, the merge of what it reads into the store,
// the progress of both sides, and streams that are cut or damaged.
#include "control/search/user_data_stream.h"

#include <gtest/gtest.h>

#include <memory>

#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/search/tests/user_data_fixture.h"

namespace qp::testing {
namespace {

// Fills a store, writes it out as bytes, reads those bytes into another store and compares counts,
// single items and the percentages posted on the way. Writing and reading post to the same
// mailbox, and the drain for one side reports a failure on messages of the other, so a test that
// checks both drains between the two steps. The second store is replaced each time a new one is
// asked for, which ends the life of the one before, so a reference to it must not be kept across
// that call. Hand-written byte arrays stand beside the round trips because a writer and reader
// that shared a mistake would still agree with each other.
class UserDataStreamTest : public DatabaseTest {
protected:
    Bytes Write(uint16_t types) {
        ByteVectorStream out;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper has to
        // return the bytes.
        EXPECT_EQ(WriteUserDataStream(*db_, types, out, MailboxAddress(progress_)), 0u);
        return out.Written();
    }
    // Reads the bytes into the given store, seven bytes at a time.
    uint32_t Read(DSDatabase& db, uint16_t types, const Bytes& bytes) {
        // Seven is no multiple of the two- and four-byte fields, so chunk borders fall inside
        // numbers and the reader must join a value from two chunks.
        ChunkedStream in(bytes, 7);
        return ReadUserDataStream(db, types, in, MailboxAddress(progress_));
    }
    // A second, empty store over a log of its own.
    DSDatabase& Empty() {
        other_ = std::make_unique<DSDatabase>();
        EXPECT_EQ(other_->Load(dir_.File("other.dat")), UserDataStore::kOpenOk);
        return *other_;
    }
    void TearDown() override {
        CountedPtr<Message> message;
        while (MailboxTake(progress_, message) == 0) {
        }
        // Drops any message the handle still holds. The second store goes next, before the base
        // class tears down, because its log lies in the directory of the fixture.
        message = nullptr;
        other_.reset();
        DatabaseTest::TearDown();
    }

    Mailbox progress_;
    std::unique_ptr<DSDatabase> other_;
};

TEST_F(UserDataStreamTest, NoTypesGiveTheHeaderAndFourEmptyCounts) {
    FillStore(*db_);
    const Bytes bytes = Write(0);
    // Four header bytes starting with version 2, then a 16-bit zero for each of waypoints, routes,
    // icons and trails. The store is filled, so the zeros come from the empty type mask.
    EXPECT_EQ(bytes, (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    DSDatabase& target = Empty();
    EXPECT_EQ(Read(target, 15, bytes), 0u);
    EXPECT_EQ(CountsOf(target), StoreCounts{});
    // The read has posted to this mailbox too, and a load message would be reported as unexpected
    // here, so this covers both sides.
    EXPECT_TRUE(DrainSave(progress_).progress.empty());
}

TEST_F(UserDataStreamTest, AWaypointGoesOutByteForByte) {
    DSWaypoint waypoint = Waypoint("A", 0x01020304, -2);
    waypoint.Altitude = 5;
    waypoint.SymbolID = 0x0708;
    waypoint.WaypointType = -1;
    uint16_t number = 0;
    ASSERT_EQ(db_->CreateWaypoint(waypoint, number), DSDatabase::kOk);
    // Numbers go out low byte first: 0x01020304 becomes 4, 3, 2, 1 and -2 becomes FE FF FF FF. A
    // text is a four-byte length followed by its characters, so the empty second text is four
    // zeros. The symbol takes four bytes, the type two.
    EXPECT_EQ(Write(1), (Bytes{2, 0, 0, 0,                                            // header
                               1, 0, 0, 0,                                            // count, number 0
                               4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 5,    0,    0, 0,  // position, altitude
                               1, 0, 0, 0, 'A',                                       // name
                               0, 0, 0, 0,                                            // second text
                               0, 0, 0, 0, 8,    7,    0,    0,    0xFF, 0xFF,        // time, symbol, type
                               0, 0, 0, 0, 0,    0}));                                // routes, icons, trails
}

TEST_F(UserDataStreamTest, ARouteCarriesItsLegsAndCreatesThemWhenRead) {
    FillStore(*db_);
    const Bytes bytes = Write(kDRRoutes);
    EXPECT_EQ(bytes[4], 0) << "no waypoint section";
    DSDatabase& target = Empty();
    EXPECT_EQ(Read(target, kDRRoutes, bytes), 0u);
    // Both waypoints arrive through the legs of the route alone, although the waypoint section was
    // empty and its type not selected.
    EXPECT_EQ(CountsOf(target), (StoreCounts{2, 1, 0, 0}));
    uint16_t leg = 0;
    DSWaypoint first;
    ASSERT_EQ(target.GetRouteLeg(0, 0, leg), DSDatabase::kOk);
    ASSERT_EQ(target.GetWaypoint(static_cast<int16_t>(leg), first), DSDatabase::kOk);
    DSWaypoint stored;
    uint16_t stored_leg = 0;
    ASSERT_EQ(db_->GetRouteLeg(0, 0, stored_leg), DSDatabase::kOk);
    ASSERT_EQ(db_->GetWaypoint(static_cast<int16_t>(stored_leg), stored), DSDatabase::kOk);
    // Compared by content, since the same waypoint may have different numbers in the two stores.
    EXPECT_TRUE(first.IsEqual(stored));
    uint8_t reverse = 0;
    ASSERT_EQ(target.GetRouteDirection(0, reverse), DSDatabase::kOk);
    EXPECT_EQ(reverse, 1);
}

TEST_F(UserDataStreamTest, ATrailOf450PointsGoesOutIn200_200_50) {
    FillStore(*db_);
    const Bytes bytes = Write(kDRTrails);
    // Header, three empty counts, trail count, name "Track", Visible, P, limit.
    size_t at = 4 + 6 + 2 + 4 + 5 + 1;
    EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 450);
    // Steps over the point count and the limit, two bytes each, to the first section.
    at += 4;
    for (int expected : {200, 200, 50}) {
        // Must stop the test, not just record a failure: the next line reads two bytes at this
        // place.
        ASSERT_LT(at + 1, bytes.size());
        EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, expected);
        // A section is a two-byte count and nine bytes a point: two four-byte coordinates and one
        // byte for the line start. The first section of 200 thus takes 1802 bytes.
        at += 2 + static_cast<size_t>(expected) * 9;
    }
    // Trails are the last section and there is one trail, so the walk must end exactly at the end
    // of the stream.
    EXPECT_EQ(at, bytes.size());
}

TEST_F(UserDataStreamTest, LoadingTheSameStreamTwiceAddsNothing) {
    FillStore(*db_);
    const Bytes bytes = Write(15);
    DSDatabase& target = Empty();
    ASSERT_EQ(Read(target, 15, bytes), 0u);
    const StoreCounts once = CountsOf(target);
    EXPECT_EQ(once, CountsOf(*db_));
    EXPECT_EQ(Read(target, 15, bytes), 0u);
    EXPECT_EQ(CountsOf(target), once);
    // The stored items themselves must also be recognised as equal, not only copies made by an
    // earlier load.
    EXPECT_EQ(Read(*db_, 15, bytes), 0u) << "into the store it came from";
    EXPECT_EQ(CountsOf(*db_), once);
}

// The merge takes, of several equal stored waypoints, the first in the
// store's order, and takes waypoints that differ only in a text apart; an
// icon equal to a stored one is not added again.
TEST_F(UserDataStreamTest, TheMergeFindsTheFirstEqualWaypointAndTellsTextsApart) {
    FillStore(*db_);
    const Bytes bytes = Write(kDRRoutes | kDRIcons);
    DSWaypoint harbour;
    uint16_t first_leg = 0;
    ASSERT_EQ(db_->GetRouteLeg(0, 0, first_leg), DSDatabase::kOk);
    ASSERT_EQ(db_->GetWaypoint(static_cast<int16_t>(first_leg), harbour), DSDatabase::kOk);
    // Differs from the stream's waypoint in the second text alone and has a lower number than the
    // true matches, so a search that ignored this text would stop at it.
    DSWaypoint other_comment = harbour;
    other_comment.SecondText = Text("another");

    DSDatabase& target = Empty();
    uint16_t n = 0;
    ASSERT_EQ(target.CreateWaypoint(Waypoint("X", 1, 1), n), DSDatabase::kOk);              // 0
    ASSERT_EQ(target.CreateWaypoint(other_comment, n), DSDatabase::kOk);                     // 1
    ASSERT_EQ(target.CreateWaypoint(Waypoint("Y", 2, 2), n), DSDatabase::kOk);              // 2
    ASSERT_EQ(target.CreateWaypoint(harbour, n), DSDatabase::kOk);                           // 3
    ASSERT_EQ(target.CreateWaypoint(harbour, n), DSDatabase::kOk);                           // 4
    // Frees number 3 so that the next creation takes it again. The waypoint at 3 is then younger
    // than its equal at 4, and finding 3 shows that the number decides, not the age.
    target.DeleteWaypoint(3);
    ASSERT_EQ(target.CreateWaypoint(harbour, n), DSDatabase::kOk);                           // 3 again
    uint16_t icon = 0;
    ASSERT_EQ(target.AddIcon(Icon(40, 3), icon, 1), DSDatabase::kOk);
    const StoreCounts before = CountsOf(target);

    EXPECT_EQ(Read(target, kDRRoutes | kDRIcons, bytes), 0u);
    uint16_t expected = 0;
    ASSERT_TRUE(DRFindEqualWaypoint(target, harbour, expected));
    EXPECT_EQ(expected, 3);
    uint16_t leg = 0;
    ASSERT_EQ(target.GetRouteLeg(0, 0, leg), DSDatabase::kOk);
    EXPECT_EQ(leg, expected);
    // The route's second waypoint is new; nothing else is.
    EXPECT_EQ(CountsOf(target), (StoreCounts{static_cast<uint16_t>(before.waypoints + 1), 1, before.icons, 0}));
}

TEST_F(UserDataStreamTest, OnlyTheSelectedSectionsAreStored) {
    FillStore(*db_);
    const Bytes bytes = Write(15);
    DSDatabase& target = Empty();
    // Icons follow the waypoints and routes, so the reader has to parse both unselected sections
    // to reach them, yet must not create the waypoints of the route legs.
    EXPECT_EQ(Read(target, kDRIcons, bytes), 0u);
    EXPECT_EQ(CountsOf(target), (StoreCounts{0, 0, 1, 0}));
}

TEST_F(UserDataStreamTest, AnotherVersionIsABadStreamAndTouchesNothing) {
    for (uint8_t version : {1, 3}) {
        Bytes bytes = Write(0);
        bytes[0] = version;
        DSDatabase& target = Empty();
        EXPECT_EQ(Read(target, 15, bytes), kDRBadStream) << int{version};
        EXPECT_EQ(CountsOf(target), StoreCounts{});
    }
    // Writing with no types posts no progress, so the mailbox holds only what the refused reads
    // posted, which must be nothing.
    EXPECT_TRUE(DrainLoad(progress_).progress.empty());
}

TEST_F(UserDataStreamTest, AFullStoreRefusesAndKeepsWhatCameBefore) {
    // Leaves exactly one free place. The positions start at 1000 to stay apart from the three
    // icons read below, because an equal icon would be merged and take no place.
    for (int32_t i = 0; i < kMaxIcons - 1; ++i) {
        uint16_t index = 0;
        ASSERT_EQ(db_->AddIcon(Icon(i + 1000, 1), index, 0), DSDatabase::kOk);
    }
    // Three icons that the store does not hold: only the first fits.
    const Bytes bytes{2, 0, 0, 0, 0, 0, 0, 0, 3, 0,  //
                      1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 2, 0,
                      0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0,  //
                      0, 0};
    EXPECT_EQ(Read(*db_, 15, bytes), kDRStoreRefused);
    uint16_t icons = 0;
    ASSERT_EQ(db_->GetNumIcons(icons), DSDatabase::kOk);
    EXPECT_EQ(icons, kMaxIcons);
    DSIcon last;
    ASSERT_EQ(db_->GetIcon(static_cast<int16_t>(kMaxIcons - 1), last), DSDatabase::kOk);
    // Latitude 1 belongs to the first of the three icons, so that one got the last place.
    EXPECT_EQ(last.Position.MLat, 1);
}

TEST_F(UserDataStreamTest, ProgressOfBothSidesIsExact) {
    FillStore(*db_);
    const Bytes bytes = Write(15);
    // Each of the four types has a quarter of the range. The trail's quarter starts at 75, and 200
    // and 400 of its 450 points add 11 and 22, giving 86 and 97. The writer's figures stand for
    // the points already out before each section.
    EXPECT_EQ(DrainSave(progress_).progress, (std::vector<int>{0, 12, 25, 37, 50, 75, 86, 97}));
    DSDatabase& target = Empty();
    ASSERT_EQ(Read(target, 15, bytes), 0u);
    // The reader's trail figures come after each section instead, so 75 is absent and 100 ends the
    // list.
    EXPECT_EQ(DrainLoad(progress_).progress, (std::vector<int>{0, 12, 25, 37, 50, 86, 97, 100}));
    ASSERT_EQ(Read(Empty(), kDRWaypoints, bytes), 0u);
    // One selected type has the whole range to itself, so the second of two waypoints stands at 50
    // rather than 12. Sections that are not selected post nothing.
    EXPECT_EQ(DrainLoad(progress_).progress, (std::vector<int>{0, 50}));
}

TEST_F(UserDataStreamTest, ANameLongerThan1024BytesIsCut) {
    uint16_t route = 0;
    ASSERT_EQ(db_->CreateRoute(route), DSDatabase::kOk);
    ASSERT_EQ(db_->SetRouteName(static_cast<int16_t>(route), Cells(1100)), DSDatabase::kOk);
    const Bytes bytes = Write(kDRRoutes);
    // Skips the header and the empty waypoint count. What follows is one route and the name length
    // 1024, which is 0x0400 and so 0, 4, 0, 0.
    EXPECT_EQ((Bytes{bytes.begin() + 6, bytes.begin() + 12}), (Bytes{1, 0, 0, 4, 0, 0}));
    EXPECT_EQ(bytes.size(), 4u + 2 + 2 + 4 + 1024 + 2 + 1 + 2 + 2);
}

// Every cut of a whole stream fails as a bad stream, and what was stored
// before the cut is a part of what the whole stream stores.
TEST_F(UserDataStreamTest, EveryCutStreamIsABadStream) {
    FillStore(*db_, 30);
    const Bytes bytes = Write(15);
    // Steps of 11 drift through the nine-byte points and twelve-byte icons, so cuts fall at
    // varying places in a record. The full length is never reached, as it would succeed.
    for (size_t cut = 0; cut < bytes.size(); cut += 11) {
        DSDatabase& target = Empty();
        EXPECT_EQ(Read(target, 15, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut))), kDRBadStream)
            << "cut at " << cut;
        const StoreCounts counts = CountsOf(target);
        EXPECT_LE(counts.waypoints, 2);
        EXPECT_LE(counts.icons, 1);
    }
}

// One broken stream: the label shown when a check fails, the bytes, and the counts the store must
// hold after the failed read.
struct Damage {
    const char* what;
    Bytes bytes;
    StoreCounts stored;
};

TEST_F(UserDataStreamTest, DamagedStreamsFailWithoutStoringPastTheDamage) {
    const Bytes header{2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A trail "T" of P points, limit 100, then the given section bytes.
    auto trail = [&](uint16_t points, Bytes sections) {
        Bytes b = header;
        // The header above ends with three empty counts, so this begins with the trail count, then
        // name length, name, visible byte, point count and limit. A count of 20000 is 0x4E20 and
        // goes in as 0x20, 0x4E.
        b.insert(b.end(),
                 {1, 0, 1, 0, 0, 0, 'T', 1, static_cast<uint8_t>(points), static_cast<uint8_t>(points >> 8), 100, 0});
        b.insert(b.end(), sections.begin(), sections.end());
        return b;
    };
    const Bytes two_points{2, 0, 5, 0, 0, 0, 6, 0, 0, 0, 1, 7, 0, 0, 0, 8, 0, 0, 0, 1};
    // A trail read in part is no trail of the stream: none is left stored.
    const Damage cases[] = {
        {"a section without points", trail(1, {0, 0}), {0, 0, 0, 0}},
        {"a section past the point count", trail(1, two_points), {0, 0, 0, 0}},
        {"a section above what a section holds", trail(20000, {0x10, 0x27}), {0, 0, 0, 0}},
        {"a count with its top bit set", Bytes{2, 0, 0, 0, 0, 0x80}, {}},
        {"an icon cut short", Bytes{2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}, {0, 0, 1, 0}},
    };
    // The section of 0x2710, or 10000, points stays below the trail's 20000, so only the limit on
    // a single section can reject it. In the last case the first icon is complete and stays
    // stored, while the second has one byte of its twelve.
    for (const Damage& c : cases) {
        DSDatabase& target = Empty();
        EXPECT_EQ(Read(target, 15, c.bytes), kDRBadStream) << c.what;
        EXPECT_EQ(CountsOf(target), c.stored) << c.what;
    }
}

}  // namespace
}  // namespace qp::testing
