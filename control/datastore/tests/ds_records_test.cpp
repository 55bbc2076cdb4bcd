/*
 * Compares waypoints, icons and trail sections with their serialized form and with each other. The
 * byte-form tests write a record into a MemoryStream, match it against a literal little-endian
 * layout, and read the same bytes back for an IsEqual check. The trail section tests also work on
 * the point count and the packed continuous bits, looking at the buffers through DataStoreProbe.
 * All tests share one fixture that compares heap usage before and after, so a counted block left
 * behind by a read, a copy or a resize fails the test.
 */
#include "control/datastore/ds_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/record_streams.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {
namespace {

using testing::Bytes;
using testing::Content;
using testing::Fill;
using testing::Section;

DSWaypoint Waypoint() {
    DSWaypoint w;
    w.Position = {0x01020304, -2};
    w.Altitude = -5;
    w.Name = CellStringFromText("AB", -1);
    w.JulianTime = 0x0A0B0C0D;
    w.SymbolID = 7;
    w.WaypointType = 3;
    return w;
}

class DSRecordsTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(HeapUsage(), heap_before_) << "counted blocks leaked"; }

    // Taken while the fixture is constructed, before the test body runs. TearDown runs after the
    // body's locals are destroyed, so strings and sections held there must have given their blocks
    // back by then.
    int32_t heap_before_ = HeapUsage();
};

TEST_F(DSRecordsTest, WaypointByteForm) {
    MemoryStream out;
    WriteWaypoint(out, Waypoint());
    // Position, altitude, a 32-bit length of 2 and the two letters come first. JulianTime and
    // SymbolID take four bytes each, and the type only two.
    EXPECT_EQ(Content(out),
              (Bytes{0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00,
                     'A',  'B',  0x00, 0x00, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00}));
    DSWaypoint back;
    // The stream is read without a rewind, which works because writing leaves the read position at
    // the start.
    ReadWaypoint(out, back);
    EXPECT_FALSE(out.Failed());
    EXPECT_TRUE(back.IsEqual(Waypoint()));
}

TEST_F(DSRecordsTest, OnlyTheLow16BitsOfTheWaypointTypeTravel) {
    struct Case {
        int32_t type;
        Bytes bytes;
        int32_t read_back;
    };
    // 70000 is 0x11170, so 0x1170 is kept and comes back as 4464. The reader sign-extends, which
    // is why 0xFFFF returns as -1 rather than 65535.
    const Case cases[] = {{70000, {0x70, 0x11}, 4464}, {-1, {0xFF, 0xFF}, -1}, {0x7FFF, {0xFF, 0x7F}, 0x7FFF}};
    for (const Case& c : cases) {
        DSWaypoint w = Waypoint();
        w.WaypointType = c.type;
        MemoryStream out;
        WriteWaypoint(out, w);
        const Bytes bytes = Content(out);
        // The type is the last field written, so the final two bytes are enough to check.
        EXPECT_EQ(Bytes(bytes.end() - 2, bytes.end()), c.bytes);
        DSWaypoint back;
        ReadWaypoint(out, back);
        EXPECT_EQ(back.WaypointType, c.read_back);
    }
}

TEST_F(DSRecordsTest, AWaypointNameIsCutTo1024Bytes) {
    DSWaypoint w = Waypoint();
    w.Name = CellStringFromText(std::string(1500, 'x').c_str(), -1);
    MemoryStream out;
    WriteWaypoint(out, w);
    DSWaypoint back;
    ReadWaypoint(out, back);
    EXPECT_FALSE(out.Failed());
    EXPECT_TRUE(CellStringEqual(back.Name, CellStringFromText(std::string(1024, 'x').c_str(), -1)));
    // SymbolID lies behind the name in the stream, so a correct value shows that the reader is
    // still aligned after the cut.
    EXPECT_EQ(back.SymbolID, 7u);
}

TEST_F(DSRecordsTest, EqualityLooksAtEveryField) {
    const DSWaypoint base = Waypoint();
    // One copy per change, so each comparison below can fail on a single field only.
    std::vector<DSWaypoint> changed(7, base);
    changed[0].Position.MLon += 1;
    changed[1].Altitude += 1;
    changed[2].Name = CellStringFromText("AC", -1);
    changed[3].SecondText = CellStringFromText("x", -1);
    changed[4].JulianTime += 1;
    changed[5].SymbolID += 1;
    changed[6].WaypointType += 1;
    EXPECT_TRUE(base.IsEqual(Waypoint()));
    for (const DSWaypoint& w : changed) {
        EXPECT_FALSE(base.IsEqual(w));
    }

    const DSIcon icon{{10, 20}, 5};
    EXPECT_TRUE(icon.IsEqual(DSIcon{{10, 20}, 5}));
    EXPECT_FALSE(icon.IsEqual(DSIcon{{10, 20}, 6}));
    EXPECT_FALSE(icon.IsEqual(DSIcon{{11, 20}, 5}));

    const DSTrailSection section = Section({{1, 2, true}, {3, 4, false}});
    EXPECT_TRUE(section.IsEqual(Section({{1, 2, true}, {3, 4, false}})));
    EXPECT_FALSE(section.IsEqual(Section({{1, 2, true}, {3, 4, true}})));
    EXPECT_FALSE(section.IsEqual(Section({{1, 2, true}, {3, 5, false}})));
    // A section that is a mere prefix of the other is unequal, although the point they share
    // matches.
    EXPECT_FALSE(section.IsEqual(Section({{1, 2, true}})));
    EXPECT_TRUE(DSTrailSection().IsEqual(DSTrailSection()));
}

