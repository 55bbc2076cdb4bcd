// The data search and map database methods through the control: a ".usr" file
// saved and loaded through the single-file device with its progress and end
// events, the feature getters on the features a search registered, the map
// library queries, the plotter-options host, and the category scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/automation/method_template.h"
#include "control/automation/tests/control_probe.h"
#include "control/automation/tests/control_test_support.h"
#include "control/datastore/ds_client.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/messaging/message_router.h"
#include "control/search/dr_catalogue.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

using platform::BString;

class MapMethods : public ::testing::Test {
protected:
    void SetUp() override {
        control.AttachWhenServed();
        control->PumpEvents();
        control.sink.events.clear();
    }
    void TearDown() override {
        control->FLSetDeviceFilename(2, "");
        for (int16_t n = 0; n < kResourceHandleSlots; ++n) {
            control->ReleaseResourceHandle(n);
        }
        // The single-file device's change is noticed, and the database's
        // rescan done, before the next test.
        EXPECT_TRUE(SettleMapDatabase());
    }

    // The events until one of `last` came; their ids in order.
    std::vector<platform::DispId> EventsUntil(platform::DispId last) {
        EXPECT_TRUE(PumpUntil([&] { return !control.sink.events.empty() && control.sink.events.back().id == last; }));
        std::vector<platform::DispId> ids;
        for (const RecordedEvent& e : control.sink.events) {
            ids.push_back(e.id);
        }
        return ids;
    }

    // A feature as a search registers it, stored in the control's table.
    int16_t Feature(uint32_t type, const char* name) {
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = type;
        feature->name = CellStringFromText(name, -1);
        feature->point.position = {-4000, 5000};
        ResourceHandle handle;
        EXPECT_EQ(RMRegisterResource(feature, handle), 0);
        return control->AddResourceHandle(handle);
    }

    ControlRef control;
    testsupport::TempDir dir;
};

TEST_F(MapMethods, AUsrFileSavesAndLoadsThroughTheSingleFileDeviceWithItsEvents) {
    control->DSDeleteAllWaypoints();
    control->DSDeleteAllRoutes();
    for (int32_t i = 0; i < 12; ++i) {
        int16_t number = -1;
        ASSERT_EQ(control->DSCreateWaypoint(i * 100, -i * 100, i, "WPT|1|x", 0, 1, 0, &number), 0);
    }
    int16_t route = -1;
    ASSERT_EQ(control->DSCreateRoute(&route), 0);
    ASSERT_EQ(control->DSSetRouteName(route, "Home"), 0);

    const std::string path = dir.File("temp.usr");
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    control->DRSaveNamedUserData(15, 2, "temp.usr", 12345);
    const std::vector<platform::DispId> saved = EventsUntil(QuillaneEvent::DRSaveUserDataDone::kId);
    ASSERT_GE(saved.size(), 2u) << "progress before the end";
    for (size_t i = 0; i + 1 < saved.size(); ++i) {
        EXPECT_EQ(saved[i], QuillaneEvent::DRSaveUserDataUpdate::kId) << i;
    }
    EXPECT_EQ(control.sink.events.back().args[0].I4Value(), 0);
    EXPECT_GT(std::filesystem::file_size(path), 12u * 8);

    control->DSDeleteAllWaypoints();
    control->DSDeleteAllRoutes();
    control.sink.events.clear();
    // The program loads a file by pointing the device at it and naming it.
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    control->DRLoadNamedUserData(15, 2, BString(path.c_str()));
    const std::vector<platform::DispId> loaded = EventsUntil(QuillaneEvent::DRLoadUserDataDone::kId);
    ASSERT_GE(loaded.size(), 2u);
    for (size_t i = 0; i + 1 < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i], QuillaneEvent::DRLoadUserDataUpdate::kId) << i;
    }
    EXPECT_EQ(control.sink.events.back().args[0].I4Value(), 0);
    int16_t waypoints = 0, routes = 0;
    ASSERT_EQ(control->DSGetNumWaypoints(&waypoints), 0);
    ASSERT_EQ(control->DSGetNumRoutes(&routes), 0);
    EXPECT_EQ(waypoints, 12);
    EXPECT_EQ(routes, 1);
    control->DSDeleteAllWaypoints();
    control->DSDeleteAllRoutes();
}

