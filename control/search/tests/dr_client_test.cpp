// DRClient against a stand-in for the data search task: a mailbox of the test
// registered as module 5's provider, on this host or behind a link to a peer
// (a loopback link that carries every message through the codecs both ways).
// Each of the 30 requests carries its parameters and takes its results from
// the reply, or gives every result its failure value when the reply's status
// is not 0; the one-way calls post their kinds, except the cancels and the
// report values, which act at once on this host; and a client meant for a
// host that cannot be asked never answers from this host's data.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "control/datastore/ds_module.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/directory/tests/loopback_link.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_client.h"
#include "control/search/tests/dr_samples.h"
#include "platform/thread/thread.h"

namespace qp::testing {
namespace {

#define QP_DR_TEST_REQUEST(id, name, ...) , DR##name##Request
using AllRequests = std::tuple<QP_DROP_FIRST(QP_DR_REQUESTS(QP_DR_TEST_REQUEST))>;

template <typename... T, size_t... I>
bool AllSame(const std::tuple<T&...>& a, const std::tuple<T&...>& b, std::index_sequence<I...>) {
    return (Same(std::get<I>(a), std::get<I>(b)) && ...);
}

template <typename Class>
CountedPtr<Class> Sample(int first_seed) {
    CountedPtr<Class> m = CountedNew<Class>();
    int seed = first_seed;
    std::apply([&](auto&... field) { (Fill(field, seed++), ...); }, m->Tie());
    return m;
}

// Answers every request that reaches its mailbox with its reply: results set
// to their samples, the given status, sent to the reply address (through the
// peer when `via` is set, so that the reply too crosses the link).
class StandIn {
public:
    StandIn(Mailbox& box, uint32_t status, std::optional<HostAddress> via) : box_(box), status_(status), via_(via) {
        EXPECT_TRUE(thread_.Start("data search stand-in", [this] { Serve(); }));
    }
    ~StandIn() {
        stop_ = true;
        // Wakes its wait, which has no time limit.
        (void)MessagePost(MailboxAddress(box_), CountedNew<Message>(kDRModule + 1, 0), 0);
        thread_.Join();
    }
    std::atomic<int> answered{0};
    std::atomic<int> wrong_parameters{0};

private:
    void Serve() {
        while (!stop_) {
            if (MailboxWait(box_, -1, {}) != 0) {
                continue;
            }
            CountedPtr<Message> message;
            while (MailboxTake(box_, message) == 0) {
                AnswerAny(message, static_cast<AllRequests*>(nullptr));
            }
        }
    }
    template <typename... R>
    void AnswerAny(CountedPtr<Message>& message, std::tuple<R...>*) {
        (Answer<R>(message) || ...);
    }
    template <typename R>
    bool Answer(CountedPtr<Message>& message) {
        auto* request = dynamic_cast<R*>(message.Get());
        if (request == nullptr) {
            return false;
        }
        CountedPtr<R> sent = Sample<R>(1);
        if (!AllSame(request->Tie(), sent->Tie(), std::make_index_sequence<std::tuple_size_v<typename R::Kinds>>{})) {
            ++wrong_parameters;
        }
        CountedPtr<typename R::Reply> reply = Sample<typename R::Reply>(1);
        reply->Status = status_;
        MessageAddress to = request->reply;
        if (via_) {
            to.host = *via_;
        }
        ++answered;
        (void)MessagePost(to, reply, kRequestTimeoutMs);
        return true;
    }

