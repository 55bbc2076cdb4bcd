/*
 * Tests the record writers and readers against a store whose log lies in a temporary folder.
 * Typically a test writes a value, which puts the record's offset in offset_, compares the stored
 * data with bytes spelled out by Expected, then runs the reader at the same offset and compares
 * the fields. Data that no writer would produce, such as a count too large or a record cut short,
 * goes to the reader from a memory stream instead. After each test the fixture checks that the
 * counted heap is back at its starting level.
 */
#include "control/datastore/stored_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/datastore/tests/log_image.h"
#include "control/runtime/memory/counted_heap.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using testing::Bytes;
using testing::Point;
using testing::Section;

// Expected record data, spelled out field by field.
class Expected {
public:
    // Each adder returns the object itself, so a record can be written as one chain in field
    // order.
    Expected& U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    // Low byte first, and U32 puts the low half first, so 0x11223344 becomes 44 33 22 11. A
    // negative field is cast by the caller: -1 in 16 bits is FF FF.
    Expected& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    Expected& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    // A 32-bit byte count and then the bytes, with no terminator: "Home" takes 4 + 4 = 8 bytes, an
    // empty text four zero bytes.
    Expected& Text(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // Unlike Text, this puts no length in front; a count that the record needs must be added
    // before it.
    Expected& Raw(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    [[nodiscard]] const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

CellString Text(const char* text) {
    return CellStringFromText(text, -1);
}

bool TextIs(const CellString& s, const char* text) {
    return CellStringEqual(s, Text(text));
}

// Windows differ only in family, X and remote index. The fixed Y of -1 checks that a negative
// coordinate is stored as 0xFFFF and comes back with its sign.
CountedPtr<DSWindow> Window(uint32_t family, int16_t x, int16_t remote) {
    CountedPtr<DSWindow> window = CountedNew<DSWindow>();
    window->WindowType = {family, 2, 3};
    window->X = x;
    window->Y = -1;
    window->Width = 100;
    window->Height = 50;
    window->RemoteIndex = remote;
    return window;
}

// Serves both levels of the category tree, whose types share the name and the three flags. A major
// category starts without minors; the test appends them.
template <typename Category>
CountedPtr<Category> MakeCategory(const char* name, uint8_t draw, uint8_t present, uint8_t searchable) {
    CountedPtr<Category> category = CountedNew<Category>();
    category->Name = Text(name);
    category->DrawCategory = draw;
    category->CategoryPresent = present;
    category->CategorySearchable = searchable;
    return category;
}

// Each test has its own folder and so starts with an empty log. The store is both the log and the
// stream that readers take a record's data from.
class StoredRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(store_.Open(dir_.File("ktv6.dat"), nullptr), UserDataStore::kOpenOk); }
    // The locals of the test body are gone by now but the fixture's members are not, so the
    // categories in majors_ must be released here or they would count as leaked.
    void TearDown() override {
        majors_.Clear();
        EXPECT_EQ(HeapUsage(), heap_before_) << "counted blocks leaked";
    }

    // The data of the record at offset, which must be of the type.
    Bytes DataAt(int32_t offset, StoredRecordType expected_type) {
        // Impossible values, so that a ReadRecord that leaves them unset cannot pass for a match.
        int32_t type = -1;
        int32_t length = -1;
        EXPECT_EQ(store_.ReadRecord(offset, type, length), UserDataStore::kRecordValid);
        EXPECT_EQ(type, expected_type);
        // The bytes are copied out of the store before the record is released, so a test can keep
        // and alter them.
        const Bytes data = testing::StreamData(store_, length);
        store_.ReleaseRecord();
        return data;
    }
    // Runs a reader over the record at offset.
    bool ReadBack(int32_t offset, const std::function<bool(BinaryStream&)>& reader) {
        // The store itself is handed to the reader, standing at the start of the record's data.
        // The result is held back until the record is released, so a reader that refuses the data
        // leaves no record held for the next call.
        int32_t type = -1;
        int32_t length = -1;
        EXPECT_EQ(store_.ReadRecord(offset, type, length), UserDataStore::kRecordValid);
        const bool read = reader(store_);
        store_.ReleaseRecord();
        return read;
    }
    // Runs a reader over data that no writer made.
    static bool ReadData(const Bytes& data, const std::function<bool(BinaryStream&)>& reader) {
        MemoryStream s;
        testing::Fill(s, data);
        // Ends the stream at the last byte of the data, so that a reader running past it fails
        // instead of taking unused buffer bytes. The capacity is 16 bits wide, so data must stay
        // below 65,536 bytes.
        s.Reserve(static_cast<uint16_t>(data.size()));
        return reader(s);
    }

    // Must stay the first member: members are initialised in order of declaration, so the level is
    // taken before the store and the list exist.
    int32_t heap_before_ = HeapUsage();
    testsupport::TempDir dir_;
    UserDataStore store_;
    // Set by a successful write and left as it was by a refused one; the tests of records that are
    // too large rely on this.
    int32_t offset_ = -1;
    CountedList<DSMajorCategory> majors_;
};

// The layout is number, position, altitude, two texts, the position again, time, symbol and type.
// The second text is never set here and is stored as a bare zero length, not left out.
TEST_F(StoredRecordsTest, WaypointRecordCarriesThePositionTwice) {
    DSWaypoint waypoint;
    waypoint.Position = {100, -200};
    waypoint.Altitude = 30;
    waypoint.Name = Text("Home");
    waypoint.JulianTime = 0x11223344;
    waypoint.SymbolID = 9;
    waypoint.WaypointType = -1;
    ASSERT_EQ(WriteWaypointRecord(store_, 12, waypoint, offset_), UserDataStore::kAppendOk);
    const Bytes data = Expected()
                           .U16(12)
                           .U32(100)
                           .U32(static_cast<uint32_t>(-200))
                           .U32(30)
                           .Text("Home")
                           .Text("")
                           .U32(100)
                           .U32(static_cast<uint32_t>(-200))
                           .U32(0x11223344)
                           .U32(9)
                           .U16(0xFFFF)
                           .bytes();
    EXPECT_EQ(DataAt(offset_, kWaypointRecord), data);

    uint16_t number = 0;
    DSWaypoint back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadWaypointRecord(s, number, back); }));
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(back.IsEqual(waypoint));

    // The second position is the one kept.
    Bytes moved = data;
    // The second latitude starts at byte 26: 2 for the number, 12 for position and altitude, 8 for
    // "Home" and 4 for the empty text. Changing its low byte turns 100 into 0x77, or 119, while
    // the first position still says 100.
    moved[26] = 0x77;
    EXPECT_TRUE(ReadData(moved, [&](BinaryStream& s) { return ReadWaypointRecord(s, number, back); }));
    EXPECT_EQ(back.Position.MLat, 0x77);
}

