/*
 * Runs the launcher with real threads, lock files and a real clock, and checks how the tasks
 * start, hold each other back and end. A test puts its own task entries, calls and wake-up groups
 * in place before FirmwareStart; these settings belong to the process, so the fixture stops the
 * tasks and clears them afterwards. An entry has to return once the shutdown flag is set, because
 * the stop joins the task threads. Other tests need no running tasks: they cover the choice of the
 * base name for the control's files, the clock loop alone, task windows and the version query.
 */
#include "control/runtime/messaging/task_launcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "control/runtime/messaging/control_files.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "platform/thread/thread.h"
#include "platform/sync/tests/event_probe.h"
#include "platform/timebase/timebase.h"
#include "platform/window/process_info.h"
#include "platform/window/tests/window_probe.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

// The threads of this process that carry a task's name (cut to 15 bytes, as
// thread names are).
int TaskThreadCount() {
    // Built on the first call only. The cut makes the names comparable with what the system
    // reports: RemoteComponentRegistration is looked up as RemoteComponent.
    static const std::set<std::string> names = [] {
        std::set<std::string> n;
        for (const char* name : {"ComponentServer", "RemoteComponentRegistration", "NetworkServer", "ResourceManager",
                                 "ClockInterrupt", "Flash", "FlashProgrammer", "Plotter", "PlotterDrawing", "Database",
                                 "DatabaseDrawing", "DataSearch", "DataStorage", "CompactionProcess"}) {
            n.insert(std::string(name).substr(0, 15));
        }
        return n;
    }();
    int count = 0;
    // Each entry is one live thread. If a thread ends between the listing and the read, the name
    // stays empty, which is not in the set, so it is not counted.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += names.contains(name) ? 1 : 0;
    }
    return count;
}

// Serves a mailbox until the stop, as every task does.
int32_t ServeUntilStop() {
    Mailbox mailbox;
    // Every result except the shutdown one leads to a take, and the message taken is let go at the
    // end of the round without an answer.
    while (MailboxWait(mailbox, -1, {}) != kResultShuttingDown) {
        CountedPtr<Message> dropped;
        (void)MailboxTake(mailbox, dropped);
    }
    return 0;
}

// Puts every row, call and group back as the launcher has them by default.
class FirmwareTest : public ::testing::Test {
protected:
    // The stop comes first because running tasks may still use the entries, calls and groups
    // cleared below. It also runs when a test has already stopped the firmware, so a second stop
    // must do no harm. The temporary folder is a member and therefore outlives the stop.
    ~FirmwareTest() override {
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        for (int i = 0; i < static_cast<int>(FirmwareCall::kCount); ++i) {
            SetFirmwareCall(static_cast<FirmwareCall>(i), nullptr);
        }
        for (int i = 0; i < static_cast<int>(WakeGroup::kCount); ++i) {
            SetWakeGroup(static_cast<WakeGroup>(i), nullptr);
        }
    }

    // The firmware's own files.
    testsupport::TempDir files;
};

TEST(EmulatorFileNames, CutOnlyTheExtensionOfTheProgramsFileName) {
    // Only a dot after the last separator, either slash or backslash, starts an extension, and
    // only the last extension goes: ktv6.v2.exe becomes ktv6.v2. A name that begins with its only
    // dot, such as .ktv6, stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/ktv6/ktv6", "/opt/ktv6/ktv6"},
        {"/opt/ktv6/ktv6.exe", "/opt/ktv6/ktv6"},
        {"/home/me/my.files/ktv6", "/home/me/my.files/ktv6"},
        {"/home/me/my.files/ktv6.exe", "/home/me/my.files/ktv6"},
        {"/home/me/My Programs/ktv6.bin", "/home/me/My Programs/ktv6"},
        {"/opt/ktv6/ktv6.v2.exe", "/opt/ktv6/ktv6.v2"},
        {"/opt/ktv6/.ktv6", "/opt/ktv6/.ktv6"},
        {"C:\\Prog\\ktv6.exe", "C:\\Prog\\ktv6"},
        {"C:\\My.Files\\ktv6.exe", "C:\\My.Files\\ktv6"},
        {"C:\\My.Files\\ktv6", "C:\\My.Files\\ktv6"},
        {"ktv6.exe", "ktv6"},
        {"", ""},
    };
    for (const auto& [path, base] : cases) {
        EXPECT_EQ(EmulatorBaseName(path), base) << path;
    }
}