    Mailbox& box_;
    const uint32_t status_;
    const std::optional<HostAddress> via_;
    std::atomic<bool> stop_{false};
    platform::Thread thread_;
};

// "" when the results are those of the reply (status 0) or their failure
// values (any other), and the call answered the reply's status.
template <typename Request, typename Outs, typename Callers, size_t... I>
std::string Outcome(int32_t status, uint32_t answered, Outs outs, Callers callers, std::index_sequence<I...>) {
    using Reply = typename Request::Reply;
    if (status != static_cast<int32_t>(answered)) {
        return "status " + std::to_string(status);
    }
    bool same = true;
    if (answered == 0) {
        CountedPtr<Reply> expected = Sample<Reply>(1);
        auto want = expected->Tie();
        same = (Same(std::get<I>(outs), std::get<I>(want)) && ...);
    } else {
        (std::tuple_element_t<I, typename Reply::Kinds>::Empty(std::get<I>(callers)), ...);
        same = (Same(std::get<I>(outs), std::get<I>(callers)) && ...);
    }
    return same ? "" : "results";
}

struct RequestCase {
    uint16_t id;
    std::string (*run)(DRClient& client, uint32_t answered);
};

#define QP_DR_TEST_PARAMETER(kind, name) \
    typename kind::type name{};          \
    Fill(name, seed++);
#define QP_DR_TEST_RESULT(kind, name) \
    typename kind::type name{};       \
    Fill(name, 50 + seed++);
#define QP_DR_TEST_CASE(id, name, reply_id, reply, parameters, results)                                               \
    {id, [](DRClient& client, uint32_t answered) {                                                                    \
         int seed = 1;                                                                                                \
         QP_EACH_FIELD(QP_DR_TEST_PARAMETER, parameters)                                                              \
         QP_EACH_FIELD(QP_DR_TEST_RESULT, results)                                                                    \
         auto callers = std::make_tuple(QP_CATALOGUE_NAMES(results));                                                 \
         const int32_t status = client.name(QP_DROP_FIRST(QP_CATALOGUE_ARGS(parameters) QP_CATALOGUE_ARGS(results))); \
         return Outcome<DR##name##Request>(status, answered, std::tie(QP_CATALOGUE_NAMES(results)), callers,          \
                                           std::make_index_sequence<std::tuple_size_v<decltype(callers)>>{});         \
     }},
const RequestCase kRequestCases[] = {QP_DR_REQUESTS(QP_DR_TEST_CASE)};

class DRClientTest : public DirectoryTest {
protected:
    static constexpr HostAddress kPeer = kRemoteHost;

    ~DRClientTest() override {
        RouterSetLink(&link);
        DSModuleUnload();
        for (auto* flag : {&FindAbortFlag(), &FeatureSearchAbortFlag(), &SelectionAbortFlag()}) {
            flag->store(0);
        }
        DRReport1Value().store(0);
        DRReport2Value().store(0);
    }

    // The stand-in's mailbox serves module 5 on this host.
    void ServeHere() {
        ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kDRModule, 128, MailboxAddress(task), {3, 0, 0}), 0);
    }
    // It serves module 5 on the peer, behind the loopback link.
    void ServeOnThePeer() {
        RouterSetLink(&loopback);
        ASSERT_EQ(
            TheComponentDirectory().DirectoryRegister(kDRModule, 128, {kPeer, MailboxAddress(task).task}, {3, 0, 0}),
            0);
    }
    void RunEveryRequest(std::optional<HostAddress> via) {
        for (const uint32_t answered : {0u, 1u, 7u}) {
            StandIn stand_in(task, answered, via);
            for (const RequestCase& c : kRequestCases) {
                DRClient client;
                EXPECT_EQ(client.IsLocal(), !via.has_value());
                EXPECT_EQ(c.run(client, answered), "") << c.id << " answered " << answered;
            }
            EXPECT_EQ(stand_in.answered.load(), kDRRequestCount);
            EXPECT_EQ(stand_in.wrong_parameters.load(), 0);
        }
    }
    // The ids of the messages that reached the stand-in, in order.
    std::vector<uint16_t> Arrived() {
        std::vector<uint16_t> ids;
        for (const CountedPtr<Message>& m : Drain(task)) {
            ids.push_back(m->id);
        }
        return ids;
    }
    // Every one-way call with sample arguments.
    static void CallEveryOneWay(DRClient& client, const MessageAddress& reply) {
        MapView view;
        Fill(view, 1);
        DRCompoundNameFilter filter;
        Fill(filter, 2);
        DRNameRecord name;
        Fill(name, 3);
        DRCompoundName place;
        Fill(place, 4);
        const CellString text = CellStringFromText("Data.usr", -1);
        client.FindSelectedMapFeature(1, {}, 0, {5, 6}, view, 4, 3, reply);
        client.FindSelectedWaypoint(2, {}, 1, {5, 6}, view, 4, reply);
        client.FindSelectedIcon(3, {}, 2, {5, 6}, view, 4, reply);
        client.GetRouteDistance(4, 1, reply);
        client.GetRouteLegDistance(5, 1, 0, reply);
        client.SaveUserData(15, 0, 77, reply);
        client.LoadUserData(15, 0, reply);
        client.CreateRouteFromTrail(6, 2, reply);
        client.GetWaypointDistances(7, {0.1, 0.2}, 10, reply);
        client.MapFeatureSearch(8, text, text, 1, text, 0, {0.1, 0.2}, 20, reply);
        client.SearchByTexts(9, text, text, filter, reply);
        client.SearchByName(10, name, filter, reply);
        client.SearchByNumber(11, 12, name, place, reply);
        client.GetFeatureDetails(12, {1, 2, 3}, reply);
        client.GetFeatureKey(13, ResourceHandle(), reply);
        client.SaveNamedUserData(15, 2, text, 99, reply);
        client.LoadNamedUserData(15, 2, text, reply);
        client.BuildSelectionList(text, text, 0, text, 8, 2, reply);
        client.CancelSelectionList();
        client.CancelMapFeatureSearch();
        client.CancelFind();
        client.RequestReport1(ResourceHandle(), 5, 6, 7, reply);
        client.SetReport1Value(71);
        client.RequestReport2(ResourceHandle(), 5, 6, 7, reply);
        client.SetReport2Value(74);
    }
    static int FlagsSet() {
        return FindAbortFlag().load() + FeatureSearchAbortFlag().load() + SelectionAbortFlag().load();
    }

    Mailbox task;
    Mailbox replies;
    LoopbackLink loopback{kPeer};
};

