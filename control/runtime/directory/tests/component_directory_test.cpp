/*
 * Exercises the component directory by three routes: direct calls on a ComponentDirectory, request
 * messages handed to ComponentServerDispatch, and a DirectoryClient that talks to another host's
 * directory. Notices and replies for this host land in Mailbox objects, which the tests empty with
 * Drain and sort by message class with OfClass; traffic for other hosts is read back as bytes
 * through Sent(), once Route has made the host reachable. Draining also sets a starting point, so
 * several tests drain or count just before the step they examine. An empty host address stands for
 * this host throughout, both in mailbox addresses and as a message's origin.
 */
#include "control/runtime/directory/component_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/component_server.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/directory/tests/directory_probe.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "platform/sync/tests/event_probe.h"

namespace qp::testing {
namespace {

constexpr ComponentVersion kVersion{1, 0, 0};
// A third host beside this one and kRemoteHost, for cases where losing or trusting one peer must
// not affect another.
constexpr HostAddress kOtherHost{0x0506, 0x55667788};

// The second number of the task id is fixed at 1, so two of these addresses on the same host
// differ by slot alone.
MessageAddress Local(uint16_t slot) {
    return {{}, {slot, 1}};
}
MessageAddress Remote(uint16_t slot, const HostAddress& host = RouterTest::kRemoteHost) {
    return {host, {slot, 1}};
}

// Reads indices from 0 until the first non-zero result, so the vector has the directory's own
// order and is empty for a component with no instance. It relies on the indices having no gaps.
std::vector<MessageAddress> Instances(ComponentDirectory& directory, uint32_t component) {
    std::vector<MessageAddress> found;
    MessageAddress address;
    ComponentVersion version;
    for (uint16_t i = 0; directory.DirectoryInstanceAt(component, i, address, version) == 0; ++i) {
        found.push_back(address);
    }
    return found;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// directory and an unused mailbox.
class ComponentDirectoryTest : public DirectoryTest {
protected:
    ComponentDirectory directory;
    Mailbox subscriber;
};

// Among equal priorities a new local instance goes to the very front and a new remote one to the
// very back. In the second case the list grows as Remote(1); Local(2), Remote(1); then Remote(3)
// at the end; then Local(4) ahead of Local(2).
TEST_F(ComponentDirectoryTest, InstancesAreOrderedByPriorityThenLocalBeforeRemote) {
    struct Registration {
        uint8_t priority;
        MessageAddress address;
    };
    const struct {
        const char* name;
        std::vector<Registration> registrations;
        std::vector<MessageAddress> order;
    } cases[] = {
        {"local first whichever came first", {{128, Remote(1)}, {128, Local(2)}}, {Local(2), Remote(1)}},
        {"a second remote goes after the first, a second local before the first",
         {{128, Remote(1)}, {128, Local(2)}, {128, Remote(3, kOtherHost)}, {128, Local(4)}},
         {Local(4), Local(2), Remote(1), Remote(3, kOtherHost)}},
        {"a higher priority comes first, remote or not",
         {{128, Local(2)}, {200, Remote(1)}, {100, Local(3)}},
         {Remote(1), Local(2), Local(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own directory, as all of them register under component 4 and would
        // otherwise see one another's entries.
        ComponentDirectory d;
        for (const Registration& r : c.registrations) {
            EXPECT_EQ(d.DirectoryRegister(4, r.priority, r.address, kVersion), 0);
        }
        EXPECT_EQ(Instances(d, 4), c.order);
        MessageAddress first;
        ComponentVersion version;
        // A find must agree with index 0 of the listing, since a caller that asks for one provider
        // gets the head of the list.
        EXPECT_EQ(d.DirectoryFindInstance(4, first, version), 0);
        EXPECT_EQ(first, c.order.front());
    }
}

// The address identifies an entry. The second call offers priority 200 and version 2.5.0 for an
// address already listed, returns 0 like the first, and leaves 128 and 1.0.0 in place.
TEST_F(ComponentDirectoryTest, RegisteringTwiceKeepsTheFirstEntryButNotifiesTwice) {
    directory.DirectorySubscribeNew(4, MailboxAddress(subscriber));
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(1), {1, 0, 0}), 0);
    EXPECT_EQ(directory.DirectoryRegister(4, 200, Remote(1), {2, 5, 0}), 0);

    EXPECT_EQ(directory.DirectoryCountInstances(4), 1);
    // Read straight from the list because the lookup calls give back an address and a version but
    // no priority.
    EXPECT_EQ(directory.lists[4].First()->Priority, 128);
    EXPECT_EQ(directory.lists[4].First()->version, (ComponentVersion{1, 0, 0}));
    const auto notices = OfClass<CPNewComponent>(Drain(subscriber));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1]->component, 4u);
    EXPECT_EQ(notices[1]->instance, Remote(1));
    EXPECT_EQ(notices[1]->version, (ComponentVersion{2, 5, 0})) << "each notice carries its call's version";
}

TEST_F(ComponentDirectoryTest, AComponentWithoutProviderHasTheNullAddress) {
    // Both outputs start with non-empty values, so the checks below show that a failed find clears
    // them instead of leaving them alone.
    MessageAddress address = Local(3);
    ComponentVersion version{9, 9, 9};
    EXPECT_EQ(directory.DirectoryFindInstance(4, address, version), kDirectoryNoInstance);
    EXPECT_EQ(address, kNullMessageAddress);
    EXPECT_EQ(version, ComponentVersion{});
    EXPECT_EQ(directory.DirectoryCountInstances(4), 0);
    EXPECT_EQ(directory.DirectoryInstanceAt(4, 0, address, version), kDirectoryNoInstance);
    // Component 100 cannot be registered, and the refusal has the same code as a lookup that finds
    // nothing. A caller therefore can't tell an unusable id from an absent provider by the result.
    EXPECT_EQ(directory.DirectoryRegister(100, 128, Local(1), kVersion), kDirectoryNoInstance);
    EXPECT_EQ(directory.DirectoryFindInstance(100, address, version), kDirectoryNoInstance);
    // The largest 32-bit id must give a plain zero; the component number comes in as a full
    // uint32_t, far wider than the table of lists.
    EXPECT_EQ(directory.DirectoryCountInstances(0xFFFFFFFF), 0);
}

// This kind of subscription follows the head of the list, not its members. Remote(1) becomes the
// head and is reported, Remote(2) queues behind it in silence, and Local(3) moves to the front and
// is reported again.
TEST_F(ComponentDirectoryTest, AnAvailableSubscriberHearsOfTheFirstInstanceAtOnceOrWhenOneComes) {
    Mailbox early;
    directory.DirectorySubscribeAvailable(6, MailboxAddress(early));
    EXPECT_TRUE(Drain(early).empty()) << "no instance, no notice";
    EXPECT_EQ(directory.DirectoryRegister(6, 128, Remote(1), kVersion), 0);
    EXPECT_EQ(directory.DirectoryRegister(6, 128, Remote(2), kVersion), 0);
    auto notices = OfClass<CPComponentAvailable>(Drain(early));
    ASSERT_EQ(notices.size(), 1u) << "the second instance does not change the first";
    EXPECT_EQ(notices[0]->instance, Remote(1));

    // A subscriber that comes after the instances gets the current head at once, so it need not do
    // a separate find and risk missing a change in between.
    directory.DirectorySubscribeAvailable(6, MailboxAddress(subscriber));
    notices = OfClass<CPComponentAvailable>(Drain(subscriber));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]->instance, Remote(1));

