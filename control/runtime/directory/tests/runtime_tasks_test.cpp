// The runtime's own tasks in a running firmware: the directory's mailbox, the
// start chain through the network server's registration, a client's call to a
// served module, and the directory's part in hosts joining and leaving.
#include "control/runtime/directory/runtime_tasks.h"

#include <gtest/gtest.h>

#include <atomic>

#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/tests/directory_probe.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "platform/sync/tests/event_probe.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

std::atomic<bool> g_stand_in_registered{false};

// Row 7's stand-in: serves module 7, answering request 10000 with note 0 that
// carries the request's value plus one.
int32_t StandInServer(int32_t) {
    Mailbox mailbox;
    // The mailbox is there before the directory learns its address, and the flag goes up only
    // after the registration call has returned. A test that has seen the flag can therefore look
    // the module up at once; a request that comes before the serving starts waits in the mailbox.
    DirectoryClient directory(DirectoryAddressOf({}));
    EXPECT_EQ(directory.DirectoryRegisterComponent(kTestModule, kProviderPriority, MailboxAddress(mailbox), {3, 1, 0}),
              0);
    g_stand_in_registered = true;
    ServeMailbox(mailbox, [](const Message& message) {
        // Any other message is passed over without a reply. A request with value 41 is answered
        // with a note of value 42.
        if (const auto* request = dynamic_cast<const TestRequest*>(&message)) {
            (void)MessagePost(request->reply, CountedNew<TestNote>(0, request->value + 1), 1000);
        }
    });
    return 0;
}

// The firmware with the runtime's tasks and the stand-in; this host is
// 0x0102/0x0A0B0C0D and the recording link routes to the peer.
class RuntimeTasksTest : public ::testing::Test {
protected:
    // The firmware's own files.
    testsupport::TempDir files;

    RuntimeTasksTest() {
        SetOwnHostAddress(kOwnHost);
        CodecTableSetRow(kTestModule, &kTestRow);
        RouterSetLink(&link);
        SetLinkHooks(&hooks);
        InstallRuntimeTasks();
        SetTaskEntry(kPlotterTask, StandInServer);
        g_stand_in_registered = false;
        FirmwareStart(files.File("ktv6"));
    }
    // The firmware stops first, while link and hooks still exist: they are members of this
    // fixture, and a running task could still call them. After that the process-wide settings are
    // cleared, row by row for the task entries, so that the next test starts without this one's
    // pointers.
    ~RuntimeTasksTest() override {
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        SetLinkHooks(nullptr);
        RouterSetLink(nullptr);
        CodecTableSetRow(kTestModule, nullptr);
        SetOwnHostAddress({});
    }

    // For modules that must already be registered: a failed lookup is recorded as a test failure
    // with the component's number, but the test goes on with whatever address it has. To wait for
    // a module, poll Served first.
    static MessageAddress Find(uint32_t component, ComponentVersion* version = nullptr) {
        DirectoryClient directory(DirectoryAddressOf({}));
        MessageAddress address;
        ComponentVersion v;
        EXPECT_EQ(directory.DirectoryFind(component, address, v), 0) << component;
        if (version != nullptr) {
            *version = v;
        }
        return address;
    }

    // The tasks after the network server register their modules once they
    // run, which can be after the start has returned.
    static bool Served(uint32_t component) {
        // Reports a failed lookup as false and records no failure, which lets WaitUntil ask again
        // and again.
        DirectoryClient directory(DirectoryAddressOf({}));
        MessageAddress address;
        ComponentVersion version;
        return directory.DirectoryFind(component, address, version) == 0;
    }

    static constexpr HostAddress kOwnHost = RouterTest::kOwnHost;
    static constexpr HostAddress kPeer = RouterTest::kRemoteHost;
    RecordingLink link;
    TestLinkHooks hooks;
};

