// The DataSearch task in a running firmware: it registers module 5 and serves
// its mailbox one message at a time. Ids without a handler and messages of
// other modules go without effect or answer, the report values and cancels
// land in their module variables, and an unserved request gets an answer.
#include "control/search/data_search_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/search/dr_catalogue.h"
#include "control/search/dr_client.h"
#include "control/search/route_distances.h"
#include "control/search/user_data_files.h"

namespace qp::testing {
namespace {

class DataSearchTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)TheNWSubscribers();
        (void)TheComponentDirectory();
        for (auto* flag : {&FindAbortFlag(), &FeatureSearchAbortFlag(), &SelectionAbortFlag()}) {
            flag->store(0);
        }
        DRReport1Value().store(0);
        DRReport2Value().store(0);
        InstallRuntimeTasks();
        DRModuleLoad();
        FirmwareStart();
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kDRModule) == 1; }));
        ComponentVersion version;
        ASSERT_EQ(TheComponentDirectory().DirectoryFindInstance(kDRModule, task, version), 0);
        EXPECT_EQ(version, (ComponentVersion{kDataSearchVersionMajor, 0, 0}));
        mailbox = std::make_unique<Mailbox>();
    }
    void TearDown() override {
        received.clear();
        mailbox.reset();
        FirmwareStop();
        DRModuleUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        TheComponentDirectory().DirectoryClear();
    }

    void Post(CountedPtr<Message> message) { ASSERT_EQ(MessagePost(task, std::move(message), 1000), 0); }

    // Sends a request that the task does not serve yet and answers the kernel
    // result it gets back; what else reaches the test's mailbox before it is kept in
    // `received`. The task takes one message at a time, so when the answer is
    // here everything posted before it has been handled.
    int32_t Fence(uint16_t id = kFirstRequestId + 1) {
        CountedPtr<RequestMessage> request = CountedNew<RequestMessage>(kDRModule, id);
        request->reply = MailboxAddress(*mailbox);
        // The post's own wait takes a kernel result that comes first.
        const int32_t posted = MessagePost(task, request, 5000);
        if (posted != 0) {
            return posted;
        }
        for (;;) {
            CountedPtr<Message> message;
            if (MailboxTake(*mailbox, message) != 0) {
                // A wait too takes a kernel result; 10002 when none came.
                const int32_t waited = MailboxWait(*mailbox, 5000, {});
                if (waited != 0) {
                    return waited;
                }
                continue;
            }
            if (const auto* result = dynamic_cast<const KernelResultMessage*>(message.Get())) {
                return result->result;
            }
            received.push_back(message);
        }
    }
    // How many messages reached the test's mailbox besides the fences' answers.
    size_t Leftovers() {
        CountedPtr<Message> message;
        while (MailboxTake(*mailbox, message) == 0) {
            received.push_back(message);
        }
        return received.size();
    }

    MessageAddress task;
    std::unique_ptr<Mailbox> mailbox;
    std::vector<CountedPtr<Message>> received;
};

TEST_F(DataSearchTaskTest, IdsWithoutAHandlerGoWithoutEffectOrAnswer) {
    // A result kind, the accepted report requests, ids past each table, a
    // message of another module, and a known id carrying the wrong class.
    const struct {
        uint32_t module;
        uint16_t id;
    } cases[] = {{kDRModule, 1},      {kDRModule, 12},   {kDRModule, 69},    {kDRModule, 72},
                 {kDRModule, 75},     {kDRModule, 9999}, {kDRModule, 10030}, {kDRModule, 65534},
                 {kDRModule + 1, 71}, {kDRModule, 13},   {kDRModule, 61}};
    for (const auto& c : cases) {
        if (c.id >= kFirstRequestId) {
            CountedPtr<RequestMessage> request = CountedNew<RequestMessage>(c.module, c.id);
            request->reply = MailboxAddress(*mailbox);
            // Nothing answers: the post's wait for a reply times out at once.
            EXPECT_EQ(MessagePost(task, request, 0), kResultTimedOut) << c.id;
        } else {
            Post(CountedNew<Message>(c.module, c.id));
        }
    }
    EXPECT_EQ(Fence(), kResultNoSuchMailbox);
    EXPECT_EQ(Leftovers(), 0u);
    EXPECT_EQ(DRReport1Value().load(), 0);
    EXPECT_EQ(FindAbortFlag().load() + FeatureSearchAbortFlag().load() + SelectionAbortFlag().load(), 0);
}

TEST_F(DataSearchTaskTest, ReportValuesAreStoredAndAnswerNothing) {
    Post(NewMessage<DRSetReport1ValueMessage>(uint16_t{7}));
    Post(NewMessage<DRSetReport2ValueMessage>(uint16_t{9}));
    EXPECT_EQ(Fence(), kResultNoSuchMailbox);
    EXPECT_EQ(DRReport1Value().load(), 7);
    EXPECT_EQ(DRReport2Value().load(), 9);
    Post(NewMessage<DRSetReport1ValueMessage>(uint16_t{0xFFFF}));
    EXPECT_EQ(Fence(kFirstRequestId + kDRRequestCount - 1), kResultNoSuchMailbox);
    EXPECT_EQ(DRReport1Value().load(), 0xFFFF);
    EXPECT_EQ(DRReport2Value().load(), 9);
    EXPECT_EQ(Leftovers(), 0u);
}