    EXPECT_EQ(directory.DirectoryRegister(6, 128, Local(3), kVersion), 0);
    EXPECT_EQ(OfClass<CPComponentAvailable>(Drain(early)).size(), 1u) << "a local instance takes the lead";
}

// The lost host holds Remote(1) and Remote(2), and also subscriptions of its own. Removal takes
// both instances out before the new head is announced: subscribers hear of Remote(3) on
// kOtherHost, never of Remote(2) as a passing head.
TEST_F(ComponentDirectoryTest, ALostHostsInstancesAreEachReportedAndTheFirstChangesOnce) {
    const MessageAddress on_lost_host{kRemoteHost, {4, 4}};
    // With a route in place, a notice to the lost host's mailbox would show up in Sent(); that is
    // what gives the later comparison of counts its meaning.
    Route(kRemoteHost);
    directory.DirectorySubscribeRemoved(4, on_lost_host);
    directory.DirectorySubscribeRemoved(4, MailboxAddress(subscriber));
    directory.DirectorySubscribeAvailable(4, MailboxAddress(subscriber));
    directory.DirectorySubscribeNew(4, on_lost_host);
    directory.DirectorySubscribeAvailable(4, on_lost_host);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(1), kVersion), 0);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(2), kVersion), 0);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(3, kOtherHost), kVersion), 0);
    (void)Drain(subscriber);
    // Taken after the registrations, because those may already have sent notices to on_lost_host.
    const size_t sent_before = Sent().size();

    directory.DirectoryHostRemoved(kRemoteHost);

    const auto messages = Drain(subscriber);
    const auto removed = OfClass<CPComponentRemoved>(messages);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0]->instance, Remote(1));
    EXPECT_EQ(removed[1]->instance, Remote(2));
    const auto available = OfClass<CPComponentAvailable>(messages);
    ASSERT_EQ(available.size(), 1u);
    EXPECT_EQ(available[0]->instance, Remote(3, kOtherHost));
    EXPECT_EQ(Instances(directory, 4), std::vector<MessageAddress>{Remote(3, kOtherHost)});
    EXPECT_EQ(Sent().size(), sent_before) << "the lost host's own subscriptions went first";
    // The new-instance table held just the lost host's subscription and ends empty; the other two
    // tables each keep the local subscriber's.
    EXPECT_EQ(SubscriberTableCount(directory.new_subscribers), 0);
    EXPECT_EQ(SubscriberTableCount(directory.removed_subscribers), 1);
    EXPECT_EQ(SubscriberTableCount(directory.available_subscribers), 1);

    // Removing the last provider still changes the head, so the subscriber gets a notice with a
    // null address and a zero version and must be ready to read it as "none".
    directory.DirectoryHostRemoved(kOtherHost);
    const auto last = OfClass<CPComponentAvailable>(Drain(subscriber));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]->instance, kNullMessageAddress) << "no instance is left";
    EXPECT_EQ(last[0]->version, ComponentVersion{});
}

