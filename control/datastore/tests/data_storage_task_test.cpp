// The data store in a running firmware: the DataStorage task loads the record
// log named after the program, registers module 6 and serves its messages,
// directly through DSClient and through the codecs of a link; what it holds
// comes back after a restart.
#include "control/datastore/data_storage_task.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/datastore/ds_module.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/ds_client_script.h"
#include "control/datastore/tests/log_image.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/directory/tests/loopback_link.h"

namespace qp::testing {
namespace {

constexpr HostAddress kOwnHost{0x0102, 0x0A0B0C0D};
constexpr HostAddress kPeer{0x0304, 0x11223344};

class DataStorageTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)TheNWSubscribers();
        SetOwnHostAddress(kOwnHost);
        RouterSetLink(&link_);
        InstallRuntimeTasks();
        DSModuleLoad();
        Start();
    }
    void TearDown() override {
        Stop();
        DSModuleUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        RouterSetLink(nullptr);
        SetOwnHostAddress({});
    }

    void Start() {
        FirmwareStart(dir_.File("ktv6.exe"));
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kDSModule) == 1; }));
    }
    void Stop() {
        FirmwareStop();
        TheComponentDirectory().DirectoryClear();
    }
    // A new module over the same log, as at the next start of the program.
    void Restart() {
        Stop();
        DSModuleLoad();
        Start();
    }

    static MessageAddress DataStoreAddress() {
        MessageAddress address;
        ComponentVersion version;
        EXPECT_EQ(TheComponentDirectory().DirectoryFindInstance(kDSModule, address, version), 0);
        EXPECT_EQ(version, (ComponentVersion{1, 0, 0}));
        return address;
    }
    // Lists the task's mailbox once more, as the peer's and preferred, so that
    // clients made afterwards reach it through the link and its codecs.
    static void ServeThroughTheLink() {
        const MessageAddress task = DataStoreAddress();
        ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kDSModule, 200, {kPeer, task.task}, {1, 0, 0}), 0);
    }
    [[nodiscard]] int LinkMessages() {
        KernelLockGuard guard;
        return link_.messages;
    }

    testsupport::TempDir dir_;
    LoopbackLink link_{kPeer};
};

TEST_F(DataStorageTaskTest, TheRecordLogIsNamedAfterTheProgram) {
    EXPECT_EQ(DataStoreFileName(), dir_.File("ktv6.dat"));
    EXPECT_EQ(ReadFile(dir_.File("ktv6.dat")).size(), static_cast<size_t>(kUserDataStoreSize));
    DSClient client;
    EXPECT_TRUE(client.IsLocal());
    EXPECT_EQ(client.Destination(), DataStoreAddress());
}

TEST_F(DataStorageTaskTest, EveryKindAnswersAlikeDirectlyAndThroughTheTask) {
    Transcript direct;
    {
        DSClient client;
        ASSERT_TRUE(client.IsLocal());
        FillEveryFamily(client, direct);
        ListEveryFamily(client, direct);
        DeleteEveryFamily(client, direct);
    }
    ASSERT_EQ(LinkMessages(), 0);

    Stop();
    ASSERT_EQ(std::remove(dir_.File("ktv6.dat").c_str()), 0);
    DSModuleLoad();
    Start();
    ServeThroughTheLink();
    Transcript messages;
    {
        DSClient client;
        ASSERT_FALSE(client.IsLocal());
        FillEveryFamily(client, messages);
        ListEveryFamily(client, messages);
        DeleteEveryFamily(client, messages);
    }
    EXPECT_GT(LinkMessages(), 200) << "every call crossed the link";
    EXPECT_EQ(messages.lines, direct.lines);
}