TEST_F(StoredRecordsTest, IconRecordOfZerosEndsWithCheckWord98FF) {
    ASSERT_EQ(WriteIconRecord(store_, DSIcon{}, offset_), UserDataStore::kAppendOk);
    // Marker, type 1 and a length of 12. These bytes sum to 0x5A + 0x01 + 0x0C = 0x67 and the
    // zeros add nothing, so the check word is 0xFFFF - 0x67 = 0xFF98, stored as 98 FF. The resize
    // to 16 covers the 4 header bytes and 12 zeros.
    Bytes record = {0x5A, 0x01, 0x0C, 0x00};
    record.resize(16, 0);
    record.push_back(0x98);
    record.push_back(0xFF);
    // The host file is read while the store is still open, so the append must have reached it
    // already. This is also the one place here that checks header and check word; DataAt returns
    // the data alone.
    const Bytes file = testing::ReadFile(dir_.File("ktv6.dat"));
    EXPECT_EQ(Bytes(file.begin() + offset_, file.begin() + offset_ + 18), record);

    ASSERT_EQ(WriteIconRecord(store_, DSIcon{{-3, 4}, 0xABCD}, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kIconRecord), Expected().U32(static_cast<uint32_t>(-3)).U32(4).U32(0xABCD).bytes());
    DSIcon back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadIconRecord(s, back); }));
    EXPECT_TRUE(back.IsEqual(DSIcon{{-3, 4}, 0xABCD}));
}

