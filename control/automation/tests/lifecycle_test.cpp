// The firmware behind the controls: started with its links by the first
// instance of a load, left running when instances go, stopped with its links
// at unload; and each instance's own mailbox, address and host table.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "control/automation/quillane_app.h"
#include "control/automation/tests/control_probe.h"
#include "control/automation/tests/control_test_support.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/task_launcher.h"
#include "platform/thread/process_threads.h"
#include "testsupport/loopback_port.h"

namespace qp::testing {
namespace {

// Whether a thread named `name` (or whose name starts with it) runs in this
// process besides the calling one.
bool ThreadRuns(std::string_view name) {
    for (const std::string& running : platform::OtherThreadNames()) {
        if (running.starts_with(name)) {
            return true;
        }
    }
    return false;
}

// The firmware runs while its tasks' threads do; the first one is named
// "ComponentServer", as its task.
bool FirmwareRuns() {
    return ThreadRuns("ComponentServer");
}

// Unloads and loads the module again, and leaves it loaded when done.
class ModuleLoad : public ::testing::Test {
protected:
    void SetUp() override {
        (void)TheQuillaneApp().ExitInstance();
        ASSERT_FALSE(FirmwareRuns());
        ASSERT_TRUE(TheQuillaneApp().InitInstance());
    }
    void TearDown() override {
        (void)TheQuillaneApp().ExitInstance();
        ASSERT_TRUE(TheQuillaneApp().InitInstance());
    }
};

TEST_F(ModuleLoad, TheFirstInstanceStartsTheFirmwareAndItsLinksAndTheUnloadStopsBoth) {
    const HostAddress before = OwnHostAddress();
    HostAddress own;
    {
        ControlRef first;
        EXPECT_TRUE(FirmwareRuns());
        EXPECT_TRUE(TheQuillaneApp().firmware_started);
        // The links' start draws this host's address.
        own = OwnHostAddress();
        EXPECT_NE(own, before);
        first->NetworkStartListening(static_cast<int16_t>(testsupport::FreeLoopbackPort()));
        ASSERT_TRUE(PumpUntil([] { return ThreadRuns("ListenSocket"); })) << "the control does not listen";
        ControlRef second;
        EXPECT_EQ(OwnHostAddress(), own) << "the second instance started the links again";
        // Each has its own mailbox, and a host table of this host alone.
        EXPECT_NE(first->OwnAddress(), second->OwnAddress());
        EXPECT_TRUE(HostAddressIsLocal(second->OwnAddress().host));
        EXPECT_EQ(ControlProbe::HostCount(*second), 1);
        EXPECT_EQ(second->GetCurrentHost(), 0);
        EXPECT_EQ(ControlProbe::CurrentHost(*second), MessageAddress{});
    }
    // Every instance gone: the firmware and its links run on.
    EXPECT_TRUE(FirmwareRuns());
    EXPECT_TRUE(ThreadRuns("ListenSocket"));
    EXPECT_TRUE(TheQuillaneApp().CanUnloadNow());
    ASSERT_NE(TaskStartEvent(kComponentServerTask), nullptr);
    EXPECT_EQ(TaskStartEvent(kComponentServerTask)->Wait(0), platform::WaitResult::Signalled);
    (void)TheQuillaneApp().ExitInstance();
    EXPECT_FALSE(FirmwareRuns());
    EXPECT_FALSE(ThreadRuns("ListenSocket"));
    EXPECT_FALSE(ThreadRuns("ReceiveSocket"));
}

TEST_F(ModuleLoad, ALoadWithoutAnInstanceNeitherStartsNorStops) {
    const HostAddress own = OwnHostAddress();
    (void)TheQuillaneApp().ExitInstance();
    ASSERT_TRUE(TheQuillaneApp().InitInstance());
    EXPECT_FALSE(FirmwareRuns());
    (void)TheQuillaneApp().ExitInstance();
    EXPECT_FALSE(TheQuillaneApp().firmware_started);
    EXPECT_EQ(OwnHostAddress(), own) << "the links were started";
}

TEST_F(ModuleLoad, ANewLoadStartsTheFirmwareAgain) {
    HostAddress first_own;
    {
        ControlRef first;
        first_own = OwnHostAddress();
    }
    (void)TheQuillaneApp().ExitInstance();
    EXPECT_FALSE(FirmwareRuns());
    ASSERT_TRUE(TheQuillaneApp().InitInstance());
    {
        ControlRef again;
        EXPECT_TRUE(FirmwareRuns());
        EXPECT_NE(OwnHostAddress(), first_own) << "the links were not started again";
    }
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
