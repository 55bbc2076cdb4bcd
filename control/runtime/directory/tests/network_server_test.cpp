/*
 * Follows the notices about hosts that come and go, from a subscription to its delivery.
 * Subscriptions reach two tables, one for new hosts and one for removed hosts, by a direct call,
 * by a message given to the server's dispatch or through a client. A broadcast then posts one
 * notice for each row. The tests see the tables through row counts, local notices by draining a
 * mailbox, and a peer's notices as the bytes given to the link.
 */
#include "control/runtime/directory/network_server.h"

#include <gtest/gtest.h>

#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/nw_client.h"
#include "control/runtime/directory/tests/directory_test_support.h"

namespace qp::testing {
namespace {

// The tables are read under the kernel lock, which is held for the count alone and is free again
// before the next call into the server.
int16_t NewHostRows() {
    KernelLockGuard guard;
    return SubscriberTableCount(TheNWSubscribers().new_host);
}
int16_t HostRemovedRows() {
    KernelLockGuard guard;
    return SubscriberTableCount(TheNWSubscribers().host_removed);
}

// The origin stays at its default, which the server treats as this host; a test that plays a peer
// sets it afterwards.
template <typename T>
CountedPtr<Message> Subscription(const MessageAddress& subscriber) {
    CountedPtr<T> m = CountedNew<T>();
    m->subscriber = subscriber;
    return m;
}

// Equal subscriptions are not merged: each request adds a row and each cancel takes one away. The
// rows go 2, 1, 0 here, and a cancel without a row changes nothing.
TEST_F(DirectoryTest, TwoRequestsForOneAddressBringTwoNoticesPerHost) {
    Mailbox subscriber;
    NWApplySubscription(RequestNewHostUpdate::kId, MailboxAddress(subscriber));
    NWApplySubscription(RequestNewHostUpdate::kId, MailboxAddress(subscriber));
    NWBroadcastNewHost(kRemoteHost);
    const auto notices = OfClass<NewHost>(Drain(subscriber));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0]->host, kRemoteHost);

    NWApplySubscription(CancelNewHostUpdate::kId, MailboxAddress(subscriber));
    NWBroadcastNewHost(kRemoteHost);
    EXPECT_EQ(Drain(subscriber).size(), 1u);
    NWApplySubscription(CancelNewHostUpdate::kId, MailboxAddress(subscriber));
    // The third cancel for two requests finds no row, and the count must stay at 0.
    NWApplySubscription(CancelNewHostUpdate::kId, MailboxAddress(subscriber));
    EXPECT_EQ(NewHostRows(), 0);
}

TEST_F(DirectoryTest, ALeavingHostsSubscribersGoBeforeTheNoticesAndTheLinkStopTellsPeers) {
    Route(kRemoteHost);
    Mailbox local;
    const MessageAddress on_peer{kRemoteHost, {7, 2}};
    NWApplySubscription(RequestHostRemovedUpdate::kId, MailboxAddress(local));
    // The peer has a row in both tables. Its departure must clear both, which leaves 0 rows for
    // new hosts and 1, the local one, for removed hosts.
    NWApplySubscription(RequestHostRemovedUpdate::kId, on_peer);
    NWApplySubscription(RequestNewHostUpdate::kId, on_peer);

    NWBroadcastHostRemoved(kRemoteHost);
    const auto removed = OfClass<HostRemoved>(Drain(local));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->host, kRemoteHost);
    // The route to the peer still exists, so a notice posted to it would show up here.
    EXPECT_TRUE(Sent().empty()) << "no notice to the host that left";
    EXPECT_EQ(NewHostRows(), 0);
    EXPECT_EQ(HostRemovedRows(), 1);

    // At the link stop this host's own subscribers go and the peer hears of
    // this host under its real address.
    NWApplySubscription(RequestHostRemovedUpdate::kId, on_peer);
    // The empty host means this one. The local subscriber's row goes and the peer's stays, so the
    // single notice leaves through the link.
    NWBroadcastHostRemoved({});
    EXPECT_TRUE(Drain(local).empty());
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kRemoteHost);
    // Task 7/2 as the destination, module 15, message 1, then this host's address, which the
    // receiver could not tell from its own if it went as 0/0.
    EXPECT_EQ(sent[0].second, Hex("0700 0200 0f00 0100 0201 0d0c0b0a"));
    EXPECT_EQ(HostRemovedRows(), 1);
}