// Only the legs in use are stored, after their count. A leg of 0 inside the count is stored like
// the others and does not end the list.
TEST_F(StoredRecordsTest, RouteRecord) {
    DSRoute route;
    route.Name = Text("Out");
    route.Reverse = 1;
    route.NumRouteLegs = 3;
    route.Legs[0] = 4;
    route.Legs[1] = 999;
    route.Legs[2] = 0;
    ASSERT_EQ(WriteRouteRecord(store_, 99, route, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kRouteRecord),
              Expected().U16(99).Text("Out").U8(1).U16(3).U16(4).U16(999).U16(0).bytes());

    uint16_t number = 0;
    DSRoute back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadRouteRecord(s, number, back); }));
    EXPECT_EQ(number, 99);
    EXPECT_TRUE(TextIs(back.Name, "Out"));
    EXPECT_EQ(back.Reverse, 1);
    EXPECT_EQ(back.NumRouteLegs, 3);
    EXPECT_EQ(back.Legs[1], 999);

    // All 101 legs are present, so the refusal comes from the count and not from a lack of bytes.
    // The route must still have no legs afterwards.
    Expected too_many;
    too_many.U16(1).Text("").U8(0).U16(101);
    for (int i = 0; i < 101; ++i) {
        too_many.U16(static_cast<uint16_t>(i));
    }
    DSRoute refused;
    EXPECT_FALSE(ReadData(too_many.bytes(), [&](BinaryStream& s) { return ReadRouteRecord(s, number, refused); }));
    EXPECT_EQ(refused.NumRouteLegs, 0);
}

// The trail's own record holds its settings only. Its points are in trail chunk records, which
// name the trail by number.
TEST_F(StoredRecordsTest, TrailRecord) {
    DSTrail trail;
    trail.Name = Text("Walk");
    trail.MaxTrailSize = 10000;
    trail.Visible = 0;
    ASSERT_EQ(WriteTrailRecord(store_, 7, trail, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kTrailRecord), Expected().U16(7).Text("Walk").U16(10000).U8(0).bytes());

    uint16_t number = 0;
    DSTrail back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadTrailRecord(s, number, back); }));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(TextIs(back.Name, "Walk"));
    EXPECT_EQ(back.MaxTrailSize, 10000);
    EXPECT_EQ(back.Visible, 0);
}

