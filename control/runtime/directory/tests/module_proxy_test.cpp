/*
 * Exercises the client side of a module: how a proxy finds its provider in the directory, and what
 * a call gives when there is no provider, the wrong reply or no reply at all. After a failed call
 * the proxy changes its reply address, so that a late answer cannot be taken for the answer to the
 * next request. ProxyTest plays the provider with a mailbox and a thread that answers one request.
 * A test starts that thread before the call and joins it before reading the address it answered or
 * starting it again.
 */
#include "control/runtime/directory/module_proxy.h"

#include <gtest/gtest.h>

#include "control/runtime/directory/component_messages.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/tests/directory_probe.h"
#include "control/runtime/directory/tests/directory_test_support.h"

namespace qp::testing {
namespace {

// The least GPS client: one request of module 9, whose reply would be id 3.
struct GPTestRequest : RequestMessage {
    GPTestRequest() : RequestMessage(kGPModule, 10000) {}
};

class GPClient : public ModuleProxy {
public:
    explicit GPClient(const MessageAddress& host) : ModuleProxy(kGPModule, host) {}

    [[nodiscard]] int32_t GetStatus() {
        CountedPtr<Message> reply;
        return SyncCall(CountedNew<GPTestRequest>(), 3, reply, kRequestTimeoutMs);
    }
};

TEST_F(DirectoryTest, AClientOfAModuleWithoutProviderIsLocalAndEveryRequestFindsNoMailbox) {
    // The empty address names no host, so the proxy looks for whatever provider the directory has,
    // and here the directory is empty.
    GPClient client({});
    EXPECT_EQ(client.Destination(), kNullMessageAddress);
    EXPECT_TRUE(client.IsLocal());
    EXPECT_EQ(DirectoryProbe::Version(client), ComponentVersion{});
    for (int call = 0; call < 3; ++call) {
        // Taken anew in each pass, so that one renewal cannot satisfy all three comparisons.
        const MessageAddress before = DirectoryProbe::ReplyAddress(client);
        EXPECT_EQ(client.GetStatus(), kResultNoSuchMailbox);
        EXPECT_NE(DirectoryProbe::ReplyAddress(client), before) << "every failure renews the mailbox";
    }
    // A one-way post reports the missing mailbox at once too, though it waits for no reply.
    EXPECT_EQ(client.Post(CountedNew<TestNote>(0)), kResultNoSuchMailbox);
}

TEST_F(DirectoryTest, AClientOnAnUnreachableHostHasNoProvider) {
    // No route was added for this host. The proxy still keeps the address it was asked for as its
    // target, while the destination stays null and therefore counts as local.
    GPClient client({kRemoteHost, {0, 0}});
    EXPECT_EQ(client.Target(), (MessageAddress{kRemoteHost, {0, 0}}));
    EXPECT_EQ(client.Destination(), kNullMessageAddress);
    EXPECT_TRUE(client.IsLocal());
}

// A server of module 7 in the directory; each request it is asked to answer
// gets the reply given, and the request's reply address is kept.
class ProxyTest : public DirectoryTest {
protected:
    ProxyTest() {
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kTestModule, 128, MailboxAddress(server), {2, 0, 1}), 0);
    }

    // Waits up to 2 seconds for one request, answers it and ends. A failed ASSERT in the lambda
    // ends the thread without an answer, and the caller's request then runs into its own time-out.
    void AnswerNext(CountedPtr<Message> answer) {
        ASSERT_TRUE(server_thread.Start("server", [this, answer] {
            ASSERT_EQ(MailboxWait(server, 2000, {}), 0);
            CountedPtr<Message> message;
            ASSERT_EQ(MailboxTake(server, message), 0);
            const auto* request = dynamic_cast<const TestRequest*>(message.Get());
            ASSERT_NE(request, nullptr);
            // Kept before the answer is posted. The test's thread may read it only after the join,
            // since nothing else orders the two threads' accesses.
            answered_to = request->reply;
            EXPECT_EQ(MessagePost(answered_to, answer, 1000), 0);
        }));
    }

    Mailbox server;
    platform::Thread server_thread;
    MessageAddress answered_to;
};