TEST_F(DSRecordsTest, IconByteForm) {
    MemoryStream out;
    WriteIcon(out, DSIcon{{-1, 0x100}, 0x01020304});
    EXPECT_EQ(Content(out), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
    DSIcon back;
    ReadIcon(out, back);
    EXPECT_TRUE(back.IsEqual(DSIcon{{-1, 0x100}, 0x01020304}));
}

TEST_F(DSRecordsTest, SetPointCountTakes1To9999Points) {
    DSTrailSection section = Section({{1, 1, true}});
    // Refused counts must leave both the count and the existing point alone; zero is refused too,
    // so it does not empty the section.
    for (const int16_t ignored : {0, -1, 10000}) {
        section.SetPointCount(ignored);
        EXPECT_EQ(section.PointCount(), 1);
        EXPECT_EQ(section.PositionAt(0).MLat, 1);
    }
    section.SetPointCount(9999);
    EXPECT_EQ(section.PointCount(), 9999);
    // Points added by growing start out as not continuous.
    EXPECT_FALSE(section.GetContinuous(9998));
    section.SetContinuous(9998, 1);
    EXPECT_TRUE(section.GetContinuous(9998));
    // Allocate(0) does empty the section, and it drops both buffers rather than keeping them at
    // size zero.
    section.Allocate(0);
    EXPECT_EQ(section.PointCount(), 0);
    EXPECT_FALSE(DataStoreProbe::Positions(section));
    EXPECT_FALSE(DataStoreProbe::ContinuousBits(section));
}

TEST_F(DSRecordsTest, ContinuousBitsArePackedLeastSignificantFirst) {
    DSTrailSection section;
    // Forty points need two 32-bit words, so the bits on both sides of the word boundary can be
    // checked.
    section.SetPointCount(40);
    section.SetContinuous(33, 1);
    section.SetContinuous(0, 1);
    // Any non-zero value sets just the one bit; the 7 must not spill into neighbouring points.
    section.SetContinuous(31, 7);
    // Point i is bit i % 32 of word i / 32. Points 0 and 31 give 0x80000001 in the first word, and
    // point 33 is bit 1 of the second.
    EXPECT_EQ(DataStoreProbe::ContinuousBits(section)[0], 0x80000001u);
    EXPECT_EQ(DataStoreProbe::ContinuousBits(section)[1], 0x00000002u);
    section.SetContinuous(31, 0);
    EXPECT_EQ(DataStoreProbe::ContinuousBits(section)[0], 0x00000001u);
    EXPECT_TRUE(section.GetContinuous(33));
    EXPECT_FALSE(section.GetContinuous(32));
}

TEST_F(DSRecordsTest, CopyPointsCopiesPositionsAndBits) {
    const DSTrailSection source = Section({{1, 1, false}, {2, 2, true}, {3, 3, false}, {4, 4, true}});
    DSTrailSection target = Section({{9, 9, true}, {9, 9, true}, {9, 9, true}});
    // Source points 2 and 3 land on target points 1 and 2. Target point 1 was continuous and
    // source point 2 is not, so the copy has to clear bits as well as set them.
    target.CopyPoints(1, source, 2, 2);
    EXPECT_TRUE(target.IsEqual(Section({{9, 9, true}, {3, 3, false}, {4, 4, true}})));
}

TEST_F(DSRecordsTest, TrailSectionByteForm) {
    MemoryStream out;
    WriteTrailSection(out, Section({{1, -1, true}, {0x100, 2, false}}));
    // A 16-bit count is followed by nine bytes a point: two 32-bit coordinates and a whole byte
    // for the flag that memory holds as one bit. Two points make 2 + 2 * 9 = 20 bytes.
    EXPECT_EQ(Content(out), (Bytes{0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));

    MemoryStream in;
    Fill(in, Content(out));
    // Offset 10 is the first point's flag, after 2 count bytes and 8 bytes of position.
    in.Buffer()[10] = 0x55;  // any non-zero byte is continuous
    DSTrailSection back;
    ReadTrailSection(in, back);
    EXPECT_FALSE(in.Failed());
    EXPECT_TRUE(back.IsEqual(Section({{1, -1, true}, {0x100, 2, false}})));
}

TEST_F(DSRecordsTest, TrailSectionCountsThatCannotBeHeldAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool failed;
    };
    Bytes too_many = {0x10, 0x27};  // 10000
    too_many.resize(4000, 0);
    // In the last case a count of 2 calls for 18 bytes of points, but only 9 follow.
    const Case cases[] = {
        {"no points", {0x00, 0x00, 1, 2, 3}, false},
        {"more than 9999 points", too_many, true},
        {"a count of 0xFFFF", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
        {"more points than the stream holds", {0x02, 0x00, 1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream in;
        Fill(in, c.bytes);
        in.Reserve(static_cast<uint16_t>(c.bytes.size()));
        DSTrailSection section = Section({{5, 6, true}});
        ReadTrailSection(in, section);
        EXPECT_EQ(in.Failed(), c.failed);
        // Only the count is consumed in each case: a refusal comes before any point is read, and
        // the section keeps its old content. A count of zero does the same without failing the
        // stream.
        EXPECT_EQ(in.ReadPosition(), 2);
        EXPECT_TRUE(section.IsEqual(Section({{5, 6, true}})));
    }
}

}  // namespace
}  // namespace qp