// The initial notices follow the list order, not the order of registration: Local(2) was
// registered second but is reported first.
TEST_F(ComponentDirectoryTest, ANewSubscriberHearsOfEveryInstanceAndCancelsEndTheNotices) {
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(1), kVersion), 0);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Local(2), kVersion), 0);
    directory.DirectorySubscribeNew(4, MailboxAddress(subscriber));
    const auto initial = OfClass<CPNewComponent>(Drain(subscriber));
    ASSERT_EQ(initial.size(), 2u);
    EXPECT_EQ(initial[0]->instance, Local(2));
    EXPECT_EQ(initial[1]->instance, Remote(1));

    directory.DirectorySubscribeRemoved(4, MailboxAddress(subscriber));
    directory.DirectorySubscribeAvailable(4, MailboxAddress(subscriber));
    directory.DirectoryCancelNew(4, MailboxAddress(subscriber));
    directory.DirectoryCancelRemoved(4, MailboxAddress(subscriber));
    directory.DirectoryCancelAvailable(4, MailboxAddress(subscriber));
    // Subscribing to an id that can't be registered must be harmless and must not bring in notices
    // for component 4.
    directory.DirectorySubscribeNew(100, MailboxAddress(subscriber));
    (void)Drain(subscriber);
    // These two steps would set off all three kinds of notice: Local(3) is new and takes the head,
    // and losing kRemoteHost removes Remote(1). An empty mailbox thus proves all three cancels at
    // once.
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Local(3), kVersion), 0);
    directory.DirectoryHostRemoved(kRemoteHost);
    EXPECT_TRUE(Drain(subscriber).empty());
}

