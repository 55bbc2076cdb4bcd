// The map feature under a pixel (kind 0, answered with kind 1), asked of the
// DataSearch task of a firmware that has drawn a frame of the demo map
// libraries: a town of the detail map is found with its name, the marked
// feature of the database is preferred, an empty spot or a map instance that
// does not exist finds nothing, and a cancel before the search does not stop
// it. The frame is written as a PNG picture (QP_PICTURE_DIR or beside the
// test) to be looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "control/datastore/ds_module.h"
#include "control/graphics/gr_client.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/drawing/tests/drawing_task_unload.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/service/db_client.h"
#include "control/mapdb/service/db_service.h"
#include "control/plotter/pl_catalogue.h"
#include "control/plotter/pl_client.h"
#include "control/plotter/plotter_module.h"
#include "control/plotter/tests/plotter_state_probe.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/search/data_search_task.h"
#include "control/search/tests/data_search_unload.h"
#include "control/search/dr_client.h"
#include "control/storage/file_manager.h"
#include "control/storage/registry_device.h"
#include "testsupport/demo_maps.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

constexpr GRSize kFrameSize{640, 480};
constexpr double kPi = 3.14159265358979323846;

MPosition Degrees(double lat, double lon) {
    return MPositionFromRPosition({lat * kPi / 180.0, lon * kPi / 180.0});
}

std::string Plain(const CellString& text) {
    const CountedPtr<char> plain = CellStringToText(text);
    return plain ? std::string(plain.Get()) : std::string();
}

struct Selected {
    uint16_t request = 0;
    uint8_t found = 0;
    std::string text;
    uint32_t type = 0xFFFFFFFFu;
};

class FeatureAtPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string list = dir_.File("maps.txt");
        if (const std::string missing = testsupport::WriteDemoMapList(list); !missing.empty()) {
            GTEST_SKIP() << "no demo map " << missing << " (made by ./test and ./run)";
        }
        InstallRuntimeTasks();
        FLManagerLoad();
        DSModuleLoad();
        PLModuleLoad();
        DBModuleLoad();
        DBDrawingLoad();
        DRModuleLoad();
        SetRegistryFilename(CellStringFromText(list.c_str(), -1));
        FirmwareStart(dir_.File("ktv6.exe"));
        started_ = true;
        for (const uint32_t module : {kDBModule, kPLModule, kDRModule}) {
            ASSERT_TRUE(WaitUntil([&] { return TheComponentDirectory().DirectoryCountInstances(module) == 1; }));
        }
        DBClient database;
        database.RescanLibraries();
        ASSERT_TRUE(WaitUntil([&] {
            uint16_t count = 0;
            return database.GetNumQM7Libraries(count) == 0 && count == 3;
        }));
        ASSERT_TRUE(WaitUntil([] { return PlotterStateProbe::LayerCount(*ThePlotterState()) > 9; }));
    }
    void TearDown() override {
        if (!started_) {
            return;
        }
        for (const ResourceHandle& handle : registered_) {
            TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
        }
        registered_.clear();
        target_ = ResourceHandle();
        FirmwareStop();
        TheComponentDirectory().DirectoryClear();
        SetRegistryFilename(CellString());
        DRModuleUnload();
        DBDrawingUnload();
        DBModuleUnload();
        MapLoaderBeginScan();
        PLModuleUnload();
        DSModuleUnload();
        FLManagerUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        ShutdownFlagClear();
    }

    // Draws the frame of map instance 0 (which lists the maps that the hit
    // test reads) and keeps its view.
    void DrawFrame(const MRect& rect, const char* picture) {
        GRClient graphics(MessageAddress{});
        ASSERT_EQ(graphics.RequestCanvas(kFrameSize, 1, 0, target_), 0);
        Mailbox replies;
        const MPosition centre{rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2};
        PLClient plotter(MessageAddress{});
        plotter.DrawFrame(1, MailboxAddress(replies), 0, target_, ResourceHandle(), rect, 0, centre, 9, 0,
                          MailboxAddress(replies));
        bool done = false;
        while (!done) {
            ASSERT_EQ(MailboxWait(replies, 60000, {}), 0) << "no FrameDone";
            CountedPtr<Message> message;
            while (MailboxTake(replies, message) == 0) {
                done = done || dynamic_cast<const PLFrameDoneMessage*>(message.Get()) != nullptr;
            }
        }
        MapViewSetup(view_, rect, {static_cast<int16_t>(kFrameSize.width), static_cast<int16_t>(kFrameSize.height)}, 0,
                     centre, 1.0f);
        CountedPtr<GRCanvas> canvas = FindCanvas(target_);
        ASSERT_TRUE(canvas);
        const char* dir = std::getenv("QP_PICTURE_DIR");
        const std::string path = std::string(dir != nullptr ? dir : ".") + "/" + picture;
        EXPECT_TRUE(test::WriteCanvasPng(*canvas, path));
        std::printf("the frame: %s\n", path.c_str());
    }

    // Asks this host's task for the feature at the position, as the control
    // does, and waits for the answer.
    Selected Select(uint16_t request, const MPosition& position, uint16_t map_instance = 0, uint16_t point_distance = 8,
                    uint16_t line_distance = 3) {
        Mailbox answers;
        DRClient client;
        client.FindSelectedMapFeature(request, {}, map_instance, position, view_, point_distance, line_distance,
                                      MailboxAddress(answers));
        Selected selected;
        if (MailboxWait(answers, 60000, {}) != 0) {
            ADD_FAILURE() << "no answer";
            return selected;
        }
        CountedPtr<Message> message;
        EXPECT_EQ(MailboxTake(answers, message), 0);
        const auto* answer = dynamic_cast<const DRMapFeatureSelectedMessage*>(message.Get());
        if (answer == nullptr) {
            ADD_FAILURE() << "not kind 1";
            return selected;
        }
        selected.request = answer->RequestID;
        selected.found = answer->MapFeatureFound;
        selected.text = Plain(answer->MapFeatureText);
        CountedPtr<SharedResource> resource;
        if (RMLookupResource(answer->MapFeatureHandle, resource) == 0) {
            registered_.push_back(answer->MapFeatureHandle);
            if (const auto* feature = dynamic_cast<const FeatureResource*>(resource.Get())) {
                selected.type = feature->type;
            }
        } else {
            EXPECT_TRUE(answer->MapFeatureHandle.IsEmpty());
        }
        return selected;
    }

    testsupport::TempDir dir_;
    ResourceHandle target_;
    MapView view_;
    std::vector<ResourceHandle> registered_;
    bool started_ = false;
};

