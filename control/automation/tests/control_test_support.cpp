#include "control/automation/tests/control_test_support.h"

#include <gtest/gtest.h>
#include <thread>

#include "control/automation/quillane_app.h"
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
    }
    void TearDown() override {
        (void)TheQuillaneApp().ExitInstance();
        platform::SetProgramPathForTest({});
        dir_.reset();
    }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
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

}  // namespace qp::testing