TEST_F(DirectoryTest, TheServerTakesSubscriptionsAndTheClientGoesDirectWhenLocal) {
    const MessageAddress subscriber{{}, {40, 4}};
    NetworkServerDispatch(*Subscription<RequestNewHostUpdate>(subscriber));
    NetworkServerDispatch(*Subscription<RequestHostRemovedUpdate>(subscriber));
    EXPECT_EQ(NewHostRows(), 1);
    EXPECT_EQ(HostRemovedRows(), 1);
    NetworkServerDispatch(*CountedNew<HostRemoved>());
    EXPECT_EQ(HostRemovedRows(), 1) << "notices sent to the server are dropped";

    Mailbox server;
    EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kNWModule, 128, MailboxAddress(server), {1, 0, 0}), 0);
    // Drained here so that the empty mailbox at the end proves that the client posted nothing.
    // These two are never dispatched, so the row counts stay at 1.
    EXPECT_EQ(Drain(server).size(), 2u) << "the directory's own subscriptions";
    NWClient client({});
    EXPECT_TRUE(client.IsLocal());
    // A local client changes the tables itself: the rows fall to 0 and rise to 1 again without a
    // message to the server.
    client.NWClientCancelNewHostUpdate(subscriber);
    client.NWClientCancelHostRemovedUpdate(subscriber);
    EXPECT_EQ(NewHostRows(), 0);
    EXPECT_EQ(HostRemovedRows(), 0);
    client.NWClientRequestNewHostUpdate(subscriber);
    client.NWClientRequestHostRemovedUpdate(subscriber);
    EXPECT_EQ(NewHostRows(), 1);
    EXPECT_EQ(HostRemovedRows(), 1);
    EXPECT_TRUE(Drain(server).empty());
}

TEST_F(DirectoryTest, AClientOfAnotherHostsServerPostsTheSubscription) {
    Route(kRemoteHost);
    // The provider lies on the peer, so the client built below has a destination beyond this host.
    // Registering it sends no subscriptions of the directory's own, as the single message counted
    // below shows.
    EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kNWModule, 128, {kRemoteHost, {2, 2}}, {1, 0, 0}), 0);
    NWClient client({});
    EXPECT_FALSE(client.IsLocal());
    client.NWClientRequestHostRemovedUpdate({{}, {40, 4}});
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Task 2/2, module 15, message 4, then the subscriber under this host's real address with
    // mailbox 40/4, which is 28 00 04 00.
    EXPECT_EQ(sent[0].second, Hex("0200 0200 0f00 0400 0201 0d0c0b0a 2800 0400"));
    // The subscription belongs in the peer's table, so none may appear in this host's.
    EXPECT_EQ(HostRemovedRows(), 0);
}

TEST_F(DirectoryTest, APeerSubscribesAndCancelsOnlyForMailboxesOfItsOwnHost) {
    const MessageAddress local{{}, {40, 4}};
    NetworkServerDispatch(*Subscription<RequestHostRemovedUpdate>(local));
    // Setting the origin makes the message count as the peer's. The result is the number of rows
    // after it, so each line below shows whether the server acted.
    const auto from_peer = [](CountedPtr<Message> m) {
        m->origin = kRemoteHost;
        NetworkServerDispatch(*m);
        return HostRemovedRows();
    };
    EXPECT_EQ(from_peer(Subscription<CancelHostRemovedUpdate>(local)), 1) << "this host's subscription stays";
    // Starting from 1 row, the two refused messages leave 1, the peer's own request makes 2 and
    // its cancel brings back 1.
    EXPECT_EQ(from_peer(Subscription<RequestHostRemovedUpdate>({{0x0506, 7}, {3, 3}})), 1) << "a third host's";
    EXPECT_EQ(from_peer(Subscription<RequestHostRemovedUpdate>({kRemoteHost, {3, 3}})), 2) << "its own";
    EXPECT_EQ(from_peer(Subscription<CancelHostRemovedUpdate>({kRemoteHost, {3, 3}})), 1);
}

}  // namespace
}  // namespace qp::testing