// Registering a provider for kNWModule has side effects beyond the list, and they depend on the
// provider being on this host. The remote registration is tried first, so that the signal and the
// forwarded message can be put down to the local one.
TEST_F(ComponentDirectoryTest, ALocalNetworkServerIsSubscribedToAndReleasesTheLaterTasks) {
    Mailbox network_server;
    Mailbox remote_registration;
    directory.PublishRemoteRegistrationAddress(MailboxAddress(remote_registration));
    // The start event is not part of the directory and may still be signalled from elsewhere, so
    // it is cleared here, and again at the end for whatever runs next.
    TaskStartEvent(kNetworkServerTask)->Reset();

    EXPECT_EQ(directory.DirectoryRegister(kNWModule, 128, Remote(2), kVersion), 0);
    EXPECT_FALSE(platform::EventProbe::Signalled(*TaskStartEvent(kNetworkServerTask))) << "another host's network server";
    EXPECT_TRUE(Drain(remote_registration).empty()) << "only local providers are forwarded";

    EXPECT_EQ(directory.DirectoryRegister(kNWModule, 128, MailboxAddress(network_server), kVersion), 0);
    EXPECT_TRUE(platform::EventProbe::Signalled(*TaskStartEvent(kNetworkServerTask)));
    const auto forwarded = OfClass<CPForwardRegistration>(Drain(remote_registration));
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0]->component, kNWModule);
    EXPECT_EQ(forwarded[0]->provider, MailboxAddress(network_server));
    const auto requests = Drain(network_server);
    // The two subscriptions go to different places: news of added hosts goes to the remote
    // registration mailbox, which passes on local providers, while news of lost hosts goes to the
    // directory's own address, where it drops their entries.
    ASSERT_EQ(requests.size(), 2u);
    const auto* new_hosts = dynamic_cast<const RequestNewHostUpdate*>(requests[0].Get());
    const auto* removed_hosts = dynamic_cast<const RequestHostRemovedUpdate*>(requests[1].Get());
    ASSERT_TRUE(new_hosts && removed_hosts);
    EXPECT_EQ(new_hosts->subscriber, MailboxAddress(remote_registration));
    EXPECT_EQ(removed_hosts->subscriber, DirectoryAddressOf({}));
    TaskStartEvent(kNetworkServerTask)->Reset();
}

// The bytes of a CP register request for the remote directory, as the router
// writes them: directory {0, 0}, module 1, id 10000, the reply address, then
// the component, priority, provider (this host's) and version.
std::string RegisterRequestBytes(const Bytes& sent) {
    // The reply address fills bytes 8 to 17 (six for the host, four for the task) and is cut out
    // so that the rest can be compared with fixed bytes. The message must have at least 18 bytes,
    // or the iterators run past its end.
    return std::string(sent.begin(), sent.begin() + 8) + std::string(sent.begin() + 18, sent.end());
}

TEST_F(ComponentDirectoryTest, LocalProvidersAreForwardedToEveryRoutedHostAndToAHostThatJoins) {
    Route(kRemoteHost);
    Route(kOtherHost);
    FastClock clock;
    directory.DirectoryForwardRegistration(6, 128, Local(7), {2, 1, 0});
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, kRemoteHost);
    EXPECT_EQ(sent[1].first, kOtherHost);
    // Numbers are little-endian: 1027 is 0x2710, or 10000, then component 6 and priority 0x80, or
    // 128. The provider was given as Local(7) with an empty host, but goes out with this host's
    // real address, 0x0102 and 0x0A0B0C0D, since an empty one would mean the receiver itself.
    const Bytes expected = Hex("0000 0000 0100 1027 0600 80 02010d0c0b0a07000100 020001000000");
    EXPECT_EQ(RegisterRequestBytes(sent[0].second), std::string(expected.begin(), expected.end()));

    // The registrations add nothing to Sent() themselves. When the host joins, two messages follow
    // the earlier two: components 1 and 6, in order of id though 6 was registered first. Component
    // 4 is left out because its provider is remote.
    EXPECT_EQ(directory.DirectoryRegister(6, 128, Local(7), {2, 1, 0}), 0);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(1), kVersion), 0);
    EXPECT_EQ(directory.DirectoryRegister(1, 128, Local(0), kVersion), 0);
    directory.DirectoryHostAdded(kOtherHost);
    sent = Sent();
    ASSERT_EQ(sent.size(), 4u) << "only this host's own providers are sent";
    EXPECT_EQ(sent[2].first, kOtherHost);
    // Byte 18 is the low byte of the component id, the first field after the reply address.
    EXPECT_EQ(sent[2].second[18], 1) << "component 1 first";
    EXPECT_EQ(sent[3].second[18], 6);
}