// A near point takes two 16-bit steps from the point before, longitude first. Otherwise it takes a
// marker, a continuity flag and both full coordinates, latitude first. A step pair has no room for
// the flag, so a break must be absolute however near it is.
TEST_F(StoredRecordsTest, TrailChunkPointsAreDeltasOrAbsolute) {
    // Stands where a longitude step would. As a signed number it is -32768, so that value can
    // never be a longitude step; the last case shows that a latitude step of -32768 goes absolute
    // too.
    constexpr uint16_t kAbsolute = 0x8000;
    struct Case {
        const char* name;
        std::vector<Point> points;
        Bytes points_data;
    };
    // In the date line case the plain longitude step is -19970000 - 19970000 = -39940000. The
    // expected 650 is that plus a full circle of 39940650 units, and the way back gives -650. In
    // the last case the fourth point is absolute for its longitude step of 32768, the fifth for
    // its latitude step of -32768.
    const Case cases[] = {
        {"near points in delta form, a far one absolute",
         {{0, 0, true}, {10, -20, true}, {100000, 0, true}},
         Expected()
             .U16(kAbsolute)
             .U16(1)
             .U32(0)
             .U32(0)
             .U16(static_cast<uint16_t>(-20))
             .U16(10)
             .U16(kAbsolute)
             .U16(1)
             .U32(100000)
             .U32(0)
             .bytes()},
        {"a break is absolute with flag 0 even when near",
         {{5, 5, false}, {6, 6, false}, {7, 7, true}},
         Expected().U16(kAbsolute).U16(0).U32(5).U32(5).U16(kAbsolute).U16(0).U32(6).U32(6).U16(1).U16(1).bytes()},
        {"the longitude step wraps across the date line",
         {{0, 19970000, true}, {0, -19970000, true}, {0, 19970000, true}},
         Expected()
             .U16(kAbsolute)
             .U16(1)
             .U32(0)
             .U32(19970000)
             .U16(650)
             .U16(0)
             .U16(static_cast<uint16_t>(-650))
             .U16(0)
             .bytes()},
        {"steps of 32,767 are deltas, 32,768 is not",
         {{0, 0, true}, {32767, -32767, true}, {0, 0, true}, {0, 32768, true}, {-32768, 32768, true}},
         Expected()
             .U16(kAbsolute)
             .U16(1)
             .U32(0)
             .U32(0)
             .U16(static_cast<uint16_t>(-32767))
             .U16(32767)
             .U16(32767)
             .U16(static_cast<uint16_t>(-32767))
             .U16(kAbsolute)
             .U16(1)
             .U32(0)
             .U32(32768)
             .U16(kAbsolute)
             .U16(1)
             .U32(static_cast<uint32_t>(-32768))
             .U32(32768)
             .bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DSTrailSection section = Section(c.points);
        ASSERT_EQ(WriteTrailChunkRecord(store_, 3, section, 0x01020304, offset_), UserDataStore::kAppendOk);
        // Trail number, sequence and point count make 8 bytes in front of the points.
        EXPECT_EQ(
            DataAt(offset_, kTrailChunkRecord),
            Expected().U16(3).U32(0x01020304).U16(static_cast<uint16_t>(c.points.size())).Raw(c.points_data).bytes());

        uint16_t trail = 0;
        uint32_t sequence = 0;
        DSTrailSection back;
        EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadTrailChunkRecord(s, trail, sequence, back); }));
        EXPECT_EQ(trail, 3);
        EXPECT_EQ(sequence, 0x01020304u);
        // The reader must undo the wrap as well: 19970000 + 650 has to come back as -19970000, not
        // as 19970650.
        EXPECT_TRUE(back.IsEqual(section));
    }
    // An absolute point takes 2 + 2 + 4 + 4 = 12 bytes and a delta 4, so the first case is 12 + 4
    // + 12 = 28.
    EXPECT_EQ(cases[0].points_data.size(), 28u);
}

TEST_F(StoredRecordsTest, TrailChunkReaderTakesWhatTheTablesHold) {
    uint16_t trail = 0;
    uint32_t sequence = 0;
    // A first point in delta form starts from (0, 0); a flag other than 1 is
    // a break.
    DSTrailSection section;
    EXPECT_TRUE(ReadData(Expected().U16(1).U32(2).U16(2).U16(5).U16(6).U16(0x8000).U16(2).U32(1).U32(1).bytes(),
                         [&](BinaryStream& s) { return ReadTrailChunkRecord(s, trail, sequence, section); }));
    // The steps 5 and 6 are longitude and latitude, hence latitude 6 and longitude 5. A point in
    // delta form is continuous by its form alone.
    EXPECT_TRUE(section.IsEqual(Section({{6, 5, true}, {1, 1, false}})));

    // Sums beyond the 32-bit range wrap instead of overflowing.
    EXPECT_TRUE(ReadData(Expected()
                             .U16(1)
                             .U32(2)
                             .U16(2)
                             .U16(0x8000)
                             .U16(1)
                             .U32(0x7FFFFFFF)
                             .U32(0x7FFFFFFF)
                             .U16(0x7FFF)
                             .U16(0x7FFF)
                             .bytes(),
                         [&](BinaryStream& s) { return ReadTrailChunkRecord(s, trail, sequence, section); }));
    // 0x7FFFFFFF + 0x7FFF is 0x80007FFE, which is negative as a signed 32-bit number.
    EXPECT_EQ(section.PositionAt(1).MLat, static_cast<int32_t>(0x80007FFE));

    // 201 points, each with its data, so only the count can be the reason for the refusal.
    Expected too_many;
    too_many.U16(1).U32(2).U16(201);
    for (int i = 0; i < 201; ++i) {
        too_many.U16(1).U16(1);
    }
    // Holds a point beforehand to show that a refused chunk changes nothing: the reader may not
    // empty or partly fill the section before it knows that the chunk is good.
    DSTrailSection untouched = Section({{1, 2, true}});
    EXPECT_FALSE(ReadData(too_many.bytes(),
                          [&](BinaryStream& s) { return ReadTrailChunkRecord(s, trail, sequence, untouched); }));
    EXPECT_TRUE(untouched.IsEqual(Section({{1, 2, true}})));
    // A count of 150 passes the limit, but the data ends after one point.
    EXPECT_FALSE(ReadData(Expected().U16(1).U32(2).U16(150).U16(1).U16(1).bytes(),
                          [&](BinaryStream& s) { return ReadTrailChunkRecord(s, trail, sequence, untouched); }));
    EXPECT_TRUE(untouched.IsEqual(Section({{1, 2, true}})));
}