// Another program that runs beside this one and holds a place of the
// control's files: it locks the place's lock file as the control does (and
// alone holds the lock, not the command it runs, so the lock goes with it).
class PlaceHolder {
public:
    [[nodiscard]] bool Hold(const std::string& base) {
        // The word "held" is printed only after flock has the lock, so reading it proves that the
        // place is taken before the test goes on. With -n a place already locked fails at once
        // instead of waiting. The cat then waits for input and keeps flock, and so the lock,
        // alive.
        return program_.Start({"flock", "-n", "-o", base + ".dat.lock", "-c", "echo held; exec cat"}) &&
               program_.ReadLine(10000) == "held";
    }

private:
    testsupport::ChildProcess program_;
};

TEST(ControlFilesPlace, BesideTheProgramUnlessItsFolderCannotBeWrittenOrAnotherProgramUsesIt) {
    testsupport::TempDir dir;
    const std::string program = dir.File("ktv6");
    const std::string user = UserDataFolderOf("ktv6");
    // A search from position 0 backwards can match only at the start, so this is a prefix test. It
    // must hold before the test goes on, since the loop deletes this whole folder.
    ASSERT_EQ(user.rfind(std::getenv("XDG_DATA_HOME"), 0), 0u);
    // A plain file used as a folder makes every write below it fail, even for a user whom
    // permission bits would not stop.
    std::ofstream(dir.File("file")) << "x";
    const struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> held;
        std::string place;
    } cases[] = {
        {"free", program, {}, program},
        {"folder that cannot be written", dir.File("file/ktv6"), {}, user + "/ktv6"},
        {"another program beside it", program, {program}, user + "/ktv6"},
        {"and one more of the same user", program, {program, user + "/ktv6"}, user + "/ktv6-2"},
    };
    for (const Case& c : cases) {
        // The lock program creates its lock file but not the folder around it, and the previous
        // case removed the folder.
        std::filesystem::create_directories(user);
        std::vector<std::unique_ptr<PlaceHolder>> others;
        for (const std::string& base : c.held) {
            others.push_back(std::make_unique<PlaceHolder>());
            ASSERT_TRUE(others.back()->Hold(base)) << c.what;
        }
        ControlFilesPlace place;
        EXPECT_TRUE(place.Take(c.program)) << c.what;
        EXPECT_EQ(place.Base(), c.place) << c.what;
        // Held until let go: another control of this process finds it taken.
        ControlFilesPlace second;
        EXPECT_TRUE(second.Take(c.program)) << c.what;
        EXPECT_NE(second.Base(), c.place) << c.what;
        // Both places are let go before the next try, so the search meets the same state as the
        // first Take and must give the same answer.
        second.Release();
        place.Release();
        EXPECT_TRUE(second.Take(c.program)) << c.what;
        EXPECT_EQ(second.Base(), c.place) << c.what;
        std::filesystem::remove_all(user);
    }
}