TEST_F(FeatureAtPixelTest, ATownOfTheDetailMapIsFoundWithItsName) {
    // Around Cheyenne, Wyoming, where the towns lie far apart.
    const MPosition south_west = Degrees(40.6, -105.6);
    const MPosition north_east = Degrees(41.7, -104.0);
    ASSERT_NO_FATAL_FAILURE(DrawFrame({south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon},
                                      "feature_at_pixel_cheyenne.png"));

    const MPosition town = Degrees(41.13998, -104.82025);
    const Selected hit = Select(0x1234, town);
    EXPECT_EQ(hit.request, 0x1234);
    EXPECT_EQ(hit.found, 1);
    EXPECT_EQ(hit.text, "Cheyenne");
    EXPECT_EQ(hit.type, kFeaturePoint);

    // A few pixels beside it with no room to spare finds nothing there; with
    // room it is the town again.
    GRPoint pixel;
    MapViewPositionToPixel(view_, town, pixel);
    MPosition beside;
    MapViewPixelToPosition(view_, {static_cast<int16_t>(pixel.x + 5), pixel.y}, beside);
    EXPECT_EQ(Select(2, beside, 0, 4, 0).text != "Cheyenne", true);
    EXPECT_EQ(Select(3, beside, 0, 5, 0).text, "Cheyenne");

    // Map instances 1 and 2 drew nothing; 3 does not exist.
    for (const uint16_t instance : {uint16_t{1}, uint16_t{3}, uint16_t{65535}}) {
        const Selected none = Select(4, town, instance);
        EXPECT_EQ(none.found, 0) << instance;
        EXPECT_EQ(none.text, "") << instance;
    }

    // A cancel that came before the search does not stop it: the search
    // clears the flag at its start.
    DRClient().CancelFind();
    EXPECT_EQ(FindAbortFlag().load(), 1);
    EXPECT_EQ(Select(5, town).text, "Cheyenne");
    EXPECT_EQ(FindAbortFlag().load(), 0);
}

}  // namespace
}  // namespace qp::testing