// What a failed call leaves in its outputs, the same on the direct path, on
// the message path and when no reply comes in time: the outputs the
// catalogue keeps on failure hold what the caller had (the database method
// itself writes 0 as AddWindow's index and cuts an option item's stream), the
// others hold their empty value.
TEST_F(DataStorageTaskTest, FailedCallsLeaveTheSameOutputsOnEveryPath) {
    DSDatabase& db = *TheDSDatabase();
    uint16_t index = 0;
    for (int32_t i = 0; i < kMaxIcons; ++i) {
        ASSERT_EQ(db.AddIcon(Icon(i), index, 1), DSDatabase::kOk);
    }
    for (int32_t i = 0; i < kMaxGroupWindows; ++i) {
        ASSERT_EQ(db.AddWindow(1, 0, DSWindow{{1, 2, 3}, 4, 5, 6, 7, 8}, index), DSDatabase::kOk);
    }
    MemoryStream item;
    StreamWriteU8(item, 9);
    ASSERT_EQ(db.SetOptionItem(10, 0, item), DSDatabase::kOk);

    // Each call starts from outputs the caller filled and answers its status
    // and what the outputs hold afterwards.
    const auto fill_stream = [](MemoryStream& stream) {
        for (uint8_t b : {1, 2, 3}) {
            StreamWriteU8(stream, b);
        }
    };
    struct Case {
        const char* what;
        int32_t status;
        std::function<void(DSClient&, Transcript&)> call;
        std::string outputs;
        bool timed = false;  // also asked of a data store that does not answer
    };
    const DSWindow window{{1, 2, 3}, 4, 5, 6, 7, 8};
    const std::vector<Case> cases = {
        {"AddIcon to a full table", 3,
         [](DSClient& c, Transcript& t) {
             uint16_t icon_index = 77;
             t.Add("", c.AddIcon(Icon(5000), icon_index), icon_index);
         },
         " 77"},
        {"GetModeName of an absent mode", 2,
         [](DSClient& c, Transcript& t) {
             CellString name = Text("Old");
             uint16_t order = 77;
             t.Add("", c.GetModeName(5, name, order), name, order);
         },
         " \"\" 77", true},
        {"GetGroupName of an absent group", 2,
         [](DSClient& c, Transcript& t) {
             CellString name = Text("Old");
             uint16_t order = 77;
             t.Add("", c.GetGroupName(1, 9, name, order), name, order);
         },
         " \"\" 77"},
        {"AddWindow to a group of 30 windows", 5,
         [&](DSClient& c, Transcript& t) {
             uint16_t window_index = 77;
             t.Add("", c.AddWindow(1, 0, window, window_index), window_index);
         },
         " 77", true},
        {"AddWindow to mode 15", 3,
         [&](DSClient& c, Transcript& t) {
             uint16_t window_index = 77;
             t.Add("", c.AddWindow(15, 0, window, window_index), window_index);
         },
         " 77"},
        {"GetOptionItem of an absent item", 3,
         [&](DSClient& c, Transcript& t) {
             MemoryStream stream;
             fill_stream(stream);
             t.Add("", c.GetOptionItem(10, 5, stream), stream);
         },
         " [ 1 2 3 ]", true},
        {"GetOptionItem of an absent option", 2,
         [&](DSClient& c, Transcript& t) {
             MemoryStream stream;
             fill_stream(stream);
             t.Add("", c.GetOptionItem(11, 0, stream), stream);
         },
         " [ 1 2 3 ]"},
        {"GetWaypoint of an empty slot", 2,
         [](DSClient& c, Transcript& t) {
             DSWaypoint waypoint = Waypoint("Old", 1, 2);
             waypoint.SecondText = Text("Second");
             waypoint.SymbolID = 3;
             t.Add("", c.GetWaypoint(5, waypoint), waypoint);
         },
         " 0,0,0,\"\"\"\",0,0,0", true},
        {"GetWindow beyond the last window", 2,
         [](DSClient& c, Transcript& t) {
             DSWindow out{{1, 2, 3}, 4, 5, 6, 7, 8};
             t.Add("", c.GetWindow(1, 0, 30, out), out);
         },
         " 0,0,0,0,0,0,0,0"},
    };
    const auto ask = [&](bool remote, bool timed) {
        for (const Case& c : cases) {
            if (timed && !c.timed) {
                continue;
            }
            DSClient client;
            ASSERT_EQ(client.IsLocal(), !remote);
            Transcript t;
            c.call(client, t);
            const std::string status = std::to_string(timed ? kResultTimedOut : c.status);
            EXPECT_EQ(t.lines.at(0), " " + status + c.outputs)
                << c.what << (remote ? (timed ? ", unanswered" : ", by message") : ", directly");
        }
    };
    ask(false, false);
    ServeThroughTheLink();
    ask(true, false);
    // A provider of module 6 preferred to the task, whose mailbox nobody reads.
    Mailbox silent;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kDSModule, 250, {kPeer, MailboxAddress(silent).task},
                                                        {1, 0, 0}),
              0);
    ask(true, true);
}

TEST_F(DataStorageTaskTest, EveryFamilyComesBackAfterARestart) {
    ServeThroughTheLink();
    Transcript before;
    {
        DSClient client;
        Transcript filled;
        FillEveryFamily(client, filled);
        ListEveryFamily(client, before);
    }
    const int32_t size_counter = DataStoreProbe::SizeCounter(*TheDSDatabase());
    Restart();
    ServeThroughTheLink();
    Transcript after;
    {
        DSClient client;
        ASSERT_FALSE(client.IsLocal());
        ListEveryFamily(client, after);
    }
    EXPECT_EQ(after.lines, before.lines);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*TheDSDatabase()), size_counter);
}