TEST_F(ComponentDirectoryTest, ARemoteDirectoryIsAskedByRequestAndItsAnswersChecked) {
    // Building the client before there is a route is allowed; the missing route shows when a call
    // is made, and the same client can be used once the route exists.
    DirectoryClient unreachable(Remote(0));
    uint16_t count = 77;
    EXPECT_FALSE(DirectoryProbe::IsLocal(unreachable));
    EXPECT_EQ(unreachable.Directory(), DirectoryAddressOf(kRemoteHost));
    EXPECT_EQ(unreachable.DirectoryCount(4, count), kResultHostNotReachable);

    Route(kRemoteHost);
    {
        // Nothing answers this request, so it can end only by timing out. The fast clock ends with
        // this block, and the answered calls further down run without it.
        FastClock clock;
        const MessageAddress before = DirectoryProbe::ReplyAddress(unreachable);
        EXPECT_EQ(unreachable.DirectoryCount(4, count), kResultTimedOut);
        EXPECT_EQ(count, 77) << "the count is left as it was";
        EXPECT_NE(DirectoryProbe::ReplyAddress(unreachable), before) << "a late reply finds a dead address";
    }

    // The remote directory answers: first with another message, then rightly.
    DirectoryClient client(Remote(0));
    platform::Thread peer;
    ASSERT_TRUE(peer.Start("peer directory", [&] {
        // The count request that timed out is still Sent()[0], so the two finds appear at indices
        // 1 and 2. The reply address is read anew from each request, because the client changes it
        // after a failed call.
        for (size_t answer = 0; answer < 2; ++answer) {
            ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= 2 + answer; }));
            const Bytes sent = Sent()[1 + answer].second;
            // The first 8 bytes are the task id, module and message id; the reply address comes
            // next. Chunks of 5 bytes make the fields straddle chunk borders.
            ChunkedStream request(Bytes(sent.begin() + 8, sent.end()), 5);
            MessageAddress reply;
            ReadMessageAddress(request, reply);
            MemoryStream s;
            WriteTaskId(s, reply.task);
            StreamWriteU16(s, 1);
            if (answer == 0) {
                // Message 6 is a well-formed message but not the answer to a find, which is
                // message 5. The client must refuse it by its id and not read its fields as an
                // address.
                StreamWriteU16(s, 6);
                StreamWriteU16(s, 3);
            } else {
                StreamWriteU16(s, 5);
                WriteMessageAddress(s, Remote(9));
                WriteComponentVersion(s, {3, 2, 1});
                StreamWriteU32(s, 0);
            }
            ChunkedStream in(Bytes(s.Buffer(), s.Buffer() + s.WritePosition()), 5);
            InboundDeliver(in, kRemoteHost);
        }
    }));
    MessageAddress found = Local(5);
    ComponentVersion version;
    // The checks up to Join are EXPECTs on purpose of control flow: an ASSERT that failed here
    // would return while the peer thread is still using the fixture.
    EXPECT_EQ(client.DirectoryFind(4, found, version), kResultUnexpectedReply);
    EXPECT_EQ(found, Local(5));
    EXPECT_EQ(client.DirectoryFind(4, found, version), 0);
    peer.Join();
    EXPECT_EQ(found, Remote(9));
    EXPECT_EQ(version, (ComponentVersion{3, 2, 1}));
}