TEST_F(StoredRecordsTest, ModeRecord) {
    DSMode mode;
    mode.ModeName = Text("Fishing");
    mode.ModeOrder = 2;
    ASSERT_EQ(WriteModeRecord(store_, 14, mode, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kModeRecord), Expected().U16(14).Text("Fishing").U16(2).bytes());
    ModeID id = 0;
    DSMode back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadModeRecord(s, id, back); }));
    EXPECT_EQ(id, 14);
    EXPECT_TRUE(TextIs(back.ModeName, "Fishing"));
    EXPECT_EQ(back.ModeOrder, 2);

    // The mode number is signed and the order is not: 0xFFFF comes back as -1 and is accepted,
    // while 65535 is an ordinary order value.
    EXPECT_TRUE(ReadData(Expected().U16(0xFFFF).Text("").U16(65535).bytes(),
                         [&](BinaryStream& s) { return ReadModeRecord(s, id, back); }));
    EXPECT_EQ(id, -1);
}

// After mode, group, name, order and count, each window takes 22 bytes: three 32-bit numbers for
// its type, then X, Y, width, height and remote index in 16 bits each.
TEST_F(StoredRecordsTest, GroupRecordWithItsWindows) {
    DSGroup group;
    group.GroupName = Text("Chart");
    group.GroupOrder = 1;
    group.NumWindows = 2;
    group.Windows[0] = Window(7, 10, 0);
    group.Windows[1] = Window(8, -3, 4);
    ASSERT_EQ(WriteGroupRecord(store_, 2, 19, group, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kGroupRecord), Expected()
                                                 .U16(2)
                                                 .U16(19)
                                                 .Text("Chart")
                                                 .U16(1)
                                                 .U16(2)
                                                 .U32(7)
                                                 .U32(2)
                                                 .U32(3)
                                                 .U16(10)
                                                 .U16(0xFFFF)
                                                 .U16(100)
                                                 .U16(50)
                                                 .U16(0)
                                                 .U32(8)
                                                 .U32(2)
                                                 .U32(3)
                                                 .U16(static_cast<uint16_t>(-3))
                                                 .U16(0xFFFF)
                                                 .U16(100)
                                                 .U16(50)
                                                 .U16(4)
                                                 .bytes());
    ModeID mode = 0;
    GroupID id = 0;
    DSGroup back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadGroupRecord(s, mode, id, back); }));
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(id, 19);
    EXPECT_TRUE(TextIs(back.GroupName, "Chart"));
    ASSERT_EQ(back.NumWindows, 2);
    EXPECT_EQ(back.Windows[1]->WindowType, (WindowTypeId{8, 2, 3}));
    EXPECT_EQ(back.Windows[1]->X, -3);
    EXPECT_EQ(back.Windows[1]->Y, -1);
    EXPECT_EQ(back.Windows[1]->RemoteIndex, 4);

    // Again complete data, with 31 windows of 22 zero bytes each, so the count alone is refused
    // and the group stays without windows.
    Expected too_many;
    too_many.U16(0).U16(0).Text("").U16(0).U16(31);
    for (int i = 0; i < 31; ++i) {
        too_many.U32(0).U32(0).U32(0).U16(0).U16(0).U16(0).U16(0).U16(0);
    }
    DSGroup refused;
    EXPECT_FALSE(ReadData(too_many.bytes(), [&](BinaryStream& s) { return ReadGroupRecord(s, mode, id, refused); }));
    EXPECT_EQ(refused.NumWindows, 0);
}