TEST_F(DataStorageTaskTest, OneWayMessagesAndRequestsAreServedInTheOrderTheyCame) {
    ServeThroughTheLink();
    DSClient client;
    uint16_t number = 0;
    ASSERT_EQ(client.CreateWaypoint(Waypoint("A"), number), 0);
    ASSERT_EQ(client.CreateWaypoint(Waypoint("B"), number), 0);
    client.DeleteWaypoint(0);
    uint16_t count = 9;
    EXPECT_EQ(client.GetNumWaypoints(count), 0);
    EXPECT_EQ(count, 1);
}

// Messages of another module, reply ids and ids of no kind change nothing; a
// request id beyond the catalogue stays unanswered, and the task goes on.
TEST_F(DataStorageTaskTest, MessagesOfNoKindAreDroppedAndTheTaskGoesOn) {
    const MessageAddress task = DataStoreAddress();
    DSClient client;
    uint16_t number = 0;
    ASSERT_EQ(client.CreateWaypoint(Waypoint("Kept"), number), 0);
    Mailbox replies;
    for (auto [module, id] :
         std::vector<std::pair<uint32_t, uint16_t>>{{kDRModule, DSDeleteAllWaypointsMessage::kId},
                                                    {kDSModule, DSGetNumWaypointsReply::kId},
                                                    {kDSModule, 114},
                                                    {kDSModule, 65535},
                                                    // A one-way id on a message that is not of its class.
                                                    {kDSModule, DSDeleteAllWaypointsMessage::kId}}) {
        CountedPtr<Message> message = CountedNew<Message>(module, id);
        if (id >= kFirstRequestId) {
            CountedPtr<RequestMessage> request = CountedNew<RequestMessage>(module, id);
            request->reply = MailboxAddress(replies);
            message = request;
        }
        (void)MessagePost(task, message, 0);
    }
    CountedPtr<Message> reply;
    CountedPtr<RequestMessage> unknown = CountedNew<RequestMessage>(kDSModule, uint16_t{10094});
    EXPECT_EQ(SyncCall(replies, task, kDSModule, unknown, 94, reply, 1000), kResultTimedOut);

    uint16_t count = 0;
    EXPECT_EQ(client.GetNumWaypoints(count), 0);
    EXPECT_EQ(count, 1);
    ServeThroughTheLink();
    DSClient remote;
    EXPECT_EQ(remote.GetNumWaypoints(count), 0);
    EXPECT_EQ(count, 1);
}

// The task is held inside a compaction while deletions queue up behind it and
// the firmware stops: it still serves every one before it ends.
TEST_F(DataStorageTaskTest, TheStopServesWhatWasQueued) {
    constexpr int16_t kQueued = 20;
    DSClient client;
    for (int16_t n = 0; n < kQueued; ++n) {
        ASSERT_EQ(client.SetWaypoint(n, Waypoint("Queued")), 0);
    }
    const MessageAddress task = DataStoreAddress();
    struct HeldStep {
        platform::CriticalSection& step = TheDSDatabase()->CompactionStepGuard();
        bool held = (step.Enter(), true);
        void Release() {
            if (std::exchange(held, false)) {
                step.Leave();
            }
        }
        ~HeldStep() { Release(); }
    } held;
    ASSERT_EQ(MessagePost(task, CountedNew<DSCompactIfNecessaryMessage>(), 1000), 0);
    for (int16_t n = 0; n < kQueued; ++n) {
        CountedPtr<DSDeleteWaypointMessage> deletion = CountedNew<DSDeleteWaypointMessage>();
        deletion->WaypointNum = n;
        ASSERT_EQ(MessagePost(task, deletion, 1000), 0);
    }
    std::thread stopper([this] { Stop(); });
    const bool stopping = WaitUntil([] { return ShutdownFlagIsSet(); });
    held.Release();
    stopper.join();
    ASSERT_TRUE(stopping);

    uint16_t count = 9;
    ASSERT_EQ(TheDSDatabase()->GetNumWaypoints(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
}

TEST_F(DataStorageTaskTest, AnEmptyLogIsNotLowAndNotInUse) {
    ServeThroughTheLink();
    DSClient client;
    uint8_t low = 9;
    EXPECT_EQ(client.CheckForLowStorage(low), 0);
    EXPECT_EQ(low, 0);
    float usage = -1;
    EXPECT_EQ(client.GetStorageUsage(usage), 0);
    EXPECT_EQ(usage, 0.0f);

    uint16_t number = 0;
    ASSERT_EQ(client.CreateWaypoint(Waypoint("12345678"), number), 0);
    EXPECT_EQ(client.GetStorageUsage(usage), 0);
    // The record: header, number, 3 x 4, the name (4 + 8), no second text (4),
    // the position again, time and symbol (4 x 4), type, check word.
    EXPECT_EQ(usage, static_cast<float>(4 + 2 + 12 + 12 + 4 + 16 + 2 + 2) * 4.3752761e-06f);
}

}  // namespace
}  // namespace qp::testing
