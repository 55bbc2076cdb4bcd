#include "control/automation/tests/control_test_support.h"

#include <gtest/gtest.h>
#include <thread>

#include "control/automation/quillane_app.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/message_router.h"
#include "platform/window/process_info.h"
#include "platform/window/window.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

// The module is loaded for the whole program; its files go to a folder of its own.
class ModuleEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        platform::SetProgramPathForTest(dir_->File("ktv6"));
        ASSERT_TRUE(TheQuillaneApp().InitInstance());
        // The map database, where the module's own installation does not yet
        // bring it.
        if (TheDBService() == nullptr) {
            DBModuleLoad();
            loaded_database_ = true;
        }
    }
    void TearDown() override {
        (void)TheQuillaneApp().ExitInstance();
        if (loaded_database_) {
            DBModuleUnload();
        }
        platform::SetProgramPathForTest({});
        dir_.reset();
    }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    bool loaded_database_ = false;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

}  // namespace

ControlRef::ControlRef() : control(CQuillaneCtrl::Create()) {}

ControlRef::~ControlRef() {
    if (cookie != 0) {
        (void)control->Unadvise(cookie);
    }
    control->Release();
}

void ControlRef::Attach() {
    ASSERT_EQ(control->Advise(&sink, cookie), platform::S_OK);
    ASSERT_EQ(control->SetClientSite(&site), platform::S_OK);
}

void ControlRef::AttachWhenServed() {
    Attach();
    ASSERT_TRUE(PumpUntil([] {
        for (const uint32_t module : {kDSModule, kFLModule, kDBModule, kDRModule}) {
            if (TheComponentDirectory().DirectoryCountInstances(module) == 0) {
                return false;
            }
        }
        return true;
    })) << "this host's services did not register";
}

bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (platform::DispatchPostedMessages() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

void SelectUnservedHost(ControlRef& control) {
    CountedPtr<NewHost> notice = CountedNew<NewHost>();
    notice->host = {4321, 9};
    ASSERT_EQ(MessagePost(control->OwnAddress(), notice, 1000), 0);
    control->PumpEvents();
    ASSERT_GE(control->HostCount(), 2);
    ASSERT_NE(control->SelectHost(static_cast<int16_t>(control->HostIdAt(control->HostCount() - 1))), 0);
}

void SelectLinkedHost(ControlRef& control, testhost::TestHostProcess& host) {
    // Each side listens and the host connects; the link sends back over a
    // connection to the control's port.
    control->NWRequestNewHostUpdate();
    ASSERT_TRUE(host.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    ASSERT_TRUE(PumpUntil([&] { return control->HostCount() >= 2; }));
    const int16_t id = static_cast<int16_t>(control->HostIdAt(control->HostCount() - 1));
    ASSERT_EQ(control->SelectHost(id), id);
}

int32_t StatusOnceServed(const std::function<int32_t()>& call) {
    int32_t status = 10000;
    (void)PumpUntil([&] {
        status = call();
        return status != 10000;
    });
    return status;
}

void LeaveLinkedHost(ControlRef& control, testhost::TestHostProcess& host) {
    ASSERT_EQ(control->SelectHost(0), 0);
    control->NetworkDisconnect();
    control->NWCancelNewHostUpdate();
    EXPECT_EQ(host.Quit(), 0);
}

}  // namespace qp::testing