// The data is option, item number and size in 16 bits each, then the bytes of the item. A zero
// byte among them must not end the item.
TEST_F(StoredRecordsTest, OptionItemRecordAndItsLimit) {
    DSOptionItem item;
    const uint8_t bytes[] = {1, 0, 0xFF};
    ASSERT_TRUE(ByteBlockFromData(item.Data, bytes, 3));
    item.Size = 3;
    ASSERT_EQ(WriteOptionItemRecord(store_, 85, 14, item, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kOptionItemRecord), Expected().U16(85).U16(14).U16(3).U8(1).U8(0).U8(0xFF).bytes());
    int32_t option = 0;
    int32_t number = 0;
    MemoryStream back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadOptionItemRecord(s, option, number, back); }));
    EXPECT_EQ(option, 85);
    EXPECT_EQ(number, 14);
    EXPECT_EQ(back.WritePosition(), 3);
    // The block comes back ready to be read from its start, with the write position marking its
    // length.
    EXPECT_EQ(back.ReadPosition(), 0);
    EXPECT_EQ(Bytes(back.Buffer(), back.Buffer() + 3), Bytes(bytes, bytes + 3));

    // 4084 bytes of item make the longest record data; one more fails like a
    // full log.
    const Bytes largest(4084, 0x5A);
    ASSERT_TRUE(ByteBlockFromData(item.Data, largest.data(), 4084));
    item.Size = 4084;
    EXPECT_EQ(WriteOptionItemRecord(store_, 1, 0, item, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kOptionItemRecord).size(), 4090u);
    const Bytes too_large(4085, 0x5A);
    ASSERT_TRUE(ByteBlockFromData(item.Data, too_large.data(), 4085));
    item.Size = 4085;
    // Taken before the refused write, which may neither move the offset nor use up any of the log.
    const int32_t before = offset_;
    const int32_t free = store_.FreeBytes();
    EXPECT_EQ(WriteOptionItemRecord(store_, 1, 0, item, offset_), UserDataStore::kAppendNoRoom);
    EXPECT_EQ(offset_, before);
    EXPECT_EQ(store_.FreeBytes(), free);

    // The size field claims 10 bytes but one follows.
    EXPECT_FALSE(ReadData(Expected().U16(1).U16(0).U16(10).U8(1).bytes(),
                          [&](BinaryStream& s) { return ReadOptionItemRecord(s, option, number, back); }));
}