TEST_F(DRClientTest, EveryRequestOnThisHostTakesItsReplyOrItsFailureValues) {
    ServeHere();
    RunEveryRequest(std::nullopt);
}

TEST_F(DRClientTest, EveryRequestToAnotherHostCrossesTheLinkBothWays) {
    ServeOnThePeer();
    RunEveryRequest(kPeer);
    KernelLockGuard guard;
    // Each request and each reply was carried.
    EXPECT_EQ(loopback.messages, 3 * 2 * kDRRequestCount);
}

TEST_F(DRClientTest, OneWayCallsPostTheirKindsAndTheCancelsActAtOnceHere) {
    ServeHere();
    {
        DRClient client;
        CallEveryOneWay(client, MailboxAddress(replies));
    }
    const std::vector<uint16_t> posted{0, 2, 4, 7, 9, 13, 16, 17, 19, 21, 35, 37, 45, 54, 57, 61, 62, 64, 69, 72};
    EXPECT_EQ(Arrived(), posted);
    EXPECT_EQ(FlagsSet(), 3);
    EXPECT_EQ(DRReport1Value().load(), 71);
    EXPECT_EQ(DRReport2Value().load(), 74);
}

TEST_F(DRClientTest, OneWayCallsToAnotherHostAllTravel) {
    ServeOnThePeer();
    {
        DRClient client;
        CallEveryOneWay(client, MailboxAddress(replies));
    }
    const std::vector<uint16_t> posted{0,  2,  4,  7,  9,  13, 16, 17, 19, 21, 35, 37, 45,
                                       54, 57, 61, 62, 64, 66, 67, 68, 69, 71, 72, 74};
    const std::vector<CountedPtr<Message>> arrived = Drain(task);
    std::vector<uint16_t> ids;
    for (const CountedPtr<Message>& m : arrived) {
        ids.push_back(m->id);
    }
    EXPECT_EQ(ids, posted);
    EXPECT_EQ(FlagsSet(), 0) << "the cancels are the other host's";
    EXPECT_EQ(DRReport1Value().load(), 0);
    // What crossed is what was sent.
    const auto saved = OfClass<DRSaveNamedUserDataMessage>(arrived);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->DeviceID, 2);
    EXPECT_EQ(saved[0]->CurrentTime, 99u);
    EXPECT_TRUE(CellStringEqual(saved[0]->FileName, CellStringFromText("Data.usr", -1)));
    EXPECT_EQ(saved[0]->Reply, MailboxAddress(replies));
    const auto found = OfClass<DRFindSelectedMapFeatureMessage>(arrived);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->PointPixelDistance, 4);
    EXPECT_EQ(found[0]->LinePixelDistance, 3);
}