TEST_F(DataSearchTaskTest, EachCancelSetsItsOwnFlag) {
    struct Case {
        uint16_t id;
        CountedPtr<Message> (*make)();
        std::atomic<uint8_t>& flag;
    };
    const Case cases[] = {
        {66, []() -> CountedPtr<Message> { return CountedNew<DRCancelSelectionListMessage>(); }, SelectionAbortFlag()},
        {67, []() -> CountedPtr<Message> { return CountedNew<DRCancelMapFeatureSearchMessage>(); },
         FeatureSearchAbortFlag()},
        {68, []() -> CountedPtr<Message> { return CountedNew<DRCancelFindMessage>(); }, FindAbortFlag()},
    };
    for (const Case& c : cases) {
        for (auto* flag : {&FindAbortFlag(), &FeatureSearchAbortFlag(), &SelectionAbortFlag()}) {
            flag->store(0);
        }
        Post(c.make());
        EXPECT_EQ(Fence(), kResultNoSuchMailbox) << c.id;
        EXPECT_EQ(c.flag.load(), 1) << c.id;
        EXPECT_EQ(FindAbortFlag().load() + FeatureSearchAbortFlag().load() + SelectionAbortFlag().load(), 1)
            << c.id << ": only its own flag";
    }
    EXPECT_EQ(Leftovers(), 0u);
}

TEST_F(DataSearchTaskTest, ASaveAndALoadWithoutAStoreAnswerOnceAsFailed) {
    Post(NewMessage<DRSaveNamedUserDataMessage>(uint16_t{15}, uint16_t{0}, CellStringFromText("Data.usr", -1),
                                                uint32_t{0}, MailboxAddress(*mailbox)));
    Post(NewMessage<DRLoadUserDataMessage>(uint16_t{15}, uint16_t{0}, MailboxAddress(*mailbox)));
    EXPECT_EQ(Fence(), kResultNoSuchMailbox);
    ASSERT_EQ(Leftovers(), 2u);
    const auto* saved = dynamic_cast<const DRSaveUserDataDoneMessage*>(received[0].Get());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Error, kDRFileFailed);
    const auto* loaded = dynamic_cast<const DRLoadUserDataDoneMessage*>(received[1].Get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Error, kDRFileFailed);
}

TEST_F(DataSearchTaskTest, ARouteFromATrailWithoutAStoreAnswersNoPoint) {
    DRClient client;
    client.CreateRouteFromTrail(0xABCD, 3, MailboxAddress(*mailbox));
    EXPECT_EQ(Fence(), kResultNoSuchMailbox);
    ASSERT_EQ(Leftovers(), 1u);
    const auto* answer = dynamic_cast<const DRRouteCreatedFromTrailMessage*>(received[0].Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->RequestID, 0xABCD);
    EXPECT_TRUE(answer->Points.positions.empty());
}

TEST_F(DataSearchTaskTest, TheSearchesOfAFirmwareWithoutAStoreAnswerOnceWithNothing) {
    DRClient client;
    const MessageAddress reply = MailboxAddress(*mailbox);
    MapView view;
    MapViewSetup(view, {0, 0, 1000, 1000}, {100, 100}, 0, {}, 1.0f);
    client.FindSelectedWaypoint(1, {}, 0, {500, 500}, view, 5, reply);
    client.FindSelectedIcon(2, {}, 1, {500, 500}, view, 5, reply);
    client.GetRouteDistance(3, 0, reply);
    client.GetRouteLegDistance(4, 0, 1, reply);
    client.GetWaypointDistances(5, {0.5, 0.5}, 10, reply);
    EXPECT_EQ(Fence(), kResultNoSuchMailbox);
    ASSERT_EQ(Leftovers(), 5u);
    const auto* waypoint = dynamic_cast<const DRWaypointSelectedMessage*>(received[0].Get());
    ASSERT_NE(waypoint, nullptr);
    EXPECT_EQ(waypoint->RequestID, 1);
    EXPECT_EQ(waypoint->Found, 0);
    const auto* icon = dynamic_cast<const DRIconSelectedMessage*>(received[1].Get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->RequestID, 2);
    EXPECT_EQ(icon->Found, 0);
    const auto* route = dynamic_cast<const DRRouteDistanceMessage*>(received[2].Get());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->RequestID, 3);
    EXPECT_EQ(route->Distance, kDRNoDistance);
    const auto* leg = dynamic_cast<const DRRouteLegDistanceMessage*>(received[3].Get());
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->RequestID, 4);
    EXPECT_EQ(leg->Distance, kDRNoDistance);
    const auto* nearest = dynamic_cast<const DRWaypointDistancesMessage*>(received[4].Get());
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->RequestID, 5);
    EXPECT_TRUE(nearest->Waypoints.entries.empty());

    // The request is answered, by the task as no store is here to call.
    uint16_t routes = 7;
    EXPECT_EQ(client.CountRoutesUsingWaypoint(3, routes), 0);
    EXPECT_EQ(routes, 0);
}

}  // namespace
}  // namespace qp::testing