TEST_F(RuntimeTasksTest, TheDirectoryIsTheFirstMailboxAndTheNetworkServerReleasesTheLaterTasks) {
    EXPECT_EQ(hooks.starts, 1) << "the network server starts the links";
    EXPECT_TRUE(platform::EventProbe::Signalled(*TaskStartEvent(kNetworkServerTask)));
    ComponentVersion version;
    EXPECT_EQ(Find(kCPModule, &version), DirectoryAddressOf({}));
    EXPECT_EQ(version, (ComponentVersion{1, 0, 0}));
    EXPECT_EQ(RouterView().slots[0].generation, 0);

    const MessageAddress network_server = Find(kNWModule, &version);
    EXPECT_EQ(version, (ComponentVersion{1, 0, 0}));
    // Find would record a failure if it ran before the resource manager had registered, so the
    // wait comes first and ends the test if it runs out.
    ASSERT_TRUE(WaitUntil([] { return Served(kRMModule); }));
    EXPECT_EQ(Find(kRMModule, &version), DirectoryProbe::RegistryAddress(TheResourceRegistry()));
    EXPECT_EQ(version, (ComponentVersion{1, 0, 0}));
    EXPECT_TRUE(WaitUntil([] { return g_stand_in_registered.load(); }));

    // The directory's tasks and the resource manager are subscribed to hosts.
    ASSERT_TRUE(WaitUntil([] {
        // Taken anew for each poll and released between polls, so the tasks can get the lock to
        // subscribe. Both counts are read under one hold and must be right together.
        KernelLockGuard guard;
        return SubscriberTableCount(TheNWSubscribers().new_host) == 1 &&
               SubscriberTableCount(TheNWSubscribers().host_removed) == 2;
    }));
    // The registry's lock comes before the kernel lock, never inside it.
    const MessageAddress resource_manager = DirectoryProbe::RegistryAddress(TheResourceRegistry());
    KernelLockGuard guard;
    EXPECT_EQ(SubscriberTableRowAt(TheNWSubscribers().new_host, 0).subscriber,
              TheComponentDirectory().remote_registration_address);
    // The two come in either order.
    const MessageAddress first = SubscriberTableRowAt(TheNWSubscribers().host_removed, 0).subscriber;
    const MessageAddress second = SubscriberTableRowAt(TheNWSubscribers().host_removed, 1).subscriber;
    EXPECT_TRUE((first == DirectoryAddressOf({}) && second == resource_manager) ||
                (second == DirectoryAddressOf({}) && first == resource_manager));
    EXPECT_NE(network_server, kNullMessageAddress);
}

TEST_F(RuntimeTasksTest, AClientCallsARegisteredServer) {
    ASSERT_TRUE(WaitUntil([] { return g_stand_in_registered.load(); }));
    ModuleProxy client(kTestModule, {});
    EXPECT_TRUE(client.IsLocal());
    EXPECT_EQ(DirectoryProbe::Version(client), (ComponentVersion{3, 1, 0}));
    CountedPtr<TestRequest> request = CountedNew<TestRequest>(10000, 41);
    CountedPtr<Message> reply;
    ASSERT_EQ(client.SyncCall(request, 0, reply, 1000), 0);
    EXPECT_EQ(static_cast<const TestNote&>(*reply).value, 42u);
}

TEST_F(RuntimeTasksTest, HostsThatJoinGetTheLocalProvidersAndHostsThatLeaveTakeTheirOwn) {
    ASSERT_TRUE(WaitUntil([] { return g_stand_in_registered.load(); }));
    Mailbox subscriber;
    DirectoryClient directory(DirectoryAddressOf({}));
    // Subscribed before the peer's data store exists, so its removal cannot be missed.
    directory.DirectoryClientRequestRemoved(kDSModule, MailboxAddress(subscriber));

    // The peer registers its data store through the directory's mailbox.
    MemoryStream s;
    // Laid out as it comes from another host: the receiving task, slot 0 in generation 0, then
    // module and message number, then an address on the peer. The registration's own fields follow
    // in the order of DirectoryRegisterComponent's arguments: module, priority, provider address,
    // version.
    WriteTaskId(s, {0, 0});
    StreamWriteU16(s, kCPModule);
    StreamWriteU16(s, 10000);
    WriteMessageAddress(s, {kPeer, {6, 6}});
    StreamWriteU16(s, kDSModule);
    StreamWriteU8(s, 128);
    WriteMessageAddress(s, {kPeer, {12, 3}});
    WriteComponentVersion(s, {1, 0, 0});
    ChunkedStream in(Bytes(s.Buffer(), s.Buffer() + s.WritePosition()), 5);
    {
        // The firmware's tasks are running and may ask the link for its routes at the same time.
        KernelLockGuard guard;
        link.routes.insert({kPeer.id, kPeer.instance});
    }
    InboundDeliver(in, kPeer);
    // The directory handles the message on its own task, so the count is polled rather than read
    // once.
    ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kDSModule) == 1; }));

    // The peer joins: the remote registration task sends it this host's
    // providers, one request at a time.
    NWBroadcastNewHost(kPeer);
    ASSERT_TRUE(WaitUntil([this] {
        KernelLockGuard guard;
        for (const auto& [host, bytes] : link.sent) {
            // The registration has the same layout as the one written above: 4 bytes of task id, 2
            // of module, 2 of message number and 10 of address, then 2 of module, 1 of priority,
            // 10 of address and 6 of version, 37 in all. Byte 4 thus tells the module addressed
            // and byte 18 the module being registered. Other providers' registrations have the
            // same size, and byte 18 sets them apart.
            if (host == kPeer && bytes.size() == 37 && bytes[4] == kCPModule && bytes[18] == kCPModule) {
                return true;
            }
        }
        return false;
    })) << "the directory's own registration went to the peer";

    // The peer leaves: its data store goes and the subscriber hears of it.
    NWBroadcastHostRemoved(kPeer);
    ASSERT_TRUE(WaitUntil([&] {
        KernelLockGuard guard;
        return subscriber.queue.Count() > 0;
    }));
    const auto removed = OfClass<CPComponentRemoved>(Drain(subscriber));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->instance, (MessageAddress{kPeer, {12, 3}}));
    // Read without a wait: the instance has to be gone by the time the subscriber is told.
    EXPECT_EQ(TheComponentDirectory().DirectoryCountInstances(kDSModule), 0);
}