// With this host's data store: the request whose search this host runs is a
// plain call; the request that must queue behind the task's work travels.
TEST_F(DRClientTest, ARequestOfThisHostsSearchIsACallAndTheNamedFeatureQueues) {
    DSModuleLoad();
    ServeHere();

    DRClient client;
    uint16_t routes = 0;
    // The stand-in does not answer yet: only a direct call can give 0.
    EXPECT_EQ(client.CountRoutesUsingWaypoint(4, routes), 0);
    EXPECT_EQ(routes, 0);
    EXPECT_TRUE(Arrived().empty()) << "no message for a direct call";

    StandIn stand_in(task, 1, std::nullopt);
    ResourceHandle feature;
    Fill(feature, 3);
    EXPECT_EQ(client.FindNamedFeature({1, 2}, CellStringFromText("Pier", -1), feature), 1);
    EXPECT_TRUE(feature.IsEmpty());
    EXPECT_EQ(stand_in.answered.load(), 1);
}

// With this host's data store and map database the index, name and
// selection requests are calls too, answered from its open libraries (none
// here): none waits behind the task, which answers nothing here.
TEST_F(DRClientTest, TheMapRequestsOfThisHostAreCalls) {
    DSModuleLoad();
    ServeHere();
    DBModuleLoad();
    DRClient client;
    uint32_t count = 9;
    EXPECT_EQ(client.GetIndexCCount(count), 0);
    EXPECT_EQ(count, 0u);
    DRIndexKey first{4, 4};
    EXPECT_EQ(client.GetIndexAFirst(first), 1);
    EXPECT_EQ(first.Library, 0);
    std::vector<DRFeatureEntry> features;
    uint16_t place = 0;
    uint32_t total = 0;
    EXPECT_EQ(client.ListFollowingFeatures({0, 0, 0}, 1, 1, features, place, total), 1);
    DRNameRecord name;
    name.Name = CellStringFromText("Main", -1);
    EXPECT_EQ(client.ListFeaturesOfName(name, features), 0);
    EXPECT_TRUE(features.empty());
    DRNamedListHitList extended;
    extended.entries.resize(2);
    int16_t moved = 7;
    EXPECT_EQ(client.ExtendSelectionList(CellStringFromText("Cities", -1), CellString(), 0, DRNamedListHitList{}, 3,
                                         extended, moved),
              0);
    EXPECT_TRUE(extended.entries.empty());
    EXPECT_EQ(moved, 0);
    EXPECT_TRUE(Arrived().empty()) << "no message for a direct call";
    DBModuleUnload();
}

// A client meant for a host that cannot be asked has no provider: it must not
// answer from this host's own store or touch this host's flags.
TEST_F(DRClientTest, AHostThatCannotBeAskedNeverGetsThisHostsAnswers) {
    DSModuleLoad();
    ServeHere();

    DRClient client(MessageAddress{{0x0999, 0x12345678}, {0, 0}});
    // This host's store would answer 0 routes with status 0.
    uint16_t routes = 9;
    EXPECT_NE(client.CountRoutesUsingWaypoint(4, routes), 0);
    EXPECT_EQ(routes, 0);
    client.CancelFind();
    client.SetReport1Value(5);
    EXPECT_EQ(FlagsSet(), 0);
    EXPECT_EQ(DRReport1Value().load(), 0);
    EXPECT_TRUE(Arrived().empty());
}

// A request id past the module's last has no codec: the receiving host answers
// its asker with kernel result 10005; a one-way id past the last is dropped.
TEST_F(DRClientTest, ARequestIdPastTheLastIsAnsweredOutOfRange) {
    Route(kPeer);
    for (const uint16_t id : {uint16_t{10030}, uint16_t{75}, uint16_t{10100}}) {
        MemoryStream bytes;
        WriteTaskId(bytes, MailboxAddress(task).task);
        StreamWriteU16(bytes, kDRModule);
        StreamWriteU16(bytes, id);
        if (id >= kFirstRequestId) {
            WriteMessageAddress(bytes, {kPeer, {7, 9}});
        }
        ChunkedStream in(Bytes(bytes.Buffer(), bytes.Buffer() + bytes.WritePosition()), 7);
        InboundDeliver(in, kPeer);
    }
    EXPECT_TRUE(Arrived().empty());
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& [host, message] : sent) {
        EXPECT_EQ(host, kPeer);
        // To the asker's mailbox 7/9, module 0, message 0, the code in 16 bits.
        EXPECT_EQ(message, Hex("0700 0900 0000 0000 1527"));
    }
}

}  // namespace
}  // namespace qp::testing
