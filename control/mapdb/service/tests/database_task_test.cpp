// The map database in a running firmware: the Database task registers module
// 4, serves DBClient's rescan from its mailbox, finds the demo libraries on
// the registry device and puts their categories into the data store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "control/datastore/ds_client.h"
#include "control/datastore/ds_module.h"
#include "control/mapdb/service/db_client.h"
#include "control/mapdb/service/db_outside_calls.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/file_manager.h"
#include "control/storage/registry_device.h"
#include "platform/window/process_info.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

std::string DemoPath(const char* name) {
    const char* dir = std::getenv("QP_DEMO_MAPS");
    return std::string(dir != nullptr ? dir : "") + "/" + name;
}

class DatabaseTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)TheNWSubscribers();
        platform::SetProgramPathForTest(dir_.File("ktv6.exe"));
        InstallRuntimeTasks();
        FLManagerLoad();
        DSModuleLoad();
        DBModuleLoad();
        FirmwareStart();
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
        platform::SetProgramPathForTest("");
        // The stop leaves every lock skipped; the tests without a firmware lock.
        ShutdownFlagClear();
    }

    testsupport::TempDir dir_;
};

TEST_F(DatabaseTaskTest, TheDemoLibrariesOnTheRegistryDeviceReachTheDataStore) {
    const char* names[] = {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"};
    const std::string list = dir_.File("maps.txt");
    {
        std::ofstream out(list);
        for (const char* name : names) {
            if (!std::ifstream(DemoPath(name)).good()) {
                GTEST_SKIP() << "no demo map " << DemoPath(name) << " (made by ./test and ./run)";
            }
            out << DemoPath(name) << "\n";
        }
    }
    Mailbox general_manager;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kGMModule, kProviderPriority, MailboxAddress(general_manager),
                                                         {1, 0, 0}),
              0);
    SetRegistryFilename(CellStringFromText(list.c_str(), -1));

    DBClient client;
    client.RescanLibraries();
    // The scan ends with the general manager's notice.
    ASSERT_EQ(MailboxWait(general_manager, 10000, {}), 0);
    CountedPtr<Message> notice;
    ASSERT_EQ(MailboxTake(general_manager, notice), 0);
    EXPECT_EQ(notice->id, kGMMapLibrariesChangedId);

    uint16_t libraries = 0;
    EXPECT_EQ(client.GetNumQM7Libraries(libraries), 0);
    EXPECT_EQ(libraries, 3);
    DSClient store;
    uint16_t majors = 0;
    EXPECT_EQ(store.GetNumMajorCategories(majors), 0);
    EXPECT_GE(majors, 1);
    SetRegistryFilename(CellString());
}

}  // namespace
}  // namespace qp::testing
