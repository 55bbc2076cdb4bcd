// The clipboard text records of the four record kinds, written and read back.
#include <gtest/gtest.h>

#include "program/data/clipboard_text.h"
#include "program/data/gps_data.h"
#include "program/data/mercator.h"
#include "program/data/tests/recording_observer.h"

namespace ktv {
namespace {

using testing::RecordingNotifier;

// The field separator is shared by the whole process, so the destructor puts the tab back;
// otherwise a test that changes it would alter the records of the tests after it. Message boxes
// raised through the document end up in `boxes`.
struct Clipboard : ::testing::Test {
    Clipboard() { doc.notifier = &boxes; }
    ~Clipboard() override { FieldSeparator() = "\t"; }
    GPSData doc;
    RecordingNotifier boxes;
};

TEST_F(Clipboard, WaypointRecordOfTheExample) {
    WaypointObject w(&doc);
    w.InitializeIndex(4);
    w.SetWptName("DOCK");
    w.SetX(1234567);
    w.SetY(-2345678);
    w.SetWptSymbol(12);
    // Noon on 6 January 2003 is day 37627 and a half, hence 37627.5 in the record.
    w.SetDateModified(platform::DateFromParts({2003, 1, 6, 12, 0, 0}));
    // The waypoint has no comment, and the last field then holds [None] instead of being left out,
    // so the record keeps its nine fields.
    EXPECT_EQ(w.MakeString(), "Wpt\t4\tDOCK\t1234567\t-2345678\t12\t37627.5\t0\t[None]");

    // ParseString takes one record off the front of the text it is given, so two records in a row
    // show where the first one ends.
    std::string text = w.MakeString() + "\r\n" + w.MakeString();
    WaypointObject back(&doc);
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(back.WptIndex(), 4);
    EXPECT_EQ(back.WptName(), "DOCK");
    EXPECT_EQ(back.Y(), -2345678);
    EXPECT_EQ(back.DateModified().serial, 37627.5);
    // The written [None] reads back as no comment, not as that word.
    EXPECT_EQ(back.Comment, "");
    // What is left has been rewritten with commas for both the tabs and the line break, so the
    // second call reads the comma form of the same record.
    EXPECT_EQ(text, "Wpt,4,DOCK,1234567,-2345678,12,37627.5,0,[None]");
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(text, "");
}

TEST_F(Clipboard, WaypointComments) {
    struct Case {
        std::string text;
        std::string comment;
        std::string rest;
    };
    // The comment is the last field, so it ends at the end of the text or at the tag of the next
    // record. Blanks inside it are kept, as in ANCHORAGE BAY.
    const Case cases[] = {
        // Ending the text.
        {"Wpt,4,DOCK,1,2,12,37627.5,0,ANCHORAGE", "ANCHORAGE", ""},
        // Without its outer blanks, before the next record.
        {"Wpt,4,DOCK,1,2,12,37627.5,0,  ANCHORAGE BAY ,Icn,1,2,3,4", "ANCHORAGE BAY", "Icn,1,2,3,4"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        WaypointObject w(&doc);
        ASSERT_TRUE(w.ParseString(text)) << c.text;
        EXPECT_EQ(w.Comment, c.comment) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
    // A record cut short after the name is still accepted, and the missing x reads as 0.
    std::string text = "Wpt,4,DOCK";
    WaypointObject w(&doc);
    ASSERT_TRUE(w.ParseString(text));
    EXPECT_EQ(w.X(), 0);
}

// The tag must match exactly, without a leading blank and in the same case, and must be of the
// object's own kind. Numbers have to fit their field: 99999 is too large for a 16-bit number and
// 99999999999 for a 32-bit position.
TEST_F(Clipboard, RecordsThatAreNotAccepted) {
    struct Case {
        std::string text;
    };
    // A position or symbol no waypoint can have, which the export would
    // write and the import refuse, is refused like a malformed record.
    const Case cases[] = {{" Wpt,1,A"},
                          {"wpt,1,A"},
                          {"Rte,1"},
                          {"Wpt,99999,A"},
                          {"Wpt,1,A,99999999999"},
                          {"Wpt,1,A,2000000000,-2000000000,1"},
                          {"Wpt,1,A,0,2000000000,1"},
                          {"Wpt,1,A,19980000,0,1"},
                          {"Wpt,1,A,abc,def,1"},
                          {"Wpt,1,A,1,2,99999"},
                          {"Wpt,1,A,1,2,-1"},
                          {"Wpt,1,A,1,2,x"}};
    for (const auto& c : cases) {
        // ParseString changes its argument, so each case is parsed from a copy.
        std::string text = c.text;
        WaypointObject w(&doc);
        EXPECT_FALSE(w.ParseString(text)) << c.text;
    }
    // In an icon record the symbol stands before the position, so the first three texts fail on
    // the symbol and the last three on x or y.
    for (const char* refused : {"Icn,1,x5,2,3", "Icn,1,99999,2,3", "Icn,1,-1,2,3", "Icn,1,3,2000000000,5",
                                "Icn,1,3,5,-2000000000", "Icn,1,3,abc,def"}) {
        std::string text = refused;
        IconObject icon(&doc);
        EXPECT_FALSE(icon.ParseString(text)) << refused;
    }
    // The far edges of what the editors take are taken.
    const auto x = static_cast<int32_t>(MercatorXOfLongitude(-180));
    // The Mercator y grows without bound toward the pole, so the edge is taken just short of 90
    // degrees.
    const auto y = static_cast<int32_t>(MercatorYOfLatitude(89.9999));
    // The waypoint gets x as computed and y negated, the icon below the reverse, so both signs of
    // both limits are tried. 255 is the highest symbol tried here, and it is accepted.
    std::string text = "Wpt,1,A," + std::to_string(x) + "," + std::to_string(-y) + ",255";
    WaypointObject w(&doc);
    EXPECT_TRUE(w.ParseString(text));
    text = "Icn,1,255," + std::to_string(-x) + "," + std::to_string(y);
    IconObject icon(&doc);
    EXPECT_TRUE(icon.ParseString(text));
}

// Semicolon, colon, comma and bar can all split fields, so each comes back as a blank. If one
// survived, D would be read as the x position and the later fields would shift.
TEST_F(Clipboard, NamesWithDelimitersStayOneRecord) {
    WaypointObject w(&doc);
    w.InitializeIndex(1);
    w.SetWptName("A;B:C,D");
    w.Comment = "x|y";
    std::string text = w.MakeString() + "\r\n" + w.MakeString();
    WaypointObject back(&doc);
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(back.WptName(), "A B C D");
    EXPECT_EQ(back.Comment, "x y");
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(text, "");

    RouteObject r(&doc);
    // A comma left in a route name would make PORT the first waypoint field.
    r.SetRteName("HOME,PORT");
    r.SetWaypointsCollection({5});
    text = r.MakeString();
    RouteObject rb(&doc);
    ASSERT_TRUE(rb.ParseString(text));
    EXPECT_EQ(rb.RteName(), "HOME PORT");
    EXPECT_EQ(rb.Waypoints(), (std::vector<int16_t>{5}));
}

// A record without a name keeps its name field, so that what follows it
// reads back in its own fields.
TEST_F(Clipboard, UnnamedRecordsReadBackAsWritten) {
    WaypointObject w(&doc);
    w.InitializeIndex(4);
    w.SetX(1234567);
    w.SetY(-2345678);
    w.SetWptSymbol(12);
    std::string text = w.MakeString();
    WaypointObject wb(&doc);
    ASSERT_TRUE(wb.ParseString(text));
    EXPECT_EQ(wb.X(), 1234567);
    EXPECT_EQ(wb.Y(), -2345678);
    EXPECT_EQ(wb.WptSymbol(), 12);
    // Writing the copy again compares the whole record at once, including the fields not checked
    // one by one above.
    EXPECT_EQ(wb.MakeString(), w.MakeString());

    RouteObject r(&doc);
    // Without a name field the reader would take 5 as the name and keep only waypoint 7.
    r.SetWaypointsCollection({5, 7});
    text = r.MakeString();
    RouteObject rb(&doc);
    ASSERT_TRUE(rb.ParseString(text));
    EXPECT_EQ(rb.Waypoints(), (std::vector<int16_t>{5, 7}));
    EXPECT_EQ(rb.MakeString(), r.MakeString());

    TrailObject t(&doc);
    t.SetPoints({100, 200000}, {-300, 400000}, {0, 0});
    text = t.MakeString();
    TrailObject tb(&doc);
    ASSERT_TRUE(tb.ParseString(text));
    ASSERT_EQ(tb.NumPoints(), 2);
    // Trail points are written as latitude and longitude and converted back to Mercator units, so
    // a position may differ by a unit.
    EXPECT_NEAR(tb.PointX(1), 200000, 1);
    EXPECT_NEAR(tb.PointY(0), -300, 1);
    // The text itself is compared exactly: a second round through the conversion must not shift
    // the written degrees.
    EXPECT_EQ(tb.MakeString(), t.MakeString());
}

TEST_F(Clipboard, Routes) {
    // A route record carries no waypoint count; its list runs until the next record tag, here Wpt,
    // which stays in the text.
    std::string text = "Rte,2,HOME,5,7\r\nWpt,1,A,0,0,0,0,0,[None]";
    RouteObject r(&doc);
    ASSERT_TRUE(r.ParseString(text));
    EXPECT_EQ(r.RteIndex(), 2);
    EXPECT_EQ(r.RteName(), "HOME");
    EXPECT_EQ(r.Waypoints(), (std::vector<int16_t>{5, 7}));
    EXPECT_EQ(text, "Wpt,1,A,0,0,0,0,0,[None]");

    // Aviation values are written negative and read back as legs.
    RouteObject aviation(&doc);
    // 0xE005 is 57349, which as a signed 16-bit value is 57349 - 65536 = -8187.
    aviation.SetWaypointsCollection({1, static_cast<int16_t>(0xE005), 2});
    EXPECT_EQ(aviation.MakeString(), "Rte\t0\t \t1\t-8187\t2");
    aviation.SetRteName("AV");
    text = aviation.MakeString();
    RouteObject back(&doc);
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(back.Waypoints(), aviation.Waypoints());
    EXPECT_EQ(text, "");
}

TEST_F(Clipboard, RouteLimits) {
    // At most 2 waypoints in one route and 3 in all routes together. The route added next uses up
    // all 3, so the paste that follows finds no room.
    doc.StoreCapacities({}, {}, {}, {}, 2, 3, {});
    doc.AddRoute(0, "r", 3, {1, 2, 3});
    std::string text = "Rte,1,X,5,7,Icn,1,2,3,4";
    RouteObject r(&doc);
    ASSERT_TRUE(r.ParseString(text));
    EXPECT_EQ(r.NumWaypoints(), 0);
    // A route cut by the limit on all routes also drops the records behind it, so the icon is gone
    // from the text and the message counts it.
    EXPECT_EQ(text, "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The title is the one the program has always shown.
    EXPECT_EQ(boxes.boxes[0].text,
              "Too many route waypoints. Delete some route legs and try again.\r\nThe route \"X\" was pasted with "
              "the first 0 of its 2 route waypoints; the 1 record after it in the pasted text was not added.");
    EXPECT_EQ(boxes.boxes[0].title, "Rotue Error");

    // Deleting the route frees the total again, which leaves the limit of 2 per route as the one
    // that cuts 5, 7, 9 down to 5, 7.
    doc.DeleteRoute(0);
    text = "Rte,1,X,5,7,9";
    ASSERT_TRUE(r.ParseString(text));
    EXPECT_EQ(r.Waypoints(), (std::vector<int16_t>{5, 7}));
    EXPECT_EQ(boxes.boxes.back().text,
              "Too many waypoints in route. Remove some waypoints from the route and try again.\r\nThe route "
              "\"X\" was pasted with the first 2 of its 3 route waypoints.");
}

TEST_F(Clipboard, Icons) {
    IconObject icon(&doc);
    icon.SetIcnIndex(3);
    icon.SetIcnSymbol(7);
    icon.SetX(-10);
    icon.SetY(20);
    std::string text = icon.MakeString() + "\r\nIcn,4,8,1,2";
    // The order is number, symbol, x, y; distinct values, one of them negative, would reveal a
    // swap.
    EXPECT_EQ(icon.MakeString(), "Icn\t3\t7\t-10\t20");
    IconObject back(&doc);
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(back.X(), -10);
    EXPECT_EQ(back.IcnSymbol(), 7);
    EXPECT_EQ(text, "Icn,4,8,1,2");
}

TEST_F(Clipboard, Trails) {
    TrailObject t(&doc);
    t.SetTrlIndex(1);
    t.SetTrlName("T");
    t.SetPoints({100, 200000}, {-300, 400000}, {0, 0});
    std::string text = t.MakeString() + "\r\nIcn,1,2,3,4";
    TrailObject back(&doc);
    ASSERT_TRUE(back.ParseString(text));
    ASSERT_EQ(back.NumPoints(), 2);
    EXPECT_EQ(back.TrlName(), "T");
    EXPECT_NEAR(back.PointX(1), 200000, 1);
    EXPECT_NEAR(back.PointY(0), -300, 1);
    EXPECT_TRUE(back.Continuous(1));  // a pasted trail is one line
    EXPECT_EQ(text, "Icn,1,2,3,4");

    // One point reads back as written.
    TrailObject one(&doc);
    one.SetTrlName("ONE");
    one.SetPoints({1000}, {2000}, {0});
    text = one.MakeString();
    // The object that held two points is used again, so parsing has to replace its points and not
    // add to them.
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(back.NumPoints(), 1);
    EXPECT_EQ(back.TrlName(), "ONE");
    EXPECT_EQ(text, "");

    TrailObject empty(&doc);
    empty.SetTrlIndex(1);
    // A trail without points is written as its number and a count of 0, with no name field, and
    // the reader must not take the next record's tag for a name.
    EXPECT_EQ(empty.MakeString(), "Trl\t1\t0");
    text = empty.MakeString() + "\r\nIcn,1,2,3,4";
    ASSERT_TRUE(back.ParseString(text));
    EXPECT_EQ(back.NumPoints(), 0);
    EXPECT_EQ(text, "Icn,1,2,3,4");
}

TEST_F(Clipboard, TrailPointLimit) {
    doc.StoreCapacities({}, {}, {}, {}, {}, {}, 3);
    // The record announces 5 points and the limit is 3. The first 3 are kept, but all 5 pairs are
    // consumed, so the icon record is what remains.
    std::string text = "Trl,0,5,T,1,1,2,2,3,3,4,4,5,5,Icn,1,2,3,4";
    TrailObject t(&doc);
    ASSERT_TRUE(t.ParseString(text));
    EXPECT_EQ(t.NumPoints(), 3);
    EXPECT_EQ(text, "Icn,1,2,3,4");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Too many trail points. Only 3 trail points allowed.");
    EXPECT_EQ(boxes.boxes[0].title, "Trail Error");
    // The latitude comes first in each pair, so 95 is out of range here, while as a longitude it
    // would be valid.
    text = "Trl,0,2,T,95,1,1,1";  // beyond the pole
    EXPECT_FALSE(t.ParseString(text));
    // Blanks after the numbers, as typed texts have them.
    text = "Trl,0,2,T,10 ,20 ,30,40 ,Icn,1,2,3,4";
    ASSERT_TRUE(t.ParseString(text));
    ASSERT_EQ(t.NumPoints(), 2);
    // Of the second pair, 30 is the latitude and becomes y, and 40 is the longitude and becomes x.
    EXPECT_NEAR(t.PointY(1), LatitudeToMercatorY(30), 1);
    EXPECT_NEAR(t.PointX(1), LongitudeToMercatorX(40), 1);
    EXPECT_EQ(text, "Icn,1,2,3,4");
}

TEST_F(Clipboard, Separators) {
    FieldSeparator() = ";";
    IconObject icon(&doc);
    // A new icon has zeros in every field, so only the separator is under test.
    EXPECT_EQ(icon.MakeString(), "Icn;0;0;0;0");
    // A blank separator writes records the reader cannot split.
    FieldSeparator() = " ";
    std::string text = icon.MakeString();
    IconObject back(&doc);
    EXPECT_FALSE(back.ParseString(text));
}

// FloatText writes up to 15 significant digits and no exponent, even for small values. FieldInt16
// reads the number at the front of a text and rounds a half to the even neighbour: 2.5 gives 2,
// 3.5 gives 4.
TEST(ClipboardNumbers, Texts) {
    EXPECT_EQ(FloatText(37627.5), "37627.5");
    EXPECT_EQ(FloatText(-0.000001234), "-0.000001234");
    EXPECT_EQ(FloatText(12.345678901234567), "12.3456789012346");
    EXPECT_EQ(FieldInt16("2.5"), 2);
    EXPECT_EQ(FieldInt16("3.5x"), 4);
    EXPECT_EQ(FieldInt16("abc"), 0);
    // Text without a number reads as 0, but a number that does not fit gives no value, so callers
    // can tell the two apart.
    EXPECT_EQ(FieldInt16("32768"), std::nullopt);
    EXPECT_EQ(FieldInt32("-2147483648"), INT32_MIN);
    EXPECT_TRUE(IsNumberText("-1.5"));
    EXPECT_FALSE(IsNumberText("1a"));
    EXPECT_FALSE(IsNumberText(""));
}

}  // namespace
}  // namespace ktv