// The origin decides what a request may claim. Local(3) has an empty host, so coming from a peer
// it would name a mailbox of this host, and it is refused; the same form of address is accepted
// when the origin is empty too.
TEST_F(ComponentDirectoryTest, TheServerAnswersRequestsAndRefusesAPeersClaimOnALocalMailbox) {
    struct Case {
        const char* name;
        HostAddress origin;
        MessageAddress provider;
        int32_t result;
    };
    const Case cases[] = {
        {"a peer registers its own provider", kRemoteHost, Remote(3), 0},
        {"a peer names a mailbox of this host", kRemoteHost, Local(3), kDirectoryNoInstance},
        {"this host registers its own provider", {}, Local(4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedPtr<CPRegisterComponent> request = CountedNew<CPRegisterComponent>();
        request->component = 9;
        request->priority = 128;
        request->provider = c.provider;
        request->version = kVersion;
        request->reply = MailboxAddress(subscriber);
        request->origin = c.origin;
        ComponentServerDispatch(directory, *request);
        const auto replies = OfClass<CPRegisterComponentReply>(Drain(subscriber));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]->result, c.result);
    }
    // The directory is shared by the three cases, so both accepted providers are listed, the local
    // one in front, and the refused Local(3) is absent.
    EXPECT_EQ(Instances(directory, 9), (std::vector<MessageAddress>{Local(4), Remote(3)}));

    CountedPtr<CPGetComponentInstance> get = CountedNew<CPGetComponentInstance>();
    get->component = 9;
    // Indices start at 0, so 1 is the second entry, Remote(3).
    get->index = 1;
    get->reply = MailboxAddress(subscriber);
    ComponentServerDispatch(directory, *get);
    CountedPtr<CPCountComponents> count = CountedNew<CPCountComponents>();
    count->component = 9;
    count->reply = MailboxAddress(subscriber);
    ComponentServerDispatch(directory, *count);
    const auto replies = Drain(subscriber);
    ASSERT_EQ(replies.size(), 2u);
    const auto* instance = dynamic_cast<const CPGetComponentInstanceReply*>(replies[0].Get());
    const auto* counted = dynamic_cast<const CPCountComponentsReply*>(replies[1].Get());
    ASSERT_TRUE(instance && counted);
    EXPECT_EQ(instance->instance, Remote(3));
    EXPECT_EQ(instance->result, 0);
    EXPECT_EQ(counted->count, 2);
}

// The first notice names this host as lost and would cost Local(2) its entry if obeyed; the second
// has kRemoteHost report its own loss. Both are ignored for their origin, and the same message
// takes effect once the origin is empty.
TEST_F(ComponentDirectoryTest, OnlyThisHostsNetworkServerCanReportAHostLost) {
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(1), kVersion), 0);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Local(2), kVersion), 0);
    CountedPtr<HostRemoved> removed = CountedNew<HostRemoved>();
    removed->host = {};
    removed->origin = kRemoteHost;
    ComponentServerDispatch(directory, *removed);
    removed->host = kRemoteHost;
    ComponentServerDispatch(directory, *removed);
    EXPECT_EQ(directory.DirectoryCountInstances(4), 2) << "a peer's notices change nothing";

    removed->origin = {};
    ComponentServerDispatch(directory, *removed);
    EXPECT_EQ(Instances(directory, 4), std::vector<MessageAddress>{Local(2)});
}

TEST_F(ComponentDirectoryTest, APeerRegistersAndSubscribesOnlyForMailboxesOfItsOwnHost) {
    CountedPtr<CPRegisterComponent> request = CountedNew<CPRegisterComponent>();
    request->component = 9;
    request->priority = 128;
    request->provider = Remote(3, kOtherHost);
    request->version = kVersion;
    request->reply = MailboxAddress(subscriber);
    request->origin = kRemoteHost;
    ComponentServerDispatch(directory, *request);
    const auto replies = OfClass<CPRegisterComponentReply>(Drain(subscriber));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]->result, kDirectoryNoInstance) << "a third host's provider";
    EXPECT_EQ(directory.DirectoryCountInstances(9), 0);

    // This host's own subscription, which a peer tries to cancel.
    directory.DirectorySubscribeRemoved(9, MailboxAddress(subscriber));
    // Sends one subscription message as kRemoteHost and returns the size of the removed-notice
    // table. It starts at 1, this host's own entry, so a refusal leaves 1 and an accepted
    // subscription makes 2.
    const auto from_peer = [&](auto message, const MessageAddress& subscriber_address) {
        message->component = 9;
        message->subscriber = subscriber_address;
        message->origin = kRemoteHost;
        ComponentServerDispatch(directory, *message);
        return SubscriberTableCount(directory.removed_subscribers);
    };
    EXPECT_EQ(from_peer(CountedNew<CPCancelComponentRemovedUpdate>(), MailboxAddress(subscriber)), 1)
        << "a peer cancels a subscription of this host";
    EXPECT_EQ(from_peer(CountedNew<CPRequestComponentRemovedUpdate>(), Remote(5, kOtherHost)), 1)
        << "a peer subscribes a mailbox of a third host";
    EXPECT_EQ(from_peer(CountedNew<CPRequestComponentRemovedUpdate>(), Remote(5)), 2)
        << "a peer subscribes a mailbox of its own";
}

