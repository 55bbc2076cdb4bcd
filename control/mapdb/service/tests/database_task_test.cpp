// The map database in a running firmware: the Database task registers module
// 4, serves DBClient's rescan from its mailbox, finds the demo libraries on
// the registry device and puts their categories into the data store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "control/datastore/ds_client.h"
#include "control/datastore/ds_module.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/service/db_client.h"
#include "control/clients/gm_client.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/directory/tests/loopback_link.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/file_manager.h"
#include "control/storage/registry_device.h"
#include "testsupport/demo_maps.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

constexpr HostAddress kOwnHost{0x0102, 0x0A0B0C0D};
constexpr HostAddress kPeer{0x0304, 0x11223344};

class DatabaseTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)TheNWSubscribers();
        SetOwnHostAddress(kOwnHost);
        RouterSetLink(&link_);
        InstallRuntimeTasks();
        FLManagerLoad();
        DSModuleLoad();
        DBModuleLoad();
        FirmwareStart(dir_.File("ktv6.exe"));
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kDBModule) == 1; }));
    }
    void TearDown() override {
        FirmwareStop();
        TheComponentDirectory().DirectoryClear();
        DBModuleUnload();
        MapLoaderBeginScan();
        DSModuleUnload();
        FLManagerUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        RouterSetLink(nullptr);
        SetOwnHostAddress({});
        // The stop leaves every lock skipped; the tests without a firmware lock.
        ShutdownFlagClear();
    }

    // Lists the task's mailbox once more, as the peer's and preferred, so that
    // clients made afterwards reach it through the link and its codecs.
    static void ServeThroughTheLink() {
        MessageAddress task;
        ComponentVersion version;
        ASSERT_EQ(TheComponentDirectory().DirectoryFindInstance(kDBModule, task, version), 0);
        EXPECT_EQ(version, (ComponentVersion{2, 0, 0}));
        ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kDBModule, 200, {kPeer, task.task}, {2, 0, 0}), 0);
    }
    [[nodiscard]] int LinkMessages() {
        KernelLockGuard guard;
        return link_.messages;
    }

    testsupport::TempDir dir_;
    LoopbackLink link_{kPeer};
};

// What a client answers about a feature of a negative type in memory and about
// maps that do not exist.
std::string Answers(DBClient& client, const ResourceHandle& feature) {
    // Each status is taken before its outputs are read.
    std::string out;
    auto add = [&out](const char* what, int32_t status, int64_t value) {
        out += std::string(out.empty() ? "" : "; ") + what + " " + std::to_string(status) + " " +
               std::to_string(value);
    };
    int32_t type = 0;
    int32_t status = client.GetMapFeatureType(feature, type);
    add("type", status, type);
    CellString text = CellStringFromText("old", -1);
    status = client.GetLineFeature(feature, text);
    add("line", status, CellStringLength(text));
    uint16_t count = 9;
    status = client.GetNumQM7Libraries(count);
    add("libraries", status, count);
    uint32_t maps = 77;
    status = client.GetNumMapsInLibrary(0, maps);
    add("maps", status, maps);
    int32_t map_type = 5, source = 5;
    uint8_t overlay = 5;
    MPosition south_west{5, 5}, north_east{5, 5};
    uint16_t resolution = 5;
    status = client.GetMapInformation(0, -1, map_type, source, overlay, south_west, north_east, resolution);
    add("information", status, map_type + source + overlay + south_west.MLat + north_east.MLon + resolution);
    uint8_t segmented = 5;
    status = client.AnySegmentedLines(segmented);
    add("segmented", status, segmented);
    return out;
}

TEST_F(DatabaseTaskTest, CallsThroughTheLinkAnswerAsTheDirectOnes) {
    CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
    feature->type = 0xFFFFFFFDu;
    ResourceHandle handle;
    ASSERT_EQ(RMRegisterResource(feature, handle), 0);
    std::string direct;
    {
        DBClient client;
        ASSERT_TRUE(client.IsLocal());
        direct = Answers(client, handle);
    }
    EXPECT_EQ(LinkMessages(), 0);
    EXPECT_EQ(direct, "type 0 -3; line 2 0; libraries 0 0; maps 1 77; information 1 0; segmented 0 0");

    ServeThroughTheLink();
    DBClient client;
    ASSERT_FALSE(client.IsLocal());
    EXPECT_EQ(Answers(client, handle), "type 0 -3; line 2 0; libraries 0 0; maps 1 77; information 1 0; segmented 0 0")
        << "the map count is kept when a message fails";
    EXPECT_EQ(LinkMessages(), 12) << "each request and its reply crossed the link";

    MapNameRecord record;
    record.name = CellStringFromText("old", -1);
    EXPECT_EQ(client.MapNameQuery(handle, record), 1);
    EXPECT_EQ(CellStringLength(record.name), 0);
    uint8_t found = 7;
    double value = 7.0;
    EXPECT_EQ(client.PositionQuery({1, 2}, 0.5, 0.25, 3, found, value), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 0.0);
    handle.ResourceHandleRelease();
}

TEST_F(DatabaseTaskTest, TheDemoLibrariesOnTheRegistryDeviceReachTheDataStore) {
    const std::string list = dir_.File("maps.txt");
    if (const std::string missing = testsupport::WriteDemoMapList(list); !missing.empty()) {
        GTEST_SKIP() << "no demo map " << missing << " (made by ./test and ./run)";
    }
    Mailbox general_manager;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kGMModule, kProviderPriority, MailboxAddress(general_manager),
                                                         {1, 0, 0}),
              0);
    SetRegistryFilename(CellStringFromText(list.c_str(), -1));

    DBClient client;
    client.RescanLibraries();
    // Each scan ends with the general manager's notice. The task's own
    // start-up scan (of no list) may still end after the registration above,
    // so its notice can come first: the rescan's notice follows it.
    uint16_t libraries = 0;
    for (int notices = 0; notices < 2 && libraries != 3; ++notices) {
        ASSERT_EQ(MailboxWait(general_manager, 10000, {}), 0);
        CountedPtr<Message> notice;
        ASSERT_EQ(MailboxTake(general_manager, notice), 0);
        EXPECT_NE(dynamic_cast<const GMNotifyMapLibrariesChangedMessage*>(notice.Get()), nullptr);
        EXPECT_EQ(client.GetNumQM7Libraries(libraries), 0);
    }
    EXPECT_EQ(libraries, 3);
    DSClient store;
    uint16_t majors = 0;
    EXPECT_EQ(store.GetNumMajorCategories(majors), 0);
    EXPECT_GE(majors, 1);
    SetRegistryFilename(CellString());
}

}  // namespace
}  // namespace qp::testing
