// The document and its records: numbering, adding, deleting, events, the
// records' properties and dates, and the mends of renumbered records.
#include "program/data/gps_data.h"

#include <gtest/gtest.h>

#include "program/data/tests/document_name_probe.h"
#include "program/data/tests/recording_observer.h"

namespace ktv {
namespace {

using testing::RecordingNotifier;
using testing::RecordingObserver;
using Events = std::vector<std::string>;

// Gives a test an empty document whose events are written down as strings such as "WaypointChanged
// 7" and whose message boxes are collected in a list. Many tests clear the events after their
// setup, so that the list holds just what the step under test raised.
struct Fixture : ::testing::Test {
    Fixture() {
        doc.Subscribe(&events);
        doc.notifier = &boxes;
    }
    GPSData doc;
    RecordingObserver events;
    RecordingNotifier boxes;
};

// Lists the numbers in the collection's own order, without sorting, so a test can check places as
// well as contents.
std::vector<int16_t> Keys(const WaypointCollection& c) {
    std::vector<int16_t> keys;
    for (const auto& e : c.Entries()) {
        keys.push_back(e.first);
    }
    return keys;
}

using Document = Fixture;

// With 0, 1 and 3 taken the lowest free number is 2, and the name shows it plus one: "Wpt 003*".
// The record still goes to the end, after 3. The next free number is then 4.
TEST_F(Document, AddNewWaypointTakesTheLowestFreeNumberAndAppends) {
    for (int16_t n : {0, 1, 3}) {
        doc.AddWaypoint(n, 0, 0, 0, "A", 0, {}, 0);
    }
    WaypointObject* w = doc.AddNewWaypoint();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->WptIndex(), 2);
    EXPECT_EQ(w->WptName(), "Wpt 003*");
    EXPECT_EQ(Keys(doc.Waypoints()), (std::vector<int16_t>{0, 1, 3, 2}));
    EXPECT_EQ(doc.AddNewWaypoint()->WptIndex(), 4);
}

TEST_F(Document, AddNewAtAFullKindGivesNothing) {
    doc.StoreCapacities({}, 2, {}, {}, {}, {}, {});
    ASSERT_NE(doc.AddNewRoute(false), nullptr);
    ASSERT_NE(doc.AddNewRoute(false), nullptr);
    doc.SetDirty(false);
    // The false argument turns off the message box but not the refusal: the result is null either
    // way. A refused add must also leave the document unmodified.
    EXPECT_EQ(doc.AddNewRoute(false), nullptr);
    EXPECT_FALSE(doc.Dirty());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(doc.AddNewRoute(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to create a new route.\r\nDelete a route and try again.");
    EXPECT_EQ(boxes.boxes[0].title, "Error");

    // A capacity of 0 means no room at all, not "no limit": the very first waypoint, icon and
    // trail are refused.
    doc.StoreCapacities(0, {}, 0, 0, {}, {}, {});
    boxes.boxes.clear();
    EXPECT_EQ(doc.AddNewWaypoint(), nullptr);
    EXPECT_EQ(doc.AddNewIcon(), nullptr);
    EXPECT_EQ(doc.AddNewTrail(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to create a new waypoint.\r\nDelete a waypoint and try again.");
    EXPECT_EQ(boxes.boxes[1].text, "Unable to create a new icon.\r\nDelete an icon and try again.");
    EXPECT_EQ(boxes.boxes[2].text, "Unable to create a new trail.\r\nDelete a trail and try again.");
}

// The number shown is the index plus one, padded to three digits. It grows beyond that and is not
// cut: 999 gives 1000.
TEST_F(Document, AutomaticNames) {
    EXPECT_EQ(GPSData::AutoName("Wpt", 0), "Wpt 001*");
    EXPECT_EQ(GPSData::AutoName("Rte", 99), "Rte 100*");
    EXPECT_EQ(GPSData::AutoName("Wpt", 999), "Wpt 1000*");
}

// The second add writes into the record already held under 7, so pointers to it stay good. Six
// change events come first and the added event last, when the new values are in place.
TEST_F(Document, AddWaypointOverAnExistingOneKeepsTheRecordAndReportsChangesBeforeTheAdd) {
    WaypointObject* first = doc.AddWaypoint(7, 1, 2, 3, "one", 4, {}, 0);
    events.events.clear();
    WaypointObject* second = doc.AddWaypoint(7, 5, 6, 7, "two", 8, {}, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->X(), 5);
    EXPECT_EQ(second->WptName(), "Two");  // the unit's proper case
    EXPECT_EQ(events.events, (Events{"WaypointChanged 7", "WaypointChanged 7", "WaypointChanged 7", "WaypointChanged 7",
                                     "WaypointChanged 7", "WaypointChanged 7", "WaypointAdded 7"}));
}

// An observer cannot follow these adds through the added events; the records are there all the
// same.
TEST_F(Document, FileAddsRaiseNoAddedEvent) {
    doc.AddNewFileWaypoint(3, 10, 20, "x", 1, 0, "c", 0);
    doc.AddFileIcon(1, 2, 10.0, 20.0);
    EXPECT_TRUE(events.Starting("WaypointAdded").empty());
    EXPECT_TRUE(events.Starting("IconAdded").empty());
    EXPECT_EQ(doc.Waypoint(3)->Comment, "c");
}

// Both legs of {5, 2, 5} that name the waypoint go, and route 1 stays in the document with no
// legs. The removal event comes last, so an observer that hears it finds the routes already
// updated.
TEST_F(Document, DeleteWaypointTakesItOutOfEveryRouteFirst) {
    doc.AddRoute(0, "a", 3, {5, 2, 5});
    doc.AddRoute(1, "b", 1, {5});
    doc.AddWaypoint(5, 0, 0, 0, "w", 0, {}, 0);
    events.events.clear();
    doc.DeleteWaypoint(5);
    EXPECT_EQ(doc.Route(0)->Waypoints(), (std::vector<int16_t>{2}));
    EXPECT_EQ(doc.Route(1)->NumWaypoints(), 0);
    EXPECT_EQ(doc.Waypoint(5), nullptr);
    EXPECT_EQ(events.events.back(), "WaypointRemoved 5");

    doc.AddRoute(2, "c", 1, {9});
    doc.DeleteWaypoint(9);  // no waypoint 9: the routes change all the same
    EXPECT_EQ(doc.Route(2)->NumWaypoints(), 0);
}

TEST_F(Document, DeletingAllWaypointsLeavesNoLegNamingThem) {
    for (int16_t n : {1, 2, 3}) {
        doc.AddWaypoint(n, 0, 0, 0, "w", 0, {}, 0);
    }
    // 0xE005 is 57349, too large for int16_t, and a braced list refuses to narrow it; the cast
    // stores it as -8187.
    doc.AddRoute(0, "r", 4, {1, static_cast<int16_t>(0xE005), 3, 40});
    int removed_while_held = 0;
    struct Probe : GPSDataObserver {
        GPSData* doc;
        int* count;
        // Counts the events that arrive while the document can still look the waypoint up. Three
        // of three means an observer may read the record during its removal.
        void WaypointRemoved(int16_t n) override { *count += doc->Waypoint(n) != nullptr ? 1 : 0; }
    } probe;
    probe.doc = &doc;
    probe.count = &removed_while_held;
    doc.Subscribe(&probe);
    doc.DeleteWaypoints();
    EXPECT_EQ(removed_while_held, 3);
    EXPECT_EQ(doc.CountWaypoints(), 0);
    // The aviation leg and the leg of a waypoint that never existed stay.
    EXPECT_EQ(doc.Route(0)->Waypoints(), (std::vector<int16_t>{static_cast<int16_t>(0xE005), 40}));
    // The probe is a local and dies before the document, which must not keep a pointer to it.
    doc.Unsubscribe(&probe);
}

// Both ends of the range belong to it: 2, 3 and 4 go, and the leg naming 3 goes with its waypoint.
TEST_F(Document, DeleteWaypointsOfARangeDeletesOneByOne) {
    for (int16_t n : {1, 2, 3, 4, 5}) {
        doc.AddWaypoint(n, 0, 0, 0, "w", 0, {}, 0);
    }
    doc.AddRoute(0, "r", 3, {1, 3, 5});
    doc.DeleteWaypoints(2, 4);
    EXPECT_EQ(Keys(doc.Waypoints()), (std::vector<int16_t>{1, 5}));
    EXPECT_EQ(doc.Route(0)->Waypoints(), (std::vector<int16_t>{1, 5}));
}

// Passing no collection empties the icons without an event, while passing one raises a single
// event for the whole list.
TEST_F(Document, SetCollectionsWithNothingEmptyQuietly) {
    doc.AddWendleIcon(0, 1, 2, 3);
    events.events.clear();
    doc.SetIcons(std::nullopt);
    EXPECT_EQ(doc.CountIcons(), 0);
    EXPECT_TRUE(events.events.empty());
    IconCollection icons;
    auto icon = std::make_shared<IconObject>(nullptr);
    icons.Add(4, icon);
    doc.SetIcons(std::move(icons));
    EXPECT_EQ(events.events, (Events{"IconListModified"}));
    // The document takes over the very object it was given, not a copy, so the caller's pointer
    // still reaches the live record.
    EXPECT_EQ(doc.Icon(4), icon.get());
    icon->SetX(9);  // the adopted record reports to the document
    // The event carries the record's own index, which was never set and is 0, and not the key 4 it
    // was stored under.
    EXPECT_EQ(events.events.back(), "IconChanged 0");
}

// A path that was set holds until the document gets a file name. From then on it is the name's
// folder, up to and including the last "\" or "/".
TEST_F(Document, PositionFormatAndPath) {
    doc.SetPositionFormat(0);
    EXPECT_EQ(events.events, (Events{"PositionFormatChanged"}));
    doc.SetPath("/stored/");
    EXPECT_EQ(doc.Path(), "/stored/");
    DocumentNameProbe::Name(doc, "C:\\Data\\Trip.usr");
    EXPECT_EQ(doc.Path(), "C:\\Data\\");
    DocumentNameProbe::Name(doc, "/home/u/Trip.trv");
    EXPECT_EQ(doc.Path(), "/home/u/");
    // A name without a folder gives an empty path; the folder of the previous name is not kept.
    DocumentNameProbe::Name(doc, "Trip.trv");
    EXPECT_EQ(doc.Path(), "");
}

// A name with ".usr" goes to the control; any other is read as the older
// format, into a document of its own: a file that cannot be read leaves the
// document, its data and its name as they were. Neither names it.
TEST_F(Document, OpenAndSaveChooseTheControlForUsrNames) {
    struct Usr : UsrFiles {
        std::vector<std::string> opened;
        std::vector<std::string> saved;
        void OpenUsrFile(GPSData&, const std::string& file) override { opened.push_back(file); }
        void SaveUsrFile(GPSData&, const std::string& file) override { saved.push_back(file); }
    } usr;
    doc.usr_files = &usr;
    // The second name shows that ".usr" need not be at the end, and the first that its case does
    // not matter.
    for (const char* name : {"Trip.USR", "Trip.usr.bak"}) {
        EXPECT_TRUE(doc.OpenFile(name, false));
        EXPECT_TRUE(doc.SaveFile(name));
    }
    EXPECT_EQ(usr.opened, (std::vector<std::string>{"Trip.USR", "Trip.usr.bak"}));
    EXPECT_EQ(usr.saved, usr.opened);
    DocumentNameProbe::Name(doc, "kept.trv");
    ASSERT_NE(doc.AddWaypoint(4, 10, 20, 0, "w", 0, {}, 0), nullptr);
    doc.SetDirty(false);
    events.events.clear();
    // The failure is reported twice over: as the false result and as an event with the text. The
    // control is not asked, so its list stays at two names.
    EXPECT_FALSE(doc.OpenFile("/nonexistent/folder/Trip.trv", false));
    EXPECT_EQ(usr.opened.size(), 2u);
    EXPECT_EQ(events.events, (Events{"FileError Error opening /nonexistent/folder/Trip.trv\r\n"}));
    EXPECT_EQ(doc.FileName(), "kept.trv");
    EXPECT_EQ(doc.CountWaypoints(), 1);
    EXPECT_FALSE(doc.Dirty());
}

// The last argument marks a waypoint as temporary. Waypoint 1 is temporary and in no route, so it
// goes; 2 is temporary but used by the route, and 3 is not temporary, so both stay.
TEST_F(Document, DeleteUnusedTemporaryWaypoints) {
    doc.AddWaypoint(1, 0, 0, 0, "a", 0, {}, 1);
    doc.AddWaypoint(2, 0, 0, 0, "b", 0, {}, 1);
    doc.AddWaypoint(3, 0, 0, 0, "c", 0, {}, 0);
    doc.AddRoute(0, "r", 1, {2});
    events.events.clear();
    doc.DeleteUnusedTemporaryWaypoints();
    EXPECT_EQ(events.Starting("WaypointRemoved"), (Events{"WaypointRemoved 1"}));
    EXPECT_EQ(Keys(doc.Waypoints()), (std::vector<int16_t>{2, 3}));
}

// If the document still gave out the deleted route here, an editor could go on changing a route
// that is no longer in the collection.
TEST_F(Document, EditingRouteIsForgottenWhenItIsDeleted) {
    doc.AddRoute(3, "r", 0, {});
    doc.SetEditingRoute(doc.Routes().Shared(3));
    doc.DeleteRoute(3);
    EXPECT_EQ(doc.EditingRoute(), nullptr);
}

// A record's number is also its key in the collection, so changing the number has to move the key,
// or lookups would miss the record. The object stays the same one, and so does its place in the
// order.
TEST_F(Document, RenumberedRecordsMoveToTheirNewKey) {
    IconObject* icon = doc.AddWendleIcon(1, 0, 0, 0);
    doc.AddWendleIcon(2, 0, 0, 0);
    icon->SetIcnIndex(5);
    EXPECT_EQ(doc.Icon(5), icon);
    EXPECT_EQ(doc.Icon(1), nullptr);
    EXPECT_EQ(doc.Icons().PositionOf(5), 1);  // its place stays

    RouteObject* route = doc.AddRoute(0, "r", 0, {});
    route->SetRteIndex(8);
    EXPECT_EQ(doc.Route(8), route);
    TrailObject* trail = doc.AddTrail(0, "t", 0, 0, {}, {}, nullptr);
    trail->SetTrlIndex(1);
    EXPECT_EQ(doc.Trail(1), trail);
    WaypointObject* waypoint = doc.AddWaypoint(4, 0, 0, 0, "w", 0, {}, 0);
    // Setting the index this way raises no change event, but the key must follow here too.
    waypoint->InitializeIndex(6);
    EXPECT_EQ(doc.Waypoint(6), waypoint);
    EXPECT_EQ(doc.Waypoint(4), nullptr);

    // Onto a number another icon holds: that one leaves the document.
    events.events.clear();
    // Number 2 is taken, so the icon holding it is removed first and the change is reported after.
    // The two icons become one.
    icon->SetIcnIndex(2);
    EXPECT_EQ(doc.Icon(2), icon);
    EXPECT_EQ(doc.CountIcons(), 1);
    EXPECT_EQ(events.events, (Events{"IconRemoved 2", "IconChanged 2"}));
}

// Legs are counted, not distinct waypoints: 2 + 3 = 5 although the routes name three numbers, none
// of them in the document at that point.
TEST_F(Document, CountRouteWptsAndFindWaypoint) {
    doc.AddRoute(0, "a", 2, {1, 2});
    doc.AddRoute(1, "b", 3, {1, 2, 3});
    EXPECT_EQ(doc.CountRouteWpts(), 5);
    doc.AddWaypoint(9, 0, 0, 0, "w", 0, {}, 0);
    doc.AddWaypoint(4, 0, 0, 0, "w", 0, {}, 0);
    // Positions count from 1, so waypoint 4, added second, is at 2. For a missing waypoint the two
    // lookups differ: one gives -1, the other 0.
    EXPECT_EQ(doc.FindWaypoint(4), 2);
    EXPECT_EQ(doc.FindWaypoint(5), -1);
    EXPECT_EQ(doc.WaypointCollectionIndex(5), 0);
}

// ---------------------------------------------------------------- records

TEST_F(Document, PropertyWritesNotifyEvenWithTheSameValue) {
    WaypointObject* w = doc.AddWaypoint(2, 0, 0, 0, "w", 0, {}, 0);
    struct Editor : RecordObserver {
        int changed = 0;
        int removed = 0;
        void RecordChanged() override { ++changed; }
        void RecordRemoved() override { ++removed; }
    } editor;
    w->Subscribe(&editor);
    doc.SetDirty(false);
    events.events.clear();
    // Writing back the value just read still counts as a change: it reaches the record's observer
    // and marks the document as modified.
    w->SetX(w->X());
    EXPECT_EQ(editor.changed, 1);
    EXPECT_TRUE(doc.Dirty());
    // These three writes leave the count at 1. Code that changes them and wants a redraw cannot
    // rely on the record's observer.
    w->Altitude = 5;
    w->Comment = "x";
    w->InitializeIndex(2);
    EXPECT_EQ(editor.changed, 1);
    doc.DeleteWaypoint(2);
    EXPECT_EQ(editor.removed, 1);

    TrailObject* t = doc.AddTrail(0, "t", 0, 0, {}, {}, nullptr);
    events.events.clear();
    // Unlike the waypoint's X above, writing the name the trail was added with raises nothing.
    t->SetTrlName("t");
    EXPECT_TRUE(events.events.empty());
}

// The two integer forms count seconds from different starts, 1992 for one and 1970 for the other,
// so their values must not be mixed. Earlier dates are negative: one minute before 1970 is -60.
TEST(WaypointRecord, IntegerDates) {
    WaypointObject w(nullptr);
    w.SetDateModified(platform::DateFromParts({1992, 1, 1, 0, 0, 1}));
    EXPECT_EQ(w.WendleDate(), 1);
    w.SetDateModified(platform::DateFromParts({1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(w.FileDate(), 0);
    w.SetDateModified(platform::DateFromParts({1969, 12, 31, 23, 59, 0}));
    EXPECT_EQ(w.FileDate(), -60);
    EXPECT_EQ(w.WSFileDate(), -60);
    // 1970 has 365 days, so 366 days and one hour after its start is 2 January 1971, 1:00.
    w.SetFileDate(86400 * 366 + 3600);
    EXPECT_EQ(platform::PartsOfDate(w.DateModified()), (platform::DateParts{1971, 1, 2, 1, 0, 0}));
    w.SetWendleDate(-1);
    EXPECT_EQ(platform::PartsOfDate(w.DateModified()), (platform::DateParts{1991, 12, 31, 23, 59, 59}));
    w.SetDateModified(platform::Date{0.0});  // far outside: clamped
    EXPECT_EQ(w.FileDate(), INT32_MIN);
}

// The number is copied too, so source and copy both answer to 3. Altitude and Comment are plain
// fields beside the properties with setters, and the copy has to carry both kinds.
TEST(WaypointRecord, CopyKeepsTheAltitude) {
    WaypointObject source(nullptr);
    source.InitializeIndex(3);
    source.SetWptName("N");
    source.Altitude = 500;
    source.Comment = "c";
    source.SetRegion(2);
    WaypointObject copy(nullptr);
    copy.Copy(source);
    EXPECT_EQ(copy.WptIndex(), 3);
    EXPECT_EQ(copy.WptName(), "N");
    EXPECT_EQ(copy.Altitude, 500);
    EXPECT_EQ(copy.Comment, "c");
    EXPECT_EQ(copy.Region(), 2);
}

// What a file gives a route and a trail beyond their points travels with
// their copies too (undo keeps them).
TEST(RouteAndTrailRecords, CopiesKeepTheDirectionVisibilityAndSize) {
    RouteObject route(nullptr);
    route.Reverse = true;
    RouteObject route_copy(nullptr);
    route_copy.Copy(route);
    EXPECT_TRUE(route_copy.Reverse);
    TrailObject trail(nullptr);
    trail.Visible = false;
    trail.MaxTrailSize = 3000;
    TrailObject trail_copy(nullptr);
    trail_copy.Copy(trail);
    EXPECT_FALSE(trail_copy.Visible);
    EXPECT_EQ(trail_copy.MaxTrailSize, 3000);
}

// A hit needs dx + dy strictly below the limit and the squared distance no greater than it. For 3,
// 4 and 25 that is 7 < 25 and 9 + 16 = 25. A hit lowers the limit to its squared distance, so a
// caller that carries it from record to record ends with the nearest one; at equal distance the
// later record can win.
TEST(WaypointRecord, HitTest) {
    struct Case {
        float x, y, min_distance;
        bool hit;
        float after;
    };
    const Case cases[] = {
        {3, 4, 25, true, 25},                                               // squared distance equal: a hit
        {3, 4, 26, true, 25}, {3, 4, 24, false, 24}, {5, 0, 25, true, 25},  // dx + dy = 5 < 25
        {0, 0, 0, false, 0},                                                // the sum test is strict
        {1, 1, 2, false, 2},                                                // dx + dy = 2 is not below 2
    };
    WaypointObject w(nullptr);
    w.InitializeIndex(9);
    w.SetWptName("T");
    for (const auto& c : cases) {
        float min_distance = c.min_distance;
        // The "-" and the -1 are there to show that a miss leaves the caller's tip, number and
        // limit untouched.
        std::string tip = "-";
        int16_t found = -1;
        EXPECT_EQ(w.GetToolTipText(c.x, c.y, min_distance, tip, found), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(min_distance, c.after);
        EXPECT_EQ(tip, c.hit ? "T" : "-");
        EXPECT_EQ(found, c.hit ? 9 : -1);
    }
}

// The position is the zero-based place the new leg takes. No position means the end, and values
// outside the route are pulled to the nearest end: -3 to the front, 5 to the back.
TEST_F(Document, RouteAddWaypointPositions) {
    struct Case {
        std::optional<int16_t> position;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {std::nullopt, {1, 2, 7}}, {0, {7, 1, 2}}, {-3, {7, 1, 2}}, {1, {1, 7, 2}}, {2, {1, 2, 7}}, {5, {1, 2, 7}},
    };
    for (const auto& c : cases) {
        // Adding route 0 again sets its legs back to {1, 2} for the next case.
        RouteObject* r = doc.AddRoute(0, "r", 2, {1, 2});
        EXPECT_EQ(r->AddWaypoint(7, c.position), "");
        EXPECT_EQ(r->Waypoints(), c.expected);
    }
}

// Both limits are 2. Route 0 has reached both of them, and the text about the route itself shows
// which is tested first. Route 1 is empty, so just the total over all routes stops it. The text is
// the result of the call; an empty one means success.
TEST_F(Document, RouteLimitsTheCountsWithThePerRouteTestFirst) {
    doc.StoreCapacities({}, {}, {}, {}, 2, 2, {});
    RouteObject* r = doc.AddRoute(0, "r", 2, {1, 2});
    EXPECT_EQ(r->AddWaypoint(3), "Route is already full. Remove some legs from the route and try again.");
    RouteObject* s = doc.AddRoute(1, "s", 0, {});
    EXPECT_EQ(s->AddWaypoint(3), "Too many route waypoints. Delete some route legs and try again.");
    EXPECT_EQ(s->NumWaypoints(), 0);
}

// Removing leg 1 while it is being edited moves the edited leg back to 0. Removing leg 0 then
// leaves it at 0 and does not take it to -1.
TEST_F(Document, RemoveLegKeepsTheEditedLegInStep) {
    RouteObject* r = doc.AddRoute(0, "r", 3, {1, 2, 3});
    doc.SetEditingRoute(doc.Routes().Shared(0));
    doc.EditingRouteLeg = 1;
    r->RemoveLeg(1);
    EXPECT_EQ(doc.EditingRouteLeg, 0);
    r->RemoveLeg(0);
    EXPECT_EQ(doc.EditingRouteLeg, 0);
    events.events.clear();
    // One below the first leg and one past the last are both ignored, without an event.
    r->RemoveLeg(-1);
    r->RemoveLeg(r->NumWaypoints());
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(r->Waypoints(), (std::vector<int16_t>{3}));
}

TEST_F(Document, RouteLookupsAndDistances) {
    doc.AddWaypoint(1, 0, 0, 0, "a", 0, {}, 0);
    doc.AddWaypoint(2, 100000, 0, 0, "b", 0, {}, 0);
    RouteObject* r = doc.AddRoute(0, "r", 3, {1, 2, 7});
    // The argument is a leg's place in the route, and the waypoint is then looked up in the
    // document. Leg 2 names waypoint 7, which does not exist, and leg 3 is past the end; both give
    // null.
    EXPECT_EQ(r->Waypoint(1), doc.Waypoint(2));
    EXPECT_EQ(r->Waypoint(2), nullptr);
    EXPECT_EQ(r->Waypoint(3), nullptr);
    // A leg's distance runs from the leg before it, here from waypoint 1 to 2, and comes to about
    // 62.23. Leg 2 has no waypoint and counts as 0, so the total equals this one leg.
    EXPECT_NEAR(r->LegDistance(1), 100000 / 6356752.3142 * 3437.7467703360626 * 1.15078, 0.01);
    EXPECT_EQ(r->LegDistance(2), 0.0);
    EXPECT_DOUBLE_EQ(r->TotalDistance(), r->LegDistance(1));
    RouteObject* one = doc.AddRoute(1, "o", 1, {1});
    EXPECT_EQ(one->TotalDistance(), 0.0);
    // 0xE000 has its top three bits set and counts as aviation; 8191 is 0x1FFF, with none of them
    // set, and does not. A leg past the end answers false.
    RouteObject* aviation = doc.AddRoute(2, "v", 2, {static_cast<int16_t>(0xE000), 8191});
    EXPECT_TRUE(aviation->LegIsAviation(0));
    EXPECT_FALSE(aviation->LegIsAviation(1));
    EXPECT_FALSE(aviation->LegIsAviation(2));
}

TEST_F(Document, RouteBecomesABorder) {
    // Writes the calls down in order, so the test can check that the line is begun before its
    // points and that the closing notice comes last.
    struct Borders : BorderTarget {
        std::vector<std::string> calls;
        void TAddPolyline(int32_t closed) override { calls.push_back("line " + std::to_string(closed)); }
        void TAddPolyPoint(int32_t x, int32_t y) override {
            calls.push_back(std::to_string(x) + "," + std::to_string(y));
        }
        void BorderAdded() override { calls.push_back("added"); }
    } borders;
    doc.borders = &borders;
    doc.AddWaypoint(1, 10, 20, 0, "a", 0, {}, 0);
    doc.AddWaypoint(2, 30, 40, 0, "b", 0, {}, 0);
    // A single point makes no line, so the target is not called at all.
    doc.AddRoute(0, "r", 1, {1})->ConvertToMap();
    EXPECT_TRUE(borders.calls.empty());
    // The middle leg names waypoint 5, which does not exist. It is skipped, and the line joins the
    // points on either side of it.
    doc.AddRoute(1, "s", 3, {1, 5, 2})->ConvertToMap();
    EXPECT_EQ(borders.calls, (Events{"line 0", "10,20", "30,40", "added"}));
}

// The deltas are steps from the point before, not from the start: two steps after 1000, 2000 make
// three points, with X at 1000, 1005, 1000 and Y at 2000, 2000, 2010.
TEST(TrailRecord, PointsDeltasAndBounds) {
    TrailObject t(nullptr);
    t.SetDeltas(1000, 2000, {5, -5}, {0, 10});
    ASSERT_EQ(t.NumPoints(), 3);
    EXPECT_EQ(t.PointX(1), 1005);
    EXPECT_EQ(t.PointY(2), 2010);
    EXPECT_EQ(t.PointX(2), 1000);
    EXPECT_TRUE(t.Continuous(0) && t.Continuous(1) && t.Continuous(2));
    // An index outside the trail reads as 0 and as not continuous. As 0 can also be a real
    // coordinate, callers should go by the number of points.
    EXPECT_EQ(t.PointX(-1), 0);
    EXPECT_EQ(t.PointX(3), 0);
    EXPECT_FALSE(t.Continuous(3));
    t.TrimPoints(2);
    EXPECT_EQ(t.NumPoints(), 2);
    t.SetPoints({}, {}, {});
    EXPECT_EQ(t.NumPoints(), 0);
    // The third list holds the continuity of the points, and the copy below must bring it along
    // with the coordinates.
    t.SetPoints({1, 2}, {3, 4}, {0, 0});
    TrailObject copy(nullptr);
    copy.Copy(t);
    EXPECT_EQ(copy.NumPoints(), 2);
    EXPECT_FALSE(copy.Continuous(1));
}

}  // namespace
}  // namespace ktv