TEST_F(FirmwareTest, StartsAndStopsEveryTaskThreadAndCanStartAgain) {
    // The second round expects the same slot 0 and generation 0 as the first, so a stop and start
    // must begin the router's numbering anew.
    for (int round = 0; round < 2; ++round) {
        FirmwareStart("/opt/my.files/ktv6.exe");
        EXPECT_EQ(TaskThreadCount(), kTaskCount);
        // Nobody can write that folder: the files go to the user's own.
        EXPECT_EQ(DataStoreFileName(), UserDataFolderOf("ktv6") + "/ktv6.dat");
        EXPECT_EQ(FlashImageFileName(), UserDataFolderOf("ktv6") + "/ktv6.fl0");
        EXPECT_TRUE(platform::EventProbe::Signalled(*TaskStartEvent(kNetworkServerTask)));

        // The first task's mailbox is the component directory's: slot 0, generation 0.
        ASSERT_NE(RouterView().slots[0].mailbox, nullptr);
        EXPECT_EQ(RouterView().slots[0].generation, 0);
        Mailbox reply;
        CountedPtr<TestRequest> request = CountedNew<TestRequest>(10000);
        // With a reply address the post waits for an answer. The result must come from the task's
        // side, as a wait that ran out would give kResultTimedOut.
        request->reply = MailboxAddress(reply);
        EXPECT_EQ(MessagePost({{}, {0, 0}}, request, 1000), kResultNoSuchMailbox)
            << "a stand-in answers as a module without a server";

        FirmwareStop();
        EXPECT_TRUE(ShutdownFlagIsSet());
        EXPECT_EQ(TaskThreadCount(), 0) << "every task thread is joined";
        // The mailbox ended with its task, so the router must not keep a pointer to it.
        EXPECT_EQ(RouterView().slots[0].mailbox, nullptr);
    }
}

// Task entries are plain functions without captures, so they share state with the test through
// globals, atomic because several threads use them.
std::atomic<bool> g_release_network_server{false};
std::atomic<bool> g_network_server_running{false};
std::atomic<bool> g_resource_manager_ran{false};

int32_t SlowNetworkServer(int32_t) {
    g_network_server_running = true;
    while (!g_release_network_server) {
        platform::SleepMs(1);
    }
    // Set before serving: the start waits for this event, and setting it after ServeUntilStop
    // would hold the start back until a stop.
    TaskStartEvent(kNetworkServerTask)->Set();
    return ServeUntilStop();
}

int32_t RecordingResourceManager(int32_t) {
    g_resource_manager_ran = true;
    return ServeUntilStop();
}

TEST_F(FirmwareTest, LaterTasksWaitForTheNetworkServersStartEvent) {
    SetTaskEntry(kNetworkServerTask, SlowNetworkServer);
    SetTaskEntry(kResourceManagerTask, RecordingResourceManager);
    std::atomic<bool> started{false};
    platform::Thread starter;
    // FirmwareStart blocks until the network server's event is set, so it needs its own thread
    // while this one checks and then releases the server.
    ASSERT_TRUE(starter.Start("starter", [&] {
        FirmwareStart(files.File("ktv6"));
        started = true;
    }));
    // Once the slow entry runs, the start has reached the point under test; the pause below then
    // gives a task that does not wait the time to show itself.
    ASSERT_TRUE(WaitUntil([] { return g_network_server_running.load(); }));
    platform::SleepMs(50);
    EXPECT_FALSE(g_resource_manager_ran) << "row 3 ran before the network server's start event";
    EXPECT_FALSE(started) << "the start returned before every task passed its start wait";
    g_release_network_server = true;
    starter.Join();
    EXPECT_TRUE(started);
    // The start can return before the new thread has reached the first line of its entry, hence a
    // wait and not a plain check.
    EXPECT_TRUE(WaitUntil([] { return g_resource_manager_ran.load(); }));
}

EventFlagGroup g_compaction_wake(1);
std::atomic<int> g_compaction_wakes{0};

// Waits on its wake-up group, not on a mailbox, as the compaction task does.
int32_t CompactionLike(int32_t) {
    for (;;) {
        EventFlagGroupWait(g_compaction_wake);
        // Counted before the flag is read, so the wake-up that ends the task counts too. The stop
        // has to set the flag before it wakes the group; otherwise the task would go back to
        // waiting and could not be joined.
        ++g_compaction_wakes;
        if (ShutdownFlagIsSet()) {
            return 0;
        }
    }
}