// A file of the single-file device is named by its path as the device is:
// one whose path holds what the control's texts take as a change of
// character set saves and loads.
TEST_F(MapMethods, AUsrFileWhosePathHoldsBarsSavesAndLoads) {
    control->DSDeleteAllWaypoints();
    int16_t number = -1;
    ASSERT_EQ(control->DSCreateWaypoint(100, -100, 0, "ONE", 0, 1, 0, &number), 0);
    std::filesystem::create_directories(dir.File("us|d|er"));
    const std::string path = dir.File("us|d|er/work |1|.usr");
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    control->DRSaveNamedUserData(15, 2, BString(path.c_str()), 12345);
    (void)EventsUntil(QuillaneEvent::DRSaveUserDataDone::kId);
    EXPECT_EQ(control.sink.events.back().args[0].I4Value(), 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    control->FLSetDeviceFilename(2, "");

    control->DSDeleteAllWaypoints();
    control.sink.events.clear();
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    control->DRLoadNamedUserData(15, 2, BString(path.c_str()));
    (void)EventsUntil(QuillaneEvent::DRLoadUserDataDone::kId);
    EXPECT_EQ(control.sink.events.back().args[0].I4Value(), 0);
    int16_t waypoints = 0;
    ASSERT_EQ(control->DSGetNumWaypoints(&waypoints), 0);
    EXPECT_EQ(waypoints, 1);
    control->FLSetDeviceFilename(2, "");
    control->DSDeleteAllWaypoints();
}

TEST_F(MapMethods, ALoadOfAMissingFileEndsWithItsStatusAlone) {
    control->DRLoadNamedUserData(15, 2, "nothing.usr");
    EXPECT_EQ(EventsUntil(QuillaneEvent::DRLoadUserDataDone::kId),
              std::vector<platform::DispId>{QuillaneEvent::DRLoadUserDataDone::kId});
    EXPECT_NE(control.sink.events.back().args[0].I4Value(), 0);
}

TEST_F(MapMethods, TheFeatureGettersAnswerByTheFeaturesKind) {
    const int16_t point = Feature(kFeaturePoint, "Lighthouse");
    const int16_t line = Feature(kFeatureLine, "Main Street");
    const int16_t area = Feature(kFeatureArea, "Lake");
    ASSERT_GE(area, 0);
    int32_t type = 9;
    EXPECT_EQ(control->DBGetMapFeatureType(point, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(control->DBGetMapFeatureType(area, &type), 0);
    EXPECT_EQ(type, 3);
    int32_t lat = 1, lon = 1;
    BString text = "old";
    EXPECT_EQ(control->DBGetPointFeature(point, &lat, &lon, &text), 0);
    EXPECT_EQ((std::vector<int32_t>{lat, lon}), (std::vector<int32_t>{-4000, 5000}));
    EXPECT_EQ(text, "Lighthouse");
    EXPECT_EQ(control->DBGetLineFeature(line, &text), 0);
    EXPECT_EQ(text, "Main Street");
    EXPECT_EQ(control->DBGetAreaFeature(area, &text), 0);
    EXPECT_EQ(text, "Lake");

    // Another kind: 2 with zero outs; no such handle: 1.
    lat = lon = 1;
    text = "old";
    EXPECT_EQ(control->DBGetPointFeature(line, &lat, &lon, &text), 2);
    EXPECT_EQ((std::vector<int32_t>{lat, lon}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(text, "");
    EXPECT_EQ(control->DBGetLineFeature(point, &text), 2);
    for (const int16_t bad : {int16_t{-1}, int16_t{99}, int16_t{100}, int16_t{3000}}) {
        type = 9;
        EXPECT_EQ(control->DBGetMapFeatureType(bad, &type), 1) << bad;
        EXPECT_EQ(type, 0);
    }
    // Drawing a feature on a canvas slot without a canvas goes to the database,
    // which finds no canvas to draw on.
    EXPECT_NE(control->DBDrawMapFeature(0, 0, 19, 0, 0, -1000, -1000, 1000, 1000, 100, 100, 0, 0, 0, 1.0, line),
              TrapStatusOf(239));
}

TEST_F(MapMethods, WithoutLibrariesTheLibraryQueriesAnswerTheirStatuses) {
    int16_t libraries = 9;
    ASSERT_EQ(control->DBGetNumQM7Libraries(&libraries), 0);
    int32_t maps = 1234;
    EXPECT_EQ(control->DBGetNumMapsInLibrary(libraries, &maps), 1);
    EXPECT_EQ(maps, 1234) << "the caller's value stays";
    int16_t map_type = 5, source = 5, overlay = 5, resolution = 5;
    int32_t a = 5, b = 5, c = 5, d = 5;
    EXPECT_EQ(control->DBGetMapInformation(libraries, 0, &map_type, &source, &overlay, &a, &b, &c, &d, &resolution), 1);
    EXPECT_EQ((std::vector<int32_t>{map_type, source, overlay, a, b, c, d, resolution}), std::vector<int32_t>(8, 0));
    for (const int16_t index : {int16_t{0}, int16_t{-1}}) {
        BString major = "old";
        BString minor = "old";
        EXPECT_EQ(control->DBGetUnshownCategory(index, &major, &minor), 1) << index;
        EXPECT_EQ(major + minor, "") << index;
    }
}

TEST_F(MapMethods, ThePlotterOptionsHostIsTheHostOfThatIdElseTheSelectedOne) {
    EXPECT_EQ(control->PlotterOptionsHost(0), MessageAddress{});
    SelectUnservedHost(control);
    const int16_t unit = control->GetCurrentHost();
    const MessageAddress unit_address = ControlProbe::CurrentHost(*control);
    EXPECT_EQ(control->PlotterOptionsHost(0), MessageAddress{});
    EXPECT_EQ(control->PlotterOptionsHost(unit), unit_address);
    EXPECT_EQ(control->PlotterOptionsHost(999), unit_address) << "no such host: the selected one";
    ASSERT_EQ(control->SelectHost(0), 0);
    EXPECT_EQ(control->PlotterOptionsHost(999), MessageAddress{});
}

TEST_F(MapMethods, DataSearchCallsPostAndReturnAtOnce) {
    int16_t before = 0;
    ASSERT_EQ(control->DSGetNumRoutes(&before), 0);
    control->DRFindSelectedMapFeature(1, 0, 0, 10, 10, -100, -100, 100, 100, 64, 48, 0, 0, 0, 1.1, 4, 4);
    control->DRCreateRouteFromTrail(2, 77);
    // By its dispatch identifier too.
    platform::DispId id = 0;
    ASSERT_EQ(control->GetIDsOfNames("DSScanCategories", id), platform::S_OK);
    EXPECT_EQ(id, 281);
    std::vector<platform::Variant> none;
    platform::Variant result;
    EXPECT_EQ(control->Invoke(id, none, &result), platform::S_OK);
    // A host without a data search: the messages are lost and nothing comes.
    SelectUnservedHost(control);
    control->DRSaveUserData(15, 1, 0);
    control->DRLoadNamedUserData(15, 2, "x.usr");
    ASSERT_EQ(control->SelectHost(0), 0);
    control->PumpEvents();
    for (const RecordedEvent& e : control.sink.events) {
        EXPECT_NE(e.id, QuillaneEvent::DRSaveUserDataDone::kId);
        EXPECT_NE(e.id, QuillaneEvent::DRLoadUserDataDone::kId);
    }
}

TEST_F(MapMethods, TheCategoryScanRunsOnTheSelectedHostsMapDatabase) {
    const auto present = [&](const char* category) {
        int16_t majors = 0;
        EXPECT_EQ(control->DSGetNumMajorCategories(&majors), 0);
        for (int16_t i = 0; i < majors; ++i) {
            BString name;
            int16_t drawn = 0, is_present = 0, searchable = 0;
            if (control->DSGetMajorCategoryByIndex(i, &name, &drawn, &is_present, &searchable) == 0 &&
                name == category) {
                return is_present;
            }
        }
        return int16_t{-1};
    };
    // No rescan is left to come (the database's start-up scan, one for a
    // device changed by an earlier test) and mark the categories below.
    ASSERT_TRUE(SettleMapDatabase());
    {
        DSClient store;
        ASSERT_EQ(store.AddMajorCategory(CellStringFromText("Probe", -1), 1, 1), 0);
    }
    control->DSScanCategories();
    ASSERT_TRUE(PumpUntil([&] { return present("Probe") == 0; }));
    // A category that no open library has: the scan marks it absent.
    {
        DSClient store;
        ASSERT_EQ(store.AddMajorCategory(CellStringFromText("Wrecks", -1), 1, 1), 0);
    }
    ASSERT_EQ(present("Wrecks"), 1);
    // On a host without a map database the message is lost.
    SelectUnservedHost(control);
    control->DSScanCategories();
    ASSERT_EQ(control->SelectHost(0), 0);
    EXPECT_EQ(present("Wrecks"), 1);
    control->DSScanCategories();
    EXPECT_TRUE(PumpUntil([&] { return present("Wrecks") == 0; }));
}

}  // namespace
}  // namespace qp::testing
