// The event pump: notices of the modules that the control serves itself become
// their events in posting order, with their arguments; a pump entered again
// from an event does nothing; a selected map feature is kept in the
// resource-handle table and a city's text gets its place; a route from a trail
// is made in this host's data store.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "control/datastore/ds_catalogue.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_client.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/messaging/message_router.h"
#include "control/search/dr_catalogue.h"
#include "control/storage/fl_catalogue.h"
#include "control/storage/registry_device.h"
#include "testsupport/demo_maps.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testing {
namespace {

using platform::BString;
using platform::Variant;

// Posts a notice to the control's own address, where the tests then have PumpEvents turn it into
// an event. Field types are deduced from the arguments, so callers spell out the width, as in
// uint16_t{7}. A failed ASSERT leaves only this helper, not the test that called it.
template <typename Class, typename... Fields>
void Post(const ControlRef& control, const Fields&... fields) {
    ASSERT_EQ(MessagePost(control->OwnAddress(), NewMessage<Class>(fields...), 1000), 0);
}

CellString Cells(const char* text) {
    return CellStringFromText(text, -1);
}

// An event's arguments as text, to compare a whole row at once.
std::string ArgsOf(const RecordedEvent& e) {
    std::string out;
    for (const Variant& v : e.args) {
        // An empty text still adds its two quotes, so the string is empty only before the first
        // argument, and that is when no comma is due.
        if (!out.empty()) {
            out += ",";
        }
        int32_t i = 0;
        BString s;
        // The type is checked too, so that only a value that is itself a text gets quotes: the
        // number 7 prints as 7, the text 7 as "7".
        if (v.ToStr(s, nullptr) && v.Type() == platform::VT_BSTR) {
            out += std::string("\"") + s.c_str() + "\"";
        } else if (v.ToI4(i, nullptr)) {
            out += std::to_string(i);
        } else {
            out += "?";
        }
    }
    return out;
}

class EventPump : public ::testing::Test {
protected:
    // Events that come from attaching are pumped out and forgotten here, so that a test can count
    // from event 0.
    void SetUp() override {
        control.AttachWhenServed();
        control->PumpEvents();
        control.sink.events.clear();
    }
    ControlRef control;
};

TEST_F(EventPump, NoticesPostedBackToBackFireInPostingOrderInOneRun) {
    Post<FLFlashFilesChangedMessage>(control, uint16_t{7});
    Post<FLNewDeviceReadyMessage>(control, uint16_t{8}, uint16_t{2});
    // 65535 has all 16 bits set, and the event hands it out as the signed 16-bit value -1. Of the
    // four fields only the first becomes an argument.
    Post<PLFrameDoneMessage>(control, uint16_t{65535}, uint16_t{1}, uint8_t{1}, uint16_t{3});
    Post<PLFrameUpdatedMessage>(control, uint16_t{4}, uint16_t{2}, uint8_t{0}, uint16_t{0});
    Post<PLFrameAbortedMessage>(control, uint16_t{5}, uint16_t{1});
    Post<DRSaveUserDataUpdateMessage>(control, uint16_t{40});
    // The same holds for a 32-bit field: 0xFFFFFFFF comes out as -1.
    Post<DRSaveUserDataDoneMessage>(control, uint32_t{0xFFFFFFFF});
    Post<DRLoadUserDataUpdateMessage>(control, uint16_t{100});
    Post<DRLoadUserDataDoneMessage>(control, uint32_t{2});
    // One call has to take all nine notices; the test does not pump again.
    control->PumpEvents();
    const struct {
        platform::DispId id;
        const char* args;
    } expected[] = {
        {QuillaneEvent::FLFlashFilesChanged::kId, "7"}, {QuillaneEvent::FLNewDeviceReady::kId, "8,2"},
        {QuillaneEvent::PLFrameDone::kId, "-1"},        {QuillaneEvent::PLFrameUpdated::kId, "4,2"},
        {QuillaneEvent::PLFrameAborted::kId, "5,1"},    {QuillaneEvent::DRSaveUserDataUpdate::kId, "40"},
        {QuillaneEvent::DRSaveUserDataDone::kId, "-1"}, {QuillaneEvent::DRLoadUserDataUpdate::kId, "100"},
        {QuillaneEvent::DRLoadUserDataDone::kId, "2"},
    };
    // The loop below indexes the events by the rows of the table, so a wrong count must end the
    // test here.
    ASSERT_EQ(control.sink.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(control.sink.events[i].id, expected[i].id) << i;
        EXPECT_EQ(ArgsOf(control.sink.events[i]), expected[i].args) << i;
    }
}

TEST_F(EventPump, NoticesOfOtherModulesAndIdsAreDropped) {
    // The first of these is from the file manager like the one that fires, so the module alone
    // does not decide: the id counts as well. The served notice stands last to show that the pump
    // goes on past those it drops.
    Post<FLDeviceRemovedMessage>(control, uint16_t{1}, uint16_t{0});
    Post<DSDeleteAllWaypointsMessage>(control);
    Post<DRSetReport1ValueMessage>(control, uint16_t{3});
    Post<FLFlashFilesChangedMessage>(control, uint16_t{9});
    control->PumpEvents();
    ASSERT_EQ(control.sink.events.size(), 1u);
    EXPECT_EQ(control.sink.events[0].id, QuillaneEvent::FLFlashFilesChanged::kId);
}

// A sink whose handler posts a further notice and runs the pump again.
class ReenteringSink final : public platform::IEventSink {
public:
    explicit ReenteringSink(CQuillaneCtrl& c) : control(c) {}
    void Invoke(platform::DispId id, std::span<Variant> args) override {
        int32_t value = 0;
        (void)args[0].ToI4(value, nullptr);
        seen.push_back(value);
        // Only the value 1 posts and pumps again. The 2 posted here comes through this handler
        // later, and without the check on the value each event would post another.
        if (id == QuillaneEvent::DRSaveUserDataUpdate::kId && value == 1) {
            ASSERT_EQ(MessagePost(control.OwnAddress(), NewMessage<DRSaveUserDataUpdateMessage>(uint16_t{2}), 1000), 0);
            control.PumpEvents();
            // The handler has pushed its own value already, so a nested pump that fired nothing
            // leaves 1 here; had it fired the waiting notice, the size would be at least 2.
            nested_returned_with = seen.size();
        }
    }
    // Held by reference, so the control has to outlive the sink.
    CQuillaneCtrl& control;
    std::vector<int32_t> seen;
    size_t nested_returned_with = 0;
};

TEST_F(EventPump, APumpEnteredFromAnEventReturnsAtOnceAndTheOuterTakesWhatCame) {
    ReenteringSink sink(*control);
    uint32_t cookie = 0;
    ASSERT_EQ(control->Advise(&sink, cookie), platform::S_OK);
    Post<DRSaveUserDataUpdateMessage>(control, uint16_t{1});
    Post<DRSaveUserDataUpdateMessage>(control, uint16_t{3});
    control->PumpEvents();
    EXPECT_EQ(sink.nested_returned_with, 1u) << "the nested pump fired nothing";
    // The 2 is posted while 3 is already waiting. The event for 1 returns, then the outer pump
    // goes on with 3 and, in the same run, with 2.
    EXPECT_EQ(sink.seen, (std::vector<int32_t>{1, 3, 2}));
    // The sink is a local of this test and is destroyed before the fixture's control, so the
    // control has to let go of it first.
    EXPECT_EQ(control->Unadvise(cookie), platform::S_OK);
}

// A feature as a search registers it.
ResourceHandle Register(uint32_t type, const char* name, const char* region = "", const char* country = "",
                        const char* category = "") {
    CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
    feature->type = type;
    feature->name = Cells(name);
    feature->point.position = {1234, -5678};
    // The tests that follow rest on these places: attribute 2 is read as the region, 3 as the
    // country and 5 as the category.
    feature->point.attributes[2] = Cells(region);
    feature->point.attributes[3] = Cells(country);
    feature->point.attributes[5] = Cells(category);
    ResourceHandle handle;
    // EXPECT and not ASSERT, since ASSERT's bare return does not compile in a function that
    // returns a value.
    EXPECT_EQ(RMRegisterResource(feature, handle), 0);
    return handle;
}

TEST_F(EventPump, ASelectedCityIsNamedWithItsRegionOrElseItsCountry) {
    // A place is added only to a point, with or without an exit, whose category is exactly
    // "Cities", case included. A region of two letters wins, as in "WA"; with "Wash", "W" or none
    // the country is used, and with no country either the name stays alone.
    const struct {
        uint32_t type;
        const char* region;
        const char* country;
        const char* category;
        const char* text;
    } cases[] = {
        {kFeaturePoint, "WA", "USA", "Cities", "Seattle, WA"},
        {kFeaturePointWithExit, "BC", "", "Cities", "Seattle, BC"},
        {kFeaturePoint, "Wash", "USA", "Cities", "Seattle, USA"},
        {kFeaturePoint, "Was", "", "Cities", "Seattle"},
        {kFeaturePoint, "", "", "Cities", "Seattle"},
        {kFeaturePoint, "W", "Canada", "Cities", "Seattle, Canada"},
        {kFeaturePoint, "WA", "USA", "Towns", "Seattle"},
        {kFeaturePoint, "WA", "USA", "cities", "Seattle"},
        {kFeatureLine, "WA", "USA", "Cities", "Seattle"},
        {kFeatureArea, "WA", "USA", "Cities", "Seattle"},
    };
    int16_t request = 0;
    for (const auto& c : cases) {
        // The feature is registered under another name than the notice carries, so a text taken
        // from the feature would show up as "ignored".
        const ResourceHandle feature = Register(c.type, "ignored", c.region, c.country, c.category);
        // The notice's own text is the one that is named, not the feature's.
        Post<DRMapFeatureSelectedMessage>(control, static_cast<uint16_t>(++request), uint8_t{1}, feature,
                                          Cells("Seattle"));
    }
    control->PumpEvents();
    ASSERT_EQ(control.sink.events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RecordedEvent& e = control.sink.events[i];
        EXPECT_EQ(e.id, QuillaneEvent::DRMapFeatureSelected::kId);
        // The requests count from 1 and the table's entries from 0, so the first row must read
        // 1,1,0,"Seattle, WA". This needs a table that is empty when the test begins.
        EXPECT_EQ(ArgsOf(e), std::to_string(i + 1) + ",1," + std::to_string(i) + ",\"" + cases[i].text + "\"") << i;
    }
    // Each of the ten events took an entry, and an entry stays taken until it is given back by its
    // number.
    for (int16_t n = 0; n < static_cast<int16_t>(std::size(cases)); ++n) {
        control->ReleaseResourceHandle(n);
    }
}

// The conversion takes radians, so the degrees are multiplied by pi/180 first; 180 degrees become
// pi.
MPosition Degrees(double lat, double lon) {
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    return MPositionFromRPosition({lat * kRadians, lon * kRadians});
}

// The map's tool tip as the program asks for it: a frame of the demo maps
// drawn, then the feature under the cursor over a city of the detail map.
TEST_F(EventPump, ACityOfTheDemoMapsUnderTheCursorIsNamedWithItsState) {
    testsupport::TempDir dir;
    const std::string list = dir.File("maps.txt");
    // A text that is not empty names the map that could not be found; the test is then skipped,
    // not failed.
    if (const std::string missing = testsupport::WriteDemoMapList(list); !missing.empty()) {
        GTEST_SKIP() << "no demo map " << missing << " (made by ./test and ./run)";
    }
    ASSERT_TRUE(SettleMapDatabase());
    SetRegistryFilename(CellStringFromText(list.c_str(), -1));
    DBClient().RescanLibraries();
    // The rescan goes on after RescanLibraries returns, so the count is asked again until the call
    // succeeds and all three libraries are there.
    ASSERT_TRUE(PumpUntil([] {
        uint16_t count = 0;
        return DBClient().GetNumQM7Libraries(count) == 0 && count == 3;
    })) << "the three libraries";
    ASSERT_TRUE(SettleMapDatabase());
    control->PumpEvents();
    // Whatever the new libraries set off is dropped, so that fired() below can find only events
    // that came after this point.
    control.sink.events.clear();

    // Around Cheyenne, Wyoming, where the towns lie far apart.
    const MPosition south_west = Degrees(40.6, -105.6);
    const MPosition north_east = Degrees(41.7, -104.0);
    // Each coordinate is halved before the sum, so no step on the way grows beyond the larger of
    // the two, which a plain sum of two far western longitudes would do.
    const MPosition centre{south_west.MLat / 2 + north_east.MLat / 2, south_west.MLon / 2 + north_east.MLon / 2};
    const MPosition town = Degrees(41.13998, -104.82025);
    int32_t canvas = -1;
    ASSERT_EQ(control->GRRequestCanvas(640, 480, 0, 1, &canvas), 0);
    // Gives the first event with this id, or null. The pointer goes into the sink's list, so it is
    // good only until the list changes.
    const auto fired = [&](platform::DispId id) {
        for (const RecordedEvent& e : control.sink.events) {
            if (e.id == id) {
                return &e;
            }
        }
        // Both returns of a lambda without a written return type must have the same type, hence
        // the cast.
        return static_cast<const RecordedEvent*>(nullptr);
    };
    control->PLDrawFrame(5, south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon, 0, centre.MLat,
                         centre.MLon, canvas, 0);
    // The first frame over the demo maps reads them in: under a second
    // alone, seven and more beside other tests on two cores.
    const std::chrono::seconds frame_wait(60);
    // The outcome is kept and not asserted here: a failed ASSERT would leave the test before the
    // canvas and the registry list are put back.
    const bool drawn = PumpUntil([&] { return fired(QuillaneEvent::PLFrameDone::kId) != nullptr; }, frame_wait);
    if (drawn) {
        // The corners, the centre and the 640 by 480 size repeat those of the frame just drawn, so
        // the cursor's place is looked up in the same view.
        control->DRFindSelectedMapFeature(6, 0, 0, town.MLat, town.MLon, south_west.MLat, south_west.MLon,
                                          north_east.MLat, north_east.MLon, 640, 480, 0, centre.MLat, centre.MLon, 1.0,
                                          8, 3);
    }
    // Without a frame there was no search, and the && saves waiting another minute for its event.
    const bool selected =
        drawn && PumpUntil([&] { return fired(QuillaneEvent::DRMapFeatureSelected::kId) != nullptr; }, frame_wait);
    control->GRReleaseCanvas(canvas);
    // The list file lies in the temporary folder, which goes when the test ends; the map database
    // is taken off it and left settled while the folder still exists.
    SetRegistryFilename(CellString());
    DBClient().RescanLibraries();
    EXPECT_TRUE(SettleMapDatabase());
    ASSERT_TRUE(drawn) << "no PLFrameDone";
    ASSERT_TRUE(selected) << "no DRMapFeatureSelected";
    const RecordedEvent& e = *fired(QuillaneEvent::DRMapFeatureSelected::kId);
    ASSERT_EQ(e.args.size(), 4u);
    // Which entry the table gave is not fixed here, so it is read from the event, released, and
    // then put into the expected text.
    int32_t handle = -1;
    ASSERT_TRUE(e.args[2].ToI4(handle, nullptr));
    control->ReleaseResourceHandle(static_cast<int16_t>(handle));
    EXPECT_EQ(ArgsOf(e), "6,1," + std::to_string(handle) + ",\"Cheyenne, WY\"");
}

TEST_F(EventPump, TheHundredAndFirstSelectedFeatureHasNoHandleButItsEvent) {
    const ResourceHandle feature = Register(kFeatureLine, "Main Street");
    // The same feature is posted every time, and still each event takes an entry of its own:
    // entries are not shared. One post more than there are entries finds the table full.
    for (int32_t i = 0; i < kResourceHandleSlots + 1; ++i) {
        Post<DRMapFeatureSelectedMessage>(control, uint16_t{1}, uint8_t{1}, feature, Cells("Main Street"));
    }
    // Not found: the flag goes out as 0 with whatever handle came.
    Post<DRMapFeatureSelectedMessage>(control, uint16_t{2}, uint8_t{0}, ResourceHandle(), CellString());
    control->PumpEvents();
    ASSERT_EQ(control.sink.events.size(), static_cast<size_t>(kResourceHandleSlots + 2));
    for (int32_t i = 0; i < kResourceHandleSlots; ++i) {
        EXPECT_EQ(ArgsOf(control.sink.events[static_cast<size_t>(i)]), "1,1," + std::to_string(i) + ",\"Main Street\"");
    }
    // A full table does not hold the event back; it fires with its text and with -1 in place of an
    // entry.
    EXPECT_EQ(ArgsOf(control.sink.events[kResourceHandleSlots]), "1,1,-1,\"Main Street\"");
    EXPECT_EQ(ArgsOf(control.sink.events[kResourceHandleSlots + 1]), "2,0,-1,\"\"");
    // A released entry is used again.
    control->ReleaseResourceHandle(42);
    // Every entry but 42 is still taken, so this feature can only land there.
    Post<DRMapFeatureSelectedMessage>(control, uint16_t{3}, uint8_t{1}, feature, Cells("x"));
    control->PumpEvents();
    EXPECT_EQ(ArgsOf(control.sink.events.back()), "3,1,42,\"x\"");
    for (int16_t n = 0; n < kResourceHandleSlots; ++n) {
        control->ReleaseResourceHandle(n);
    }
}

class RouteFromTrail : public EventPump {
protected:
    // The control must be attached before its data store methods are called, so the base goes
    // first. Routes and waypoints are emptied before and after each test, because the tests
    // compare absolute counts.
    void SetUp() override {
        EventPump::SetUp();
        control->DSDeleteAllRoutes();
        control->DSDeleteAllWaypoints();
    }
    void TearDown() override {
        control->DSDeleteAllRoutes();
        control->DSDeleteAllWaypoints();
    }
    // The route number of the one event that the notice gave.
    int16_t Made(const std::vector<MPosition>& points, uint16_t request = 77) {
        control.sink.events.clear();
        Post<DRRouteCreatedFromTrailMessage>(control, request, DRPositionList{points});
        control->PumpEvents();
        EXPECT_EQ(control.sink.events.size(), 1u);
        // EXPECT does not leave the function, and the code below reads event 0. The result -2
        // stands apart from -1, which the event itself gives when no route was made.
        if (control.sink.events.size() != 1) {
            return -2;
        }
        const RecordedEvent& e = control.sink.events[0];
        EXPECT_EQ(e.id, QuillaneEvent::DRRouteCreatedFromTrail::kId);
        int16_t id = 0, route = 0;
        EXPECT_TRUE(e.args[0].ToI2(id, nullptr) && e.args[1].ToI2(route, nullptr));
        EXPECT_EQ(id, static_cast<int16_t>(request));
        return route;
    }
    int16_t Count(int32_t (CQuillaneCtrl::*count)(int16_t*)) {
        int16_t n = -1;
        // The control is dereferenced first, because ->* does not go through a class's own
        // operator->.
        EXPECT_EQ(((*control).*count)(&n), 0);
        return n;
    }
};

TEST_F(RouteFromTrail, EveryPointBecomesAWaypointNamedByItsPlaceAndALegOfTheRoute) {
    const std::vector<MPosition> points{{100, 200}, {-300, 400}, {500, -600}};
    const int16_t route = Made(points);
    ASSERT_GE(route, 0);
    BString name;
    ASSERT_EQ(control->DSGetRouteName(route, &name), 0);
    EXPECT_EQ(name, "Trail");
    int16_t legs = 0;
    ASSERT_EQ(control->DSGetNumRouteLegs(route, &legs), 0);
    ASSERT_EQ(legs, 3);
    for (int16_t leg = 0; leg < legs; ++leg) {
        int16_t waypoint = 0;
        ASSERT_EQ(control->DSGetRouteLeg(route, leg, &waypoint), 0);
        // The altitude starts at 9, so the 0 expected below must have been written by the call.
        int32_t lat = 0, lon = 0, alt = 9, time = 0, symbol = 0, type = 0;
        BString wname;
        ASSERT_EQ(control->DSGetWaypoint(waypoint, &lat, &lon, &alt, &wname, &time, &symbol, &type), 0);
        // Legs count from 0 and names from 1: leg 0 leads to the waypoint "(1)", which lies at
        // points[0].
        EXPECT_EQ(wname, "(" + std::to_string(leg + 1) + ")");
        EXPECT_EQ(lat, points[static_cast<size_t>(leg)].MLat);
        EXPECT_EQ(lon, points[static_cast<size_t>(leg)].MLon);
        EXPECT_EQ(alt, 0);
    }
}

TEST_F(RouteFromTrail, NoPointsStillMakeANamedRouteWithoutLegs) {
    const int16_t route = Made({});
    // An empty trail is no failure: the event carries a real route number and not -1.
    ASSERT_GE(route, 0);
    BString name;
    ASSERT_EQ(control->DSGetRouteName(route, &name), 0);
    EXPECT_EQ(name, "Trail");
    int16_t legs = -1;
    ASSERT_EQ(control->DSGetNumRouteLegs(route, &legs), 0);
    EXPECT_EQ(legs, 0);
}

TEST_F(RouteFromTrail, TheRouteIsMadeInThisHostsStoreWhateverHostIsSelected) {
    SelectUnservedHost(control);
    const int16_t route = Made({{1, 2}});
    // The data store methods ask the selected host, so this host is chosen again before the count
    // is read and before TearDown empties the store.
    ASSERT_EQ(control->SelectHost(0), 0);
    ASSERT_GE(route, 0);
    EXPECT_EQ(Count(&CQuillaneCtrl::DSGetNumRoutes), 1);
}

TEST_F(RouteFromTrail, AStoreThatRefusesThePartsGivesNoRouteAndLeavesNothingBehind) {
    // No room for a further route.
    int16_t max_routes = 0;
    control->DSGetMaxRoutes(&max_routes);
    // With the store full of routes, creating the trail's route is what fails, and no waypoint may
    // be left from the two points.
    for (int16_t i = 0; i < max_routes; ++i) {
        int16_t r = -1;
        ASSERT_EQ(control->DSCreateRoute(&r), 0);
    }
    EXPECT_EQ(Made({{1, 2}, {3, 4}}), -1);
    EXPECT_EQ(Count(&CQuillaneCtrl::DSGetNumWaypoints), 0);
    // The routes go, so that in the second half only the waypoints can run out.
    control->DSDeleteAllRoutes();

    // Room for one waypoint more: the second point is refused, and neither the
    // route nor the first point's waypoint stays.
    int16_t max_waypoints = 0;
    control->DSGetMaxWaypoints(&max_waypoints);
    // One place stays free. The first point takes it and the second finds none, so the waypoint
    // already made has to be removed again: the count must be back at max_waypoints - 1.
    for (int16_t i = 0; i < max_waypoints - 1; ++i) {
        int16_t w = -1;
        ASSERT_EQ(control->DSCreateWaypoint(i, i, 0, "w", 0, 0, 0, &w), 0);
    }
    EXPECT_EQ(Made({{1, 2}, {3, 4}}), -1);
    EXPECT_EQ(Count(&CQuillaneCtrl::DSGetNumRoutes), 0);
    EXPECT_EQ(Count(&CQuillaneCtrl::DSGetNumWaypoints), max_waypoints - 1);
}


// "<id> <instance>" of this host, as test hosts name hosts.
std::string OwnHostText() {
    const HostAddress own = OwnHostAddress();
    return std::to_string(own.id) + " " + std::to_string(own.instance);
}

// The low byte comes first: 0x1234 gives "3412". Four digits and the terminator fill the five
// characters.
std::string HexU16(uint32_t v) {
    char text[5];
    std::snprintf(text, sizeof text, "%02x%02x", v & 0xFFu, (v >> 8) & 0xFFu);
    return text;
}

// The release of a window binding's hold and the data search's notices come
// only from this host's own tasks: sent by a linked peer, over a real link,
// they free no canvas slot, fire nothing and make no route.
TEST(EventPumpFromPeers, NoticesOnlyThisHostSendsAreDroppedWhenAPeerSendsThem) {
    testhost::TestHostProcess peer;
    ASSERT_TRUE(peer.Start(QP_WINDOW_UNIT_HOST));
    ControlRef control;
    control.AttachWhenServed();
    // The helper's own ASSERT would leave only the helper; the macro ends this test too.
    ASSERT_NO_FATAL_FAILURE(SelectLinkedHost(control, peer));
    // Back to this host, so that the canvas is requested here, while the link to the peer stays up
    // for the messages below.
    ASSERT_EQ(control->SelectHost(0), 0);
    int32_t map = -1;
    ASSERT_EQ(control->GRRequestCanvas(200, 100, 0, 1, &map), 0);
    ASSERT_GE(map, 0);
    control->PumpEvents();
    control.sink.events.clear();

    const MessageAddress to = control->OwnAddress();
    // Host, task slot and generation of the control's own mailbox, the address that each raw
    // message starts with.
    const std::string mailbox =
        OwnHostText() + " " + std::to_string(to.task.slot) + " " + std::to_string(to.task.generation) + " ";
    // The first entry carries the number of the canvas requested above, so acting on it would free
    // a slot that is really in use.
    const struct {
        const char* what;
        std::string message;  // module, id, bytes in hex
    } forged[] = {
        {"a hold released", "18 1 " + HexU16(static_cast<uint32_t>(map)) + "34120000" + "000000000000"},
        {"a route from a trail", "5 18 010000000000"},
        {"saving's progress", "5 11 3200"},
        {"saving done", "5 12 00000000"},
        {"loading's progress", "5 14 3200"},
        {"loading done", "5 15 00000000"},
    };
    for (const auto& f : forged) {
        EXPECT_EQ(peer.Ask("raw " + mailbox + f.message), "ok") << f.what;
    }
    // A frame-done notice, which a peer's plotter may send, comes after them.
    ASSERT_EQ(peer.Ask("raw " + mailbox + "17 6 0700000000000000"), "ok");
    // The frame-done notice was sent last. Once its event is here, the ones ahead of it have had
    // their turn, and a missing event means dropped, not merely late.
    ASSERT_TRUE(PumpUntil([&] {
        for (const RecordedEvent& e : control.sink.events) {
            if (e.id == QuillaneEvent::PLFrameDone::kId) {
                return true;
            }
        }
        return false;
    }));
    for (const RecordedEvent& e : control.sink.events) {
        EXPECT_EQ(e.id, QuillaneEvent::PLFrameDone::kId) << "event " << e.id << " fired for a peer";
    }
    ResourceHandle canvas;
    control->GetCanvas(map)->GetCanvasHandle(canvas);
    EXPECT_FALSE(canvas.IsEmpty()) << "the map's canvas keeps its slot";
    int32_t next = -1;
    ASSERT_EQ(control->GRRequestCanvas(200, 100, 0, 1, &next), 0);
    // A slot that had been freed could be given out again, so a second request must get another
    // number.
    EXPECT_NE(next, map);
    control->GRReleaseCanvas(next);
    control->GRReleaseCanvas(map);
    LeaveLinkedHost(control, peer);
}

}  // namespace
}  // namespace qp::testing