std::atomic<int> g_serial_timers{0};
std::atomic<int> g_link_ticks{0};
std::atomic<int> g_device_polls{0};
std::atomic<int> g_link_enables{0};

TEST_F(FirmwareTest, TheClockDrivesItsCallsAndTheStopWakesTheWakeUpGroups) {
    SetTaskEntry(kCompactionProcessTask, CompactionLike);
    SetWakeGroup(WakeGroup::DataStore, &g_compaction_wake);
    SetFirmwareCall(FirmwareCall::SerialTimers, [] { ++g_serial_timers; });
    SetFirmwareCall(FirmwareCall::LinkTick, [] { ++g_link_ticks; });
    SetFirmwareCall(FirmwareCall::DevicePoll, [] { ++g_device_polls; });
    SetFirmwareCall(FirmwareCall::LinkEnable, [] { ++g_link_enables; });

    FirmwareStart(files.File("ktv6"));
    // Checked without a wait, because the start itself makes this call before it returns.
    EXPECT_EQ(g_link_enables, 1);
    // A time-out below one tick still ends, at the next tick of the clock.
    Mailbox silent;
    Mailbox reply;
    CountedPtr<TestRequest> request = CountedNew<TestRequest>(10000);
    request->reply = MailboxAddress(reply);
    const auto before = std::chrono::steady_clock::now();
    // Nobody takes from the silent mailbox, so only the time-out can end this post.
    EXPECT_EQ(MessagePost(MailboxAddress(silent), request, 50), kResultTimedOut);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_LT(waited, std::chrono::seconds(2));
    // The clock's calls come at its ticks; on a busy machine the ticks come late.
    EXPECT_TRUE(WaitUntil([] { return g_serial_timers >= 3 && g_link_ticks >= 2; }));
    FirmwareStop();

    EXPECT_GE(g_serial_timers, 3);
    EXPECT_GE(g_link_ticks, 2);
    // The same run brings at least three serial timer calls but a single poll, so polls are much
    // further apart than ticks.
    EXPECT_EQ(g_device_polls, 1) << "the first poll comes on the first round";
    EXPECT_EQ(g_compaction_wakes, 1) << "the stop woke the group once";
}

TEST(ClockLoop, ReturnsTenWithinARoundOfTheStop) {
    std::atomic<int32_t> result{0};
    std::atomic<bool> returned{false};
    // A stop leaves the flag set, and with it set the loop would end before the test could see it
    // running.
    ShutdownFlagClear();
    platform::Thread clock;
    ASSERT_TRUE(clock.Start("clock", [&] {
        result = ClockLoop();
        returned = true;
    }));
    platform::SleepMs(150);
    EXPECT_FALSE(returned);
    const auto stop = std::chrono::steady_clock::now();
    ShutdownFlagSet();
    // The join makes sure that the result has been stored before it is compared with 10.
    clock.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(1000));
    EXPECT_EQ(result, 10);
}

TEST(TaskWindows, AreHiddenButtonsNamedAfterTheTask) {
    const platform::WindowHandle w = CreateTaskWindow("NetworkServer");
    EXPECT_EQ(platform::WindowProbe::ClassName(w), "BUTTON");
    EXPECT_EQ(platform::WindowProbe::Title(w), "NetworkServer");
    platform::DestroyWindow(w);
}

TEST(WindowsVersion, ReportsTheDriverFamily) {
    // Starts at a value other than the expected 2, so a call that leaves it untouched fails the
    // test.
    uint32_t platform_id = 99;
    WindowsVersion version;
    GetWindowsVersion(platform_id, version);
    EXPECT_EQ(platform_id, 2u);
    EXPECT_GT(version.major, 0);
}

}  // namespace
}  // namespace qp::testing