// The number of modes comes before the current mode, and each mode is its number, its group count,
// its current group and then pairs of group and window. A mode without groups takes 6 bytes and
// has no pairs.
TEST_F(StoredRecordsTest, ModeDirectoryRecord) {
    ModeDirectory directory;
    directory.CurrentMode = 3;
    directory.NumModes = 2;
    directory.Modes[0].Mode = 0;
    directory.Modes[0].CurrentGroup = -1;
    directory.Modes[1].Mode = 3;
    directory.Modes[1].CurrentGroup = 19;
    directory.Modes[1].NumGroups = 2;
    directory.Modes[1].Groups[0] = {4, 65535};
    directory.Modes[1].Groups[1] = {19, 2};
    ASSERT_EQ(WriteModeDirectoryRecord(store_, directory, offset_), UserDataStore::kAppendOk);
    const Bytes data = Expected()
                           .U16(2)
                           .U16(3)
                           .U16(0)
                           .U16(0)
                           .U16(0xFFFF)
                           .U16(3)
                           .U16(2)
                           .U16(19)
                           .U16(4)
                           .U16(0xFFFF)
                           .U16(19)
                           .U16(2)
                           .bytes();
    EXPECT_EQ(DataAt(offset_, kModeDirectoryRecord), data);

    ModeDirectory back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadModeDirectoryRecord(s, back); }));
    EXPECT_EQ(back.CurrentMode, 3);
    ASSERT_EQ(back.NumModes, 2);
    EXPECT_EQ(back.Modes[0].CurrentGroup, -1);
    EXPECT_EQ(back.Modes[0].NumGroups, 0);
    // The same stored 0xFFFF means two things: a current group of -1, since that field is signed,
    // and a current window of 65535, since that one is not.
    EXPECT_EQ(back.Modes[1].Groups[0].CurrentWindow, 65535);
    EXPECT_EQ(back.Modes[1].Groups[1].Group, 19);

    // Sixteen modes without groups, all present in the data; the count is what the reader refuses.
    Expected modes;
    modes.U16(16).U16(0);
    for (int i = 0; i < 16; ++i) {
        modes.U16(static_cast<uint16_t>(i)).U16(0).U16(0);
    }
    EXPECT_FALSE(ReadData(modes.bytes(), [&](BinaryStream& s) { return ReadModeDirectoryRecord(s, back); }));
    // One mode is within the limit, but its 21 groups are not, so the group count is checked for
    // each mode and not just the mode count.
    Expected groups;
    groups.U16(1).U16(0).U16(0).U16(21).U16(0);
    for (int i = 0; i < 21; ++i) {
        groups.U16(static_cast<uint16_t>(i)).U16(0);
    }
    EXPECT_FALSE(ReadData(groups.bytes(), [&](BinaryStream& s) { return ReadModeDirectoryRecord(s, back); }));
}

// The tree is stored depth first: a major category's name, flags and minor count, then its minors,
// then the next major. A minor has no count, as nothing lies below it.
TEST_F(StoredRecordsTest, CategoryRecordKeepsEachCategorysOwnFlags) {
    CountedPtr<DSMajorCategory> lakes = MakeCategory<DSMajorCategory>("Lakes", 1, 0, 1);
    CountedPtr<DSMinorCategory> small = MakeCategory<DSMinorCategory>("Small", 0, 1, 0);
    lakes->Minors.Append(small.Get());
    // The temporary pointer is gone at the end of the statement, so the list's own reference is
    // what keeps the category alive.
    lakes->Minors.Append(MakeCategory<DSMinorCategory>("Tiny", 1, 1, 1).Get());
    majors_.Append(lakes.Get());
    majors_.Append(MakeCategory<DSMajorCategory>("Roads", 0, 0, 0).Get());
    ASSERT_EQ(WriteCategoryRecord(store_, majors_, offset_), UserDataStore::kAppendOk);
    EXPECT_EQ(DataAt(offset_, kCategoryRecord), Expected()
                                                    .U16(2)
                                                    .Text("Lakes")
                                                    .U8(1)
                                                    .U8(0)
                                                    .U8(1)
                                                    .U16(2)
                                                    .Text("Small")
                                                    .U8(0)
                                                    .U8(1)
                                                    .U8(0)
                                                    .Text("Tiny")
                                                    .U8(1)
                                                    .U8(1)
                                                    .U8(1)
                                                    .Text("Roads")
                                                    .U8(0)
                                                    .U8(0)
                                                    .U8(0)
                                                    .U16(0)
                                                    .bytes());

    CountedList<DSMajorCategory> back;
    EXPECT_TRUE(ReadBack(offset_, [&](BinaryStream& s) { return ReadCategoryRecord(s, back); }));
    ASSERT_EQ(back.Count(), 2);
    const DSMajorCategory* major = back.First();
    EXPECT_TRUE(TextIs(major->Name, "Lakes"));
    EXPECT_EQ(major->CategorySearchable, 1);
    EXPECT_EQ(major->CategoryPresent, 0);
    ASSERT_EQ(major->Minors.Count(), 2);
    EXPECT_EQ(major->Minors.First()->CategorySearchable, 0);
    EXPECT_TRUE(TextIs(major->Minors.Last()->Name, "Tiny"));
    EXPECT_TRUE(TextIs(back.Last()->Name, "Roads"));
    EXPECT_EQ(back.Last()->Minors.Count(), 0);

    // A record cut short leaves nothing.
    Bytes cut = DataAt(offset_, kCategoryRecord);
    // The byte lost is the high half of the last minor count, so nearly the whole tree has been
    // read when the data runs out. The reader must drop what it has built, and the two majors that
    // the list held from the read before are gone as well.
    cut.pop_back();
    EXPECT_FALSE(ReadData(cut, [&](BinaryStream& s) { return ReadCategoryRecord(s, back); }));
    EXPECT_EQ(back.Count(), 0);
}