TEST_F(ProxyTest, AReplyOfTheRightModuleButAnotherIdRenewsTheMailbox) {
    ModuleProxy proxy(kTestModule, {});
    EXPECT_EQ(proxy.Destination(), MailboxAddress(server));
    EXPECT_EQ(DirectoryProbe::Version(proxy), (ComponentVersion{2, 0, 1}));
    EXPECT_TRUE(proxy.IsLocal());
    MessageAddress copied;
    proxy.ProxyCopyAddress(copied);
    EXPECT_EQ(copied, MailboxAddress(server));

    // The note has id 1 and the call below expects 0, so module and address fit and the id alone
    // is wrong.
    AnswerNext(CountedNew<TestNote>(1, 5));
    CountedPtr<Message> reply;
    EXPECT_EQ(proxy.SyncCall(CountedNew<TestRequest>(10000), 0, reply, 1000), kResultUnexpectedReply);
    server_thread.Join();
    ASSERT_TRUE(reply) << "the unexpected reply is left to the caller";
    EXPECT_EQ(reply->id, 1);
    EXPECT_NE(DirectoryProbe::ReplyAddress(proxy), answered_to);
    EXPECT_EQ(MessagePost(answered_to, CountedNew<TestNote>(0), 1000), kResultNoSuchMailbox)
        << "a late reply to the old address is refused";

    // The same exchange with the expected id 0, to show that the renewed mailbox works and that a
    // good reply leaves it in place.
    AnswerNext(CountedNew<TestNote>(0, 7));
    EXPECT_EQ(proxy.SyncCall(CountedNew<TestRequest>(10000), 0, reply, 1000), 0);
    server_thread.Join();
    EXPECT_EQ(answered_to, DirectoryProbe::ReplyAddress(proxy)) << "the second call went out with the new address";
    EXPECT_EQ(static_cast<const TestNote&>(*reply).value, 7u);
}

TEST_F(ProxyTest, ATypedCallRefusesAReplyOfTheRightIdButAnotherClass) {
    ModuleProxy proxy(kTestModule, {});
    // A plain Message with the id of the expected reply passes a check of module and id and fails
    // only on its class.
    AnswerNext(CountedNew<Message>(kCPModule, CPFindComponentReply::kId));
    CountedPtr<CPFindComponentReply> reply;
    EXPECT_EQ(proxy.Call(CountedNew<TestRequest>(10000), reply), kResultUnexpectedReply);
    server_thread.Join();
    // Unlike the untyped call, which hands over the unexpected reply, the typed one leaves the
    // pointer empty.
    EXPECT_FALSE(reply);
    EXPECT_NE(DirectoryProbe::ReplyAddress(proxy), answered_to);

    AnswerNext(CountedNew<CPFindComponentReply>());
    EXPECT_EQ(proxy.Call(CountedNew<TestRequest>(10000), reply), 0);
    server_thread.Join();
    EXPECT_TRUE(reply);
}

TEST_F(ProxyTest, AReplyAfterTheTimeOutIsRefused) {
    ModuleProxy proxy(kTestModule, {});
    const MessageAddress before = DirectoryProbe::ReplyAddress(proxy);
    CountedPtr<Message> reply;
    {
        // Nobody serves the mailbox here, so the clock's ticks alone end the call. The block stops
        // the clock before the checks that follow.
        FastClock clock;
        EXPECT_EQ(proxy.SyncCall(CountedNew<TestRequest>(10000), 0, reply, 1000), kResultTimedOut);
    }
    // The old mailbox's slot must have left the router's timed waits, or a later tick would still
    // act on it.
    EXPECT_FALSE(RouterIsTimed(before.task.slot));
    EXPECT_EQ(MessagePost(before, CountedNew<TestNote>(0), 1000), kResultNoSuchMailbox);
    EXPECT_EQ(proxy.Post(CountedNew<TestNote>(2)), 0) << "one-way posts still reach the server";
    // The request that timed out was delivered and still lies in the mailbox, and the note is the
    // second message.
    EXPECT_EQ(Drain(server).size(), 2u);
}

}  // namespace
}  // namespace qp::testing