TEST_F(ComponentDirectoryTest, AHostHoldsAtMostItsShareOfEntriesAndIsThenRefused) {
    // The route keeps these entries out of the pool for unrouted hosts, which has a limit of its
    // own, so that the share per host is what gets tested.
    Route(kRemoteHost);
    for (uint16_t i = 0; i < kDirectoryEntriesPerHost; ++i) {
        // Spreading the entries over all components shows that the share is counted per host and
        // not per component.
        ASSERT_EQ(directory.DirectoryRegister(i % kComponentIds, 128, Remote(i), kVersion), 0) << i;
    }
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(500), kVersion), kDirectoryHostFull);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(4), kVersion), 0) << "an entry it has already";
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(500, kOtherHost), kVersion), 0) << "another host";
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Local(500), kVersion), 0) << "this host's own";
    // The three are Remote(4), the other host's and the local one. This holds while
    // kDirectoryEntriesPerHost is above 4 and at most kComponentIds + 4; a larger share would put
    // a second entry of the loop under component 4.
    EXPECT_EQ(directory.DirectoryCountInstances(4), 3);

    directory.DirectoryHostRemoved(kRemoteHost);
    EXPECT_EQ(directory.DirectoryRegister(4, 128, Remote(500), kVersion), 0) << "a lost host starts again";
}

TEST_F(ComponentDirectoryTest, EntriesOfUnroutedHostsGiveWayToEachOtherOnceThereAreTooMany) {
    constexpr HostAddress kFirst{0x0701, 1};
    constexpr HostAddress kSecond{0x0702, 2};
    Route(kRemoteHost);
    ASSERT_EQ(directory.DirectoryRegister(4, 128, Remote(1), kVersion), 0);
    // Registrations that come before their host's route are kept.
    ASSERT_EQ(directory.DirectoryRegister(4, 128, Remote(1, kFirst), kVersion), 0);
    ASSERT_EQ(directory.DirectoryRegister(4, 128, Remote(1, kSecond), kVersion), 0);
    EXPECT_EQ(directory.DirectoryCountInstances(4), 3);

    // Two unrouted entries exist already and the loop adds kDirectoryUnroutedEntries - 2, which
    // fills the pool exactly. The routed Remote(1) does not count towards it.
    for (uint16_t i = 2; i < kDirectoryUnroutedEntries; ++i) {
        ASSERT_EQ(directory.DirectoryRegister(5, 128, Remote(i, kFirst), kVersion), 0);
    }
    directory.DirectorySubscribeRemoved(4, MailboxAddress(subscriber));
    // The pool is full: the first host's entries make room for the second's.
    ASSERT_EQ(directory.DirectoryRegister(5, 128, Remote(2, kSecond), kVersion), 0);
    // All of kFirst's entries go, under both components, while the registering host keeps its
    // earlier one and the routed host is untouched. The subscriber watches component 4 alone, so
    // it hears of one removal.
    EXPECT_EQ(Instances(directory, 4), (std::vector<MessageAddress>{Remote(1), Remote(1, kSecond)}));
    EXPECT_EQ(Instances(directory, 5), (std::vector<MessageAddress>{Remote(2, kSecond)}));
    const auto removed = OfClass<CPComponentRemoved>(Drain(subscriber));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->instance, Remote(1, kFirst));
}

}  // namespace
}  // namespace qp::testing