// A kernel result from the peer, as a link hands it over.
void DeliverKernelResult(const MessageAddress& to, int32_t code) {
    MemoryStream s;
    // The receiver is named by task id alone, without a host. Module 0 and message number 0 mark
    // the kernel result, and the code is all that follows.
    WriteTaskId(s, to.task);
    StreamWriteU16(s, 0);
    StreamWriteU16(s, 0);
    WriteEnumU16(s, code);
    ChunkedStream in(Bytes(s.Buffer(), s.Buffer() + s.WritePosition()), 3);
    InboundDeliver(in, RouterTest::kRemoteHost);
}

bool StillRegistered(const MessageAddress& address) {
    KernelLockGuard guard;
    // A slot can pass to a later mailbox, so a mailbox in it is not enough. An address with
    // generation 3 no longer counts once its slot is at generation 4.
    const RouterSlot& slot = RouterView().slots[address.task.slot];
    return slot.mailbox != nullptr && slot.generation == address.task.generation;
}

class Resource final : public SharedResource {};

TEST_F(RuntimeTasksTest, APeersKernelResultStopsNoServingTask) {
    ASSERT_TRUE(WaitUntil([] { return g_stand_in_registered.load(); }));
    const MessageAddress network_server = Find(kNWModule);
    const MessageAddress resource_manager = DirectoryProbe::RegistryAddress(TheResourceRegistry());
    MessageAddress remote_registration;
    {
        // Copied under the directory's lock, which is released again before anything is delivered.
        RecursiveLockGuard guard(TheComponentDirectory().lock);
        remote_registration = TheComponentDirectory().remote_registration_address;
    }
    for (const MessageAddress& to : {DirectoryAddressOf({}), network_server, resource_manager, remote_registration}) {
        DeliverKernelResult(to, -1);
    }

    // Each task serves what comes after the kernel result.
    EXPECT_EQ(Find(kNWModule), network_server) << "the directory answers";
    CountedPtr<RequestNewHostUpdate> subscribe = CountedNew<RequestNewHostUpdate>();
    subscribe->subscriber = {kPeer, {9, 9}};
    // The lambda runs at once and lets go of the kernel lock before the post. The count is taken
    // first because the firmware's own tasks may already hold rows; only the one added row
    // matters.
    const int16_t rows_before = [] {
        KernelLockGuard guard;
        return SubscriberTableCount(TheNWSubscribers().new_host);
    }();
    ASSERT_EQ(MessagePost(network_server, subscribe, 1000), 0);
    EXPECT_TRUE(WaitUntil([&] {
        KernelLockGuard guard;
        return SubscriberTableCount(TheNWSubscribers().new_host) == rows_before + 1;
    })) << "the network server serves";
    ResourceHandle handle;
    ASSERT_EQ(RMRegisterResource(CountedNew<Resource>(), handle), 0);
    CountedPtr<RMAddHolderMessage> hold = CountedNew<RMAddHolderMessage>();
    hold->slot = handle.Slot();
    hold->sequence = handle.Sequence();
    ASSERT_EQ(MessagePost(resource_manager, hold, 1000), 0);
    EXPECT_TRUE(WaitUntil([&] {
        ResourceRegistry& registry = TheResourceRegistry();
        RecursiveLockGuard guard(registry.lock);
        // One holder comes from the handle, the second from the message just posted.
        return registry.slots[handle.Slot()].holders->count == 2;
    })) << "the resource manager serves";
    for (const MessageAddress& to : {DirectoryAddressOf({}), network_server, resource_manager, remote_registration}) {
        // The remote registration task was given no further work above, so its mailbox still
        // standing is the only check made on it.
        EXPECT_TRUE(StillRegistered(to));
    }
    // The added hold is given back first, while the handle can still name the slot and sequence;
    // then the handle drops its own.
    TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
    handle = ResourceHandle();
}

}  // namespace
}  // namespace qp::testing
