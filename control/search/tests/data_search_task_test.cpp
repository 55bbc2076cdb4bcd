// The DataSearch task in a running firmware: it registers module 5 and serves
// its mailbox one message at a time. Ids without a handler and messages of
// other modules go without effect or answer, and the report values and
// cancels land in their module variables.
#include "control/search/data_search_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/datastore/ds_module.h"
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
#include "control/search/tests/data_search_unload.h"
#include "control/search/user_data_files.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

// The status of the fence's answer.
constexpr int32_t kFenced = 0;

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
        LoadModules();
        FirmwareStart(dir.File("ktv6.exe"));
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
        UnloadModules();
        DRModuleUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        TheComponentDirectory().DirectoryClear();
    }

    // Other modules of the firmware, in place before it starts and taken out
    // after it stops.
    virtual void LoadModules() {}
    virtual void UnloadModules() {}

    void Post(CountedPtr<Message> message) { ASSERT_EQ(MessagePost(task, std::move(message), 1000), 0); }

    // Sends a request that the task answers at once (the street name count,
    // 0 without a map database) and answers its status, or the kernel result
    // that came instead; what else reaches the test's mailbox before it is kept
    // in `received`. The task takes one message at a time, so when the answer
    // is here everything posted before it has been handled.
    int32_t Fence() {
        CountedPtr<DRGetIndexACountRequest> request = CountedNew<DRGetIndexACountRequest>();
        request->reply = MailboxAddress(*mailbox);
        // The post's own wait takes a reply that comes first.
        const int32_t posted = MessagePost(task, request, 5000);
        if (posted != 0) {
            return posted;
        }
        for (;;) {
            CountedPtr<Message> message;
            if (MailboxTake(*mailbox, message) != 0) {
                // A wait too takes a reply; 10002 when none came.
                const int32_t waited = MailboxWait(*mailbox, 5000, {});
                if (waited != 0) {
                    return waited;
                }
                continue;
            }
            if (const auto* result = dynamic_cast<const KernelResultMessage*>(message.Get())) {
                return result->result;
            }
            if (const auto* count = dynamic_cast<const DRIndexACountMessage*>(message.Get())) {
                return static_cast<int32_t>(count->Status);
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

    // The firmware's own files.
    testsupport::TempDir dir;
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
    EXPECT_EQ(Fence(), kFenced);
    EXPECT_EQ(Leftovers(), 0u);
    EXPECT_EQ(DRReport1Value().load(), 0);
    EXPECT_EQ(FindAbortFlag().load() + FeatureSearchAbortFlag().load() + SelectionAbortFlag().load(), 0);
}

TEST_F(DataSearchTaskTest, ReportValuesAreStoredAndAnswerNothing) {
    Post(NewMessage<DRSetReport1ValueMessage>(uint16_t{7}));
    Post(NewMessage<DRSetReport2ValueMessage>(uint16_t{9}));
    EXPECT_EQ(Fence(), kFenced);
    EXPECT_EQ(DRReport1Value().load(), 7);
    EXPECT_EQ(DRReport2Value().load(), 9);
    Post(NewMessage<DRSetReport1ValueMessage>(uint16_t{0xFFFF}));
    EXPECT_EQ(Fence(), kFenced);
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
        EXPECT_EQ(Fence(), kFenced) << c.id;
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
    EXPECT_EQ(Fence(), kFenced);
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
    EXPECT_EQ(Fence(), kFenced);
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
    EXPECT_EQ(Fence(), kFenced);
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

// With the data store module: the searches read this firmware's store.
class DataSearchWithStoreTest : public DataSearchTaskTest {
protected:
    void LoadModules() override { DSModuleLoad(); }
    void UnloadModules() override { DSModuleUnload(); }
    void SetUp() override {
        DataSearchTaskTest::SetUp();
        // The store takes writes once it has read its log.
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kDSModule) == 1; }));
        ASSERT_NE(TheDSDatabase(), nullptr);
    }
};

TEST_F(DataSearchWithStoreTest, ARouteFromATrailAndTheDistancesComeFromTheStore) {
    DSDatabase& store = *TheDSDatabase();
    uint16_t trail = 0;
    ASSERT_EQ(store.CreateTrail(trail), DSDatabase::kOk);
    ASSERT_EQ(store.SetMaxTrailSize(static_cast<int16_t>(trail), 1000), DSDatabase::kOk);
    DSTrailSection section;
    section.SetPointCount(201);
    for (int16_t i = 0; i <= 200; ++i) {
        // Up a meridian and bending east at the middle.
        section.PositionAt(i) = {i * 1000, 5000 + (i <= 100 ? i : 200 - i) * 100};
    }
    ASSERT_EQ(store.AddTrailSection(static_cast<int16_t>(trail), section), DSDatabase::kOk);
    uint16_t a = 0;
    uint16_t b = 0;
    DSWaypoint w;
    w.Position = {0, 0};
    ASSERT_EQ(store.CreateWaypoint(w, a), DSDatabase::kOk);
    w.Position = {0, 100000};
    ASSERT_EQ(store.CreateWaypoint(w, b), DSDatabase::kOk);
    uint16_t route = 0;
    ASSERT_EQ(store.CreateRoute(route), DSDatabase::kOk);
    ASSERT_EQ(store.InsertRouteLeg(static_cast<int16_t>(route), 0, a), DSDatabase::kOk);
    ASSERT_EQ(store.InsertRouteLeg(static_cast<int16_t>(route), 1, b), DSDatabase::kOk);

    DRClient client;
    const MessageAddress reply = MailboxAddress(*mailbox);
    client.CreateRouteFromTrail(11, trail, reply);
    client.GetRouteDistance(12, route, reply);
    client.GetWaypointDistances(13, RPositionFromMPosition({0, 90000}), 5, reply);
    MapView view;
    MapViewSetup(view, {-1000, -1000, 1000, 1000}, {200, 200}, 0, {}, 1.0f);
    client.FindSelectedWaypoint(14, {}, 0, {30, -20}, view, 5, reply);
    EXPECT_EQ(Fence(), kFenced);
    ASSERT_EQ(Leftovers(), 4u);
    const auto* points = dynamic_cast<const DRRouteCreatedFromTrailMessage*>(received[0].Get());
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->RequestID, 11);
    ASSERT_EQ(points->Points.positions.size(), 3u);
    EXPECT_EQ(points->Points.positions[1].MLat, 100000);
    EXPECT_EQ(points->Points.positions[1].MLon, 15000);
    const auto* length = dynamic_cast<const DRRouteDistanceMessage*>(received[1].Get());
    ASSERT_NE(length, nullptr);
    EXPECT_NEAR(length->Distance, 100000 / kMercatorRadius * kNauticalMilesPerRadian, 1e-6);
    const auto* nearest = dynamic_cast<const DRWaypointDistancesMessage*>(received[2].Get());
    ASSERT_NE(nearest, nullptr);
    ASSERT_EQ(nearest->Waypoints.entries.size(), 2u);
    EXPECT_EQ(nearest->Waypoints.entries[0].Number, b);
    EXPECT_EQ(nearest->Waypoints.entries[1].Number, a);
    const auto* hit = dynamic_cast<const DRWaypointSelectedMessage*>(received[3].Get());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Found, 1);
    EXPECT_EQ(hit->WaypointNumber, a);

    // On this host the request is a plain call of the search.
    uint16_t routes = 0;
    EXPECT_EQ(client.CountRoutesUsingWaypoint(b, routes), 0);
    EXPECT_EQ(routes, 1);
    EXPECT_EQ(Leftovers(), 4u);
}

}  // namespace
}  // namespace qp::testing