TEST_F(StoredRecordsTest, ACategoryTreeTooLargeForOneRecordFailsLikeAFullLog) {
    // Each major takes 4 + 100 + 3 + 2 = 109 bytes, so 40 of them and the leading count make 4362,
    // more than the 4090 that one record can hold.
    for (int i = 0; i < 40; ++i) {
        majors_.Append(
            MakeCategory<DSMajorCategory>(std::string(100, static_cast<char>('A' + i % 26)).c_str(), 1, 1, 0).Get());
    }
    // A recognisable value, to show that the refused write leaves the offset alone.
    offset_ = 1234;
    EXPECT_EQ(WriteCategoryRecord(store_, majors_, offset_), UserDataStore::kAppendNoRoom);
    EXPECT_EQ(offset_, 1234);
    // The log was empty before, so its full size must still be free: no part of the record was
    // appended.
    EXPECT_EQ(store_.FreeBytes(), kUserDataStoreSize);
}

TEST_F(StoredRecordsTest, RecordsCutShortAreNotEntered) {
    DSWaypoint waypoint;
    waypoint.Name = Text("N");
    ASSERT_EQ(WriteWaypointRecord(store_, 1, waypoint, offset_), UserDataStore::kAppendOk);
    Bytes data = DataAt(offset_, kWaypointRecord);
    // Takes away the high byte of the waypoint type, the last field, so the reader must check the
    // stream after its final read too.
    data.pop_back();
    uint16_t number = 0;
    EXPECT_FALSE(ReadData(data, [&](BinaryStream& s) { return ReadWaypointRecord(s, number, waypoint); }));

    ASSERT_EQ(WriteTrailChunkRecord(store_, 1, Section({{1, 1, true}, {2, 2, true}}), 5, offset_),
              UserDataStore::kAppendOk);
    data = DataAt(offset_, kTrailChunkRecord);
    // The second point is a delta of 4 bytes and loses the high byte of its latitude step.
    data.pop_back();
    uint32_t sequence = 0;
    DSTrailSection section;
    EXPECT_FALSE(ReadData(data, [&](BinaryStream& s) { return ReadTrailChunkRecord(s, number, sequence, section); }));

    ModeID mode = 0;
    GroupID group = 0;
    DSGroup entry;
    // Ends after the name, before the order and the window count.
    EXPECT_FALSE(ReadData(Expected().U16(1).U16(1).Text("G").bytes(),
                          [&](BinaryStream& s) { return ReadGroupRecord(s, mode, group, entry); }));
    DSIcon icon;
    // An icon needs 12 bytes. Zeros are valid field values, so only the missing byte can cause the
    // refusal.
    EXPECT_FALSE(ReadData(Bytes(11, 0), [&](BinaryStream& s) { return ReadIconRecord(s, icon); }));
}

}  // namespace
}  // namespace qp
