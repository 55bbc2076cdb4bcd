#include "control/automation/tests/control_test_support.h"
#include "control/automation/tests/control_probe.h"

#include <gtest/gtest.h>
#include <fstream>
#include <thread>

#include "control/automation/quillane_app.h"
#include "control/mapdb/service/db_client.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/storage/file_manager.h"
#include "control/storage/registry_device.h"
#include "platform/gdi/device_context.h"
#include "platform/sanitizers.h"
#include "platform/thread/process_threads.h"
#include "platform/window/window.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

constexpr uint32_t kThreadEndWaitMs = 30000;

// The module is loaded for the whole program; its files go to a folder of its own.
class ModuleEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        ASSERT_EQ(QuillaneSetProgramPath(dir_->File("ktv6").c_str()), 0);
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
        dir_.reset();
        // The firmware's tasks and links are joined by now: a thread still
        // here was left running by a test, and would be stopped mid-way by
        // the leak checker at the program's end.
        const bool only_thread = platform::WaitUntilOnlyThread(kThreadEndWaitMs);
        EXPECT_TRUE(only_thread) << ::testing::PrintToString(platform::OtherThreadNames());
        if (only_thread) {
            platform::CheckLeaksNow();
        }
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

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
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
    ASSERT_GE(ControlProbe::HostCount(*control), 2);
    ASSERT_NE(control->SelectHost(
                  static_cast<int16_t>(ControlProbe::HostIdAt(*control, ControlProbe::HostCount(*control) - 1))),
              0);
}

void SelectLinkedHost(ControlRef& control, testhost::TestHostProcess& host) {
    // Each side listens and the host connects; the link sends back over a
    // connection to the control's port.
    control->NWRequestNewHostUpdate();
    ASSERT_TRUE(host.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    const std::chrono::milliseconds link_wait(testhost::kWaitMs);
    ASSERT_TRUE(PumpUntil([&] { return ControlProbe::HostCount(*control) >= 2; }, link_wait))
        << "the control did not list the host";
    // Each side routes the other once its own Connect is confirmed: the host
    // lists this one a moment after, or before, the control lists the host.
    // Until then whatever the host sends here on its own is refused there.
    const HostAddress own = OwnHostAddress();
    ASSERT_EQ(host.Ask("wait-route " + std::to_string(own.id) + " " + std::to_string(own.instance) + testhost::kWait,
                       testhost::kWaitMs + 30000),
              "ok")
        << "the host did not route this one";
    const int16_t id = static_cast<int16_t>(ControlProbe::HostIdAt(*control, ControlProbe::HostCount(*control) - 1));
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

namespace {

// Whether the database has asked the file manager for its files-changed
// notices: until then the scan of its start has not been asked for.
bool DatabaseFollowsFiles(FLManager& files, const MessageAddress& database) {
    RecursiveLockGuard guard(files.manager_lock);
    for (int16_t i = 0; i < SubscriberTableCount(files.files_changed_subscribers); ++i) {
        if (SubscriberTableRowAt(files.files_changed_subscribers, i).subscriber == database) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SettleMapDatabase() {
    DBService* const database = TheDBService();
    FLManager* const files = TheFLManager();
    if (database == nullptr || files == nullptr) {
        return true;
    }
    if (!PumpUntil([&] { return DatabaseFollowsFiles(*files, database->TaskAddress()); })) {
        return false;
    }
    // The poll that the clock asks for every two seconds, now: what changed on
    // the devices is noticed and the database told before this returns.
    files->Poll();
    // The Database task answers a request after every message queued before
    // it; a rescan of big libraries may outlast one request's wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    DBClient client;
    for (;;) {
        uint8_t found = 0;
        double value = 0;
        if (client.PositionQuery(MPosition{}, 0, 0, 0, found, value) == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Not served at all (10000) comes back at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

OnlyMapFile::OnlyMapFile(const std::string& map_file) {
    const std::string list = dir_.File("maps.txt");
    { std::ofstream(list) << map_file << "\r\n"; }
    // The new list is a change of the registry device: the file manager tells
    // the database, which rescans on its own; the rescan asked for here comes
    // after that one. Each aborts what the database draws, so both are over
    // before the file counts as opened.
    SetRegistryFilename(CellStringFromText(list.c_str(), -1));
    DBClient().RescanLibraries();
    uint16_t count = 0;
    opened_ = SettleMapDatabase() && DBClient().GetNumQM7Libraries(count) == 0 && count == 1;
}

OnlyMapFile::~OnlyMapFile() {
    SetRegistryFilename(CellString());
    DBClient().RescanLibraries();
    EXPECT_TRUE(SettleMapDatabase()) << "the map database's rescans did not end";
}

namespace {

// The frame's end among the control's events: true when it is done.
bool FrameDone(ControlRef& control, int16_t id) {
    bool done = false;
    size_t seen = control.sink.events.size();
    const bool ended = PumpUntil(
        [&] {
            for (; seen < control.sink.events.size(); ++seen) {
                const RecordedEvent& e = control.sink.events[seen];
                if ((e.id == QuillaneEvent::PLFrameDone::kId || e.id == QuillaneEvent::PLFrameAborted::kId) &&
                    e.args.at(0).I2Value() == id) {
                    done = e.id == QuillaneEvent::PLFrameDone::kId;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(30));
    return ended && done;
}

}  // namespace

bool DrawFrameInto(ControlRef& control, const FrameBox& box, platform::Bitmap& picture) {
    int32_t canvas = -1;
    if (control->GRRequestCanvas(picture.Width(), picture.Height(), 0, 1, &canvas) != 0) {
        ADD_FAILURE() << "no canvas";
        return false;
    }
    control->DSScanCategories();
    // A rescan or category scan aborts the database's draws: the frame would
    // end done with its map layers empty.
    if (!SettleMapDatabase()) {
        ADD_FAILURE() << "the map database did not settle";
    }
    constexpr int16_t kFrame = 5;
    const int32_t mid_y = static_cast<int32_t>((int64_t{box.min_y} + box.max_y) / 2);
    const int32_t mid_x = static_cast<int32_t>((int64_t{box.min_x} + box.max_x) / 2);
    control->PLDrawFrame(kFrame, box.min_y, box.min_x, box.max_y, box.max_x, 0, mid_y, mid_x, canvas, 0);
    const bool drawn = FrameDone(control, kFrame);
    {
        platform::DeviceContext dc(picture);
        EXPECT_EQ(control->GRCopyCanvas(dc.Number(), 0, 0, canvas), 0);
    }
    control->GRReleaseCanvas(canvas);
    return drawn;
}

}  // namespace qp::testing
