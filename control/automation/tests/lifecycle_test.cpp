// The firmware behind the controls: started by the first instance of a load,
// left running when instances go, stopped at unload links first; and each
// instance's own mailbox, address and host table.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "control/automation/quillane_app.h"
#include "control/automation/tests/control_test_support.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp::testing {
namespace {

std::vector<std::string> g_calls;

const FirmwareLifecycle kRecording{
    [] { g_calls.push_back("FirmwareStart"), FirmwareStart(); },
    [] { g_calls.push_back("LinkStart"), LinkStart(); },
    [] { g_calls.push_back("LinkStop"), LinkStop(); },
    [] { g_calls.push_back("FirmwareStop"), FirmwareStop(); },
};

// Unloads and loads the module again with the recording lifecycle, and leaves
// it loaded with the firmware's own when done.
class ModuleLoad : public ::testing::Test {
protected:
    void SetUp() override {
        (void)TheQuillaneApp().ExitInstance();
        ASSERT_TRUE(TheQuillaneApp().InitInstance());
        g_calls.clear();
        SetFirmwareLifecycle(&kRecording);
    }
    void TearDown() override {
        SetFirmwareLifecycle(nullptr);
        (void)TheQuillaneApp().ExitInstance();
        ASSERT_TRUE(TheQuillaneApp().InitInstance());
    }
};

TEST_F(ModuleLoad, TheFirstInstanceStartsTheFirmwareAndTheUnloadStopsLinksFirst) {
    {
        ControlRef first;
        EXPECT_EQ(g_calls, (std::vector<std::string>{"FirmwareStart", "LinkStart"}));
        EXPECT_TRUE(TheQuillaneApp().firmware_started);
        ControlRef second;
        EXPECT_EQ(g_calls.size(), 2u);
        // Each has its own mailbox, and a host table of this host alone.
        EXPECT_NE(first->OwnAddress(), second->OwnAddress());
        EXPECT_TRUE(HostAddressIsLocal(second->OwnAddress().host));
        EXPECT_EQ(second->HostCount(), 1);
        EXPECT_EQ(second->GetCurrentHost(), 0);
        EXPECT_EQ(second->CurrentHost(), MessageAddress{});
    }
    // Every instance gone: the firmware runs on and is not stopped.
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(TheQuillaneApp().CanUnloadNow());
    ASSERT_NE(TaskStartEvent(kComponentServerTask), nullptr);
    EXPECT_EQ(TaskStartEvent(kComponentServerTask)->Wait(0), platform::WaitResult::Signalled);
    (void)TheQuillaneApp().ExitInstance();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"FirmwareStart", "LinkStart", "LinkStop", "FirmwareStop"}));
}

TEST_F(ModuleLoad, ALoadWithoutAnInstanceNeitherStartsNorStops) {
    (void)TheQuillaneApp().ExitInstance();
    ASSERT_TRUE(TheQuillaneApp().InitInstance());
    (void)TheQuillaneApp().ExitInstance();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(TheQuillaneApp().firmware_started);
}

TEST_F(ModuleLoad, ANewLoadStartsTheFirmwareAgain) {
    { ControlRef first; }
    (void)TheQuillaneApp().ExitInstance();
    ASSERT_TRUE(TheQuillaneApp().InitInstance());
    { ControlRef again; }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"FirmwareStart", "LinkStart", "LinkStop", "FirmwareStop",
                                                 "FirmwareStart", "LinkStart"}));
}

TEST_F(ModuleLoad, TheUnloadClosesTheMapDatabaseAndANewLoadOpensItAgain) {
    { ControlRef first; }
    ASSERT_NE(TheDBService(), nullptr);
    (void)TheQuillaneApp().ExitInstance();
    EXPECT_EQ(TheDBService(), nullptr) << "its open libraries go with it";
    ASSERT_TRUE(TheQuillaneApp().InitInstance());
    EXPECT_NE(TheDBService(), nullptr);
}

TEST(ControlInstance, ANoticeBeforeTheClientSiteFiresDuringIt) {
    ControlRef control;
    ASSERT_EQ(control->Advise(&control.sink, control.cookie), platform::S_OK);
    CountedPtr<NewHost> notice = CountedNew<NewHost>();
    notice->host = {7, 1234};
    ASSERT_EQ(MessagePost(control->OwnAddress(), notice, 1000), 0);
    // No window owns the mailbox yet: nothing wakes the pump.
    EXPECT_EQ(platform::DispatchPostedMessages(), 0);
    EXPECT_TRUE(control.sink.events.empty());
    ASSERT_EQ(control->SetClientSite(&control.site), platform::S_OK);
    ASSERT_EQ(control.sink.events.size(), 1u);
    EXPECT_EQ(control.sink.events[0].id, QuillaneEvent::NWNewHost::kId);
    EXPECT_EQ(control.sink.events[0].args[0].I2Value(), 1);

    // From now on a post wakes the GUI thread through the control's window.
    notice = CountedNew<NewHost>();
    notice->host = {8, 99};
    ASSERT_EQ(MessagePost(control->OwnAddress(), notice, 1000), 0);
    EXPECT_EQ(control.sink.events.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return control.sink.events.size() == 2; }));
    EXPECT_EQ(control.sink.events[1].args[0].I2Value(), 2);
}

TEST(ControlInstance, ADestroyedControlsAddressIsRefused) {
    MessageAddress address;
    {
        ControlRef control;
        address = control->OwnAddress();
    }
    EXPECT_EQ(MessagePost(address, CountedNew<NewHost>(), 1000), 10000);
}

}  // namespace
}  // namespace qp::testing
