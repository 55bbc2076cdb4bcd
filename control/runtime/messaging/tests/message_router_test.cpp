/*
 * Tests how mailboxes get their addresses, how posts reach a local queue or a link, how requests
 * wait for replies, and how inbound bytes become queued messages or error replies. The fixture's
 * fake link holds the reachable hosts in its routes and records outgoing bytes in its sent list.
 * Posts that block run on helper threads: a test first polls until the wait or the queued request
 * is visible, then ends it with a reply, a tick or a host loss. Time-outs advance by calls of
 * RouterTimeoutTick, not by the clock, which keeps the tick counts exact.
 */
#include "control/runtime/messaging/message_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "platform/sync/tests/event_probe.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"
#include "platform/window/window.h"

namespace qp::testing {
namespace {

// Posting threads change the queue while a test polls it, so the count is read under the kernel
// lock.
int32_t QueueCount(Mailbox& mailbox) {
    KernelLockGuard guard;
    return mailbox.queue.Count();
}

CountedPtr<Message> Note(uint16_t id, uint32_t value = 0) {
    return CountedNew<TestNote>(id, value);
}

// The reply mailbox has to be registered and belong to this host, or the post refuses the request
// before delivering it.
CountedPtr<Message> Request(uint16_t id, const Mailbox& reply, uint32_t value = 0) {
    CountedPtr<TestRequest> request = CountedNew<TestRequest>(id, value);
    request->reply = MailboxAddress(reply);
    return request;
}

// Posts a request on a thread of its own and keeps the post's result.
class PendingRequest {
public:
    // The mailbox is a member, so it is registered on the constructing thread before the request
    // starts. The result is stored before the done flag, so whoever sees the flag set also finds
    // the result in place.
    PendingRequest(const MessageAddress& to, int32_t ms) {
        EXPECT_TRUE(thread_.Start("requester", [this, to, ms] {
            result_ = MessagePost(to, Request(10000, reply_), ms);
            done_ = true;
        }));
    }
    // The thread uses the members, so it must finish before they go. A test has to end every wait
    // it opened, since a request without a limit would otherwise block here for good.
    ~PendingRequest() { thread_.Join(); }

    // True while the router keeps a time-out entry for the reply slot. A local wait without a
    // limit has no such entry, so tests of those watch the server's queue instead.
    [[nodiscard]] bool Waiting() const { return RouterIsTimed(reply_.address.slot); }
    [[nodiscard]] bool Done() const { return done_; }
    [[nodiscard]] int32_t Result() {
        // Blocks until the post has returned; the join also makes the plain result field readable
        // from this thread.
        thread_.Join();
        return result_;
    }
    Mailbox& ReplyMailbox() { return reply_; }

private:
    Mailbox reply_;
    std::atomic<bool> done_{false};
    int32_t result_ = -100;
    platform::Thread thread_;
};

TEST(MessageAddress, ThisHostIsWrittenAsItsOwnIdentityAndReadBackAs00) {
    // The own identity replaces an all-zero host on the wire: 0x0102 and 0x0A0B0C0D become 02 01
    // 0D 0C 0B 0A, then slot and generation follow with two bytes each. That makes 10 bytes an
    // address.
    SetOwnHostAddress({0x0102, 0x0A0B0C0D});
    MemoryStream out;
    WriteMessageAddress(out, {{}, {5, 0x0607}});
    WriteMessageAddress(out, {{0x0304, 0x11223344}, {65535, 0}});
    const Bytes expected{0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x05, 0x00, 0x07, 0x06,
                         0x04, 0x03, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0x00, 0x00};
    ASSERT_EQ(out.WritePosition(), 20);
    EXPECT_EQ(Bytes(out.Buffer(), out.Buffer() + 20), expected);

    ChunkedStream in(expected, 64);
    MessageAddress a;
    MessageAddress b;
    ReadMessageAddress(in, a);
    ReadMessageAddress(in, b);
    EXPECT_EQ(a, (MessageAddress{{}, {5, 0x0607}}));
    EXPECT_EQ(b, (MessageAddress{{0x0304, 0x11223344}, {65535, 0}}));
    EXPECT_FALSE(in.Failed());
    // The own address is shared by the whole process, so it is put back for the tests that run
    // later.
    SetOwnHostAddress({});
}

TEST_F(RouterTest, RegistrationGivesSlotsRoundRobinAndEveryMailboxItsOwnGeneration) {
    auto first = std::make_unique<Mailbox>();
    EXPECT_EQ(first->address, (TaskId{0, 0})) << "the first mailbox is the component directory's";
    Mailbox second;
    EXPECT_EQ(second.address, (TaskId{1, 1}));
    // Slot 0 is free again here, but the cursor already stands at 2, so the next mailbox gets slot
    // 2 and generation 2.
    first.reset();
    Mailbox third;
    EXPECT_EQ(third.address, (TaskId{2, 2})) << "a freed slot waits for the cursor to come round";
}

TEST_F(RouterTest, The101stRegistrationFailsUntilASlotIsFreed) {
    std::vector<std::unique_ptr<Mailbox>> boxes;
    for (int i = 0; i < kRouterSlots; ++i) {
        boxes.push_back(std::make_unique<Mailbox>());
    }
    // With all 100 slots taken the cursor has nowhere to point, and kNoSlot marks the full table.
    EXPECT_EQ(RouterView().cursor, kNoSlot);
    {
        Mailbox refused;
        EXPECT_EQ(refused.address.slot, kNoSlot);
        EXPECT_EQ(MessagePost(MailboxAddress(refused), Note(0), 1000), kResultNoSuchMailbox);
        Mailbox extra;
        // A constructor has no result to return, so a refused mailbox shows it by its slot alone.
        // Registering explicitly gives the error code.
        EXPECT_EQ(RouterRegister(extra), kResultRouterFull);
    }
    // The two refused mailboxes have been destroyed by now, so this also shows that their
    // destructors released no slot of another mailbox.
    EXPECT_EQ(RouterView().slots[99].mailbox, boxes[99].get()) << "the refused mailboxes changed no slot";

    boxes[37].reset();
    // In a full table the freed slot becomes the cursor at once; no search is needed for the next
    // registration.
    EXPECT_EQ(RouterView().cursor, 37);
    Mailbox again;
    EXPECT_EQ(again.address.slot, 37);
    // The 100 mailboxes took generations 0 to 99 and the refused ones used none up, so the next
    // one is 100.
    EXPECT_EQ(again.address.generation, 100) << "generations are never handed out twice";
}

TEST_F(RouterTest, APostToAReusedSlotWithTheOldGenerationFindsNoMailbox) {
    std::vector<std::unique_ptr<Mailbox>> boxes;
    for (int i = 0; i < kRouterSlots; ++i) {
        boxes.push_back(std::make_unique<Mailbox>());
    }
    const MessageAddress stale = MailboxAddress(*boxes[5]);
    boxes[5].reset();
    // Slot 5 is the one free place, so the new mailbox must land there; the generation alone tells
    // it from the old one.
    boxes[5] = std::make_unique<Mailbox>();
    ASSERT_EQ(boxes[5]->address.slot, 5);
    EXPECT_NE(boxes[5]->address.generation, stale.task.generation);

    EXPECT_EQ(MessagePost(stale, Note(1), 1000), kResultNoSuchMailbox);
    // Slots run from 0 to 99, so 100 is the first index outside the table and must be turned down
    // before any lookup.
    EXPECT_EQ(MessagePost({{}, {100, 0}}, Note(1), 1000), kResultNoSuchMailbox);
    EXPECT_EQ(MessagePost(kNullMessageAddress, Note(1), 1000), kResultNoSuchMailbox);
    EXPECT_EQ(QueueCount(*boxes[5]), 0);
    EXPECT_EQ(MessagePost(MailboxAddress(*boxes[5]), Note(1), 1000), 0);
    EXPECT_EQ(QueueCount(*boxes[5]), 1);
}

TEST_F(RouterTest, ALocalPostQueuesWakesAndTellsTheOwnerWindow) {
    int window_messages = 0;
    // The window message is posted rather than delivered within the post, so the handler runs
    // during the dispatch further down. Two posts to the windowed mailbox give two messages, and
    // the one to the plain mailbox adds none.
    const platform::WindowHandle window =
        platform::CreateWindow("ControlWindow", "", [&](const platform::WindowMessage& m) {
            EXPECT_EQ(m.message, platform::WM_USER);
            ++window_messages;
        });
    Mailbox mailbox(window);
    Mailbox plain;
    EXPECT_EQ(MessagePost(MailboxAddress(mailbox), Note(2, 42), 1000), 0);
    EXPECT_EQ(MessagePost(MailboxAddress(mailbox), Note(3, 43), 1000), 0);
    EXPECT_EQ(MessagePost(MailboxAddress(plain), Note(3, 44), 1000), 0);
    EXPECT_TRUE(platform::EventProbe::Signalled(*mailbox.event));
    EXPECT_EQ(platform::DispatchPostedMessages(), 2);
    EXPECT_EQ(window_messages, 2);

    // The wait leaves the message in the queue; taking it is a separate step, and the messages
    // come out in the order they were posted.
    EXPECT_EQ(MailboxWait(mailbox, -1, {}), 0) << "a queued message ends the wait at once";
    CountedPtr<Message> taken;
    ASSERT_EQ(MailboxTake(mailbox, taken), 0);
    EXPECT_EQ(taken->id, 2);
    EXPECT_EQ(static_cast<TestNote&>(*taken).value, 42u);
    ASSERT_EQ(MailboxTake(mailbox, taken), 0);
    EXPECT_EQ(taken->id, 3);
    EXPECT_EQ(MailboxTake(mailbox, taken), kResultNoMessage);
    // The pointer still held message 3 before this call, so a take from an empty queue has to
    // clear it.
    EXPECT_FALSE(taken);
    platform::DestroyWindow(window);
}

TEST_F(RouterTest, ARequestMustNameARegisteredMailboxOfThisHostForItsReply) {
    Mailbox server;
    Mailbox reply;
    CountedPtr<TestRequest> remote_reply = CountedNew<TestRequest>(10000);
    remote_reply->reply = {kRemoteHost, reply.address};
    EXPECT_EQ(MessagePost(MailboxAddress(server), remote_reply, 1000), kResultBadReplyAddress);
    CountedPtr<TestRequest> stale_reply = CountedNew<TestRequest>(10000);
    // A matching slot is not enough: with the generation one too high, the reply would be meant
    // for a different mailbox.
    stale_reply->reply = {{}, {reply.address.slot, static_cast<uint16_t>(reply.address.generation + 1)}};
    EXPECT_EQ(MessagePost(MailboxAddress(server), stale_reply, 1000), kResultBadReplyAddress);
    EXPECT_EQ(MessagePost(MailboxAddress(server), CountedNew<Message>(kTestModule, 10000), 1000),
              kResultBadReplyAddress)
        << "a request id on a message that carries no reply address";
    EXPECT_EQ(QueueCount(server), 0) << "nothing is delivered";
    EXPECT_EQ(RouterView().timed_count, 0);
}

TEST_F(RouterTest, ARequestWaitsForItsReplyWhichStaysInTheReplyMailbox) {
    Mailbox server;
    PendingRequest request(MailboxAddress(server), 1000);
    // The request is queued before the sender waits, so its arrival at the server is the sign that
    // the reply can be sent.
    ASSERT_TRUE(WaitUntil([&] { return QueueCount(server) == 1; }));
    CountedPtr<Message> received;
    ASSERT_EQ(MailboxTake(server, received), 0);
    const MessageAddress reply_to = static_cast<TestRequest&>(*received).reply;
    EXPECT_EQ(reply_to, MailboxAddress(request.ReplyMailbox()));

    // The reply is an ordinary one-way post to the address carried inside the request; its arrival
    // in the reply mailbox is what ends the wait.
    EXPECT_EQ(MessagePost(reply_to, Note(1, 7), 1000), 0);
    EXPECT_EQ(request.Result(), 0);
    EXPECT_FALSE(request.Waiting());
    CountedPtr<Message> answer;
    ASSERT_EQ(MailboxTake(request.ReplyMailbox(), answer), 0);
    EXPECT_EQ(static_cast<TestNote&>(*answer).value, 7u);
}

TEST_F(RouterTest, ARequestFindingAMessageInItsReplyMailboxReturnsAtOnce) {
    Mailbox server;
    Mailbox reply;
    ASSERT_EQ(MessagePost(MailboxAddress(reply), Note(0), 1000), 0);
    // No limit is given, so the test would hang here if the waiting message did not end the wait.
    // The request is still delivered to the server.
    EXPECT_EQ(MessagePost(MailboxAddress(server), Request(10001, reply), -1), 0);
    EXPECT_FALSE(RouterIsTimed(reply.address.slot));
    EXPECT_EQ(QueueCount(server), 1);
}

TEST_F(RouterTest, AnUnansweredRequestTimesOutAfterTenTicks) {
    Mailbox server;
    PendingRequest request(MailboxAddress(server), 1000);
    // The ticks must not start before the wait has its time-out entry, because a tick made earlier
    // would not count for it.
    ASSERT_TRUE(WaitUntil([&] { return request.Waiting(); }));
    for (int tick = 1; tick <= 9; ++tick) {
        RouterTimeoutTick();
    }
    // Gives a wrongly woken thread the time to set its done flag, so an early end is noticed. At
    // 100 ms a tick, 1000 ms stands for ten ticks.
    platform::SleepMs(20);
    EXPECT_FALSE(request.Done()) << "ended before its tenth tick";
    RouterTimeoutTick();
    EXPECT_EQ(request.Result(), kResultTimedOut);
    EXPECT_FALSE(request.Waiting());
    EXPECT_EQ(QueueCount(request.ReplyMailbox()), 0) << "the kernel result was taken by the wait";

    // A reply that comes after the time-out is queued for the caller to drop.
    EXPECT_EQ(MessagePost(MailboxAddress(request.ReplyMailbox()), Note(1), 1000), 0);
}

TEST_F(RouterTest, TimeOutsShorterThanATickEndAtTheNextTick) {
    Mailbox server;
    // Limits are turned into whole ticks, with one as the least: 50 ms still gets one tick, and
    // 199 ms is rounded down to one.
    PendingRequest short_wait(MailboxAddress(server), 50);
    PendingRequest tick_wait(MailboxAddress(server), 199);
    PendingRequest unlimited(MailboxAddress(server), -1);
    // The unlimited request gets no time-out entry, so the third message in the server's queue is
    // what shows that it has been posted.
    ASSERT_TRUE(WaitUntil([&] { return short_wait.Waiting() && tick_wait.Waiting() && QueueCount(server) == 3; }));
    RouterTimeoutTick();
    EXPECT_EQ(short_wait.Result(), kResultTimedOut);
    EXPECT_EQ(tick_wait.Result(), kResultTimedOut) << "adjacent entries both end on one tick";
    EXPECT_FALSE(unlimited.Waiting()) << "a local wait without a limit is never timed";
    CountedPtr<Message> request;
    // The three threads post in no fixed order, so the unlimited request is found by its reply
    // address and not by its place in the queue.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(MailboxTake(server, request), 0);
        const MessageAddress reply = static_cast<TestRequest&>(*request).reply;
        if (reply == MailboxAddress(unlimited.ReplyMailbox())) {
            EXPECT_EQ(MessagePost(reply, CountedNew<KernelResultMessage>(4711), 1000), 0);
        }
    }
    EXPECT_EQ(unlimited.Result(), 4711) << "a kernel result ends the wait with its code";
}

TEST_F(RouterTest, ARemotePostWritesTheHeaderAndThePayloadForTheLink) {
    // Without a route the post fails at once, and nothing reaches the link; the size check below
    // counts just the two posts that succeeded.
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, Note(1), 1000), kResultHostNotReachable);
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, Note(2, 0xA1B2C3D4), 1000), 0);
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, CountedNew<Message>(12, 0), 1000), kResultUnknownMessage)
        << "a module without codecs";
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, CountedNew<KernelResultMessage>(-1), 1000), 0);
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0].first, kRemoteHost);
    // Slot 3, generation 9, module 7 and id 2 take two bytes each, low byte first, and the four
    // payload bytes follow.
    EXPECT_EQ(link.sent[0].second, (Bytes{0x03, 0x00, 0x09, 0x00, 0x07, 0x00, 0x02, 0x00, 0xD4, 0xC3, 0xB2, 0xA1}));
    // A kernel result travels as module 0, id 0 and a 16-bit code, so -1 ends as FF FF.
    EXPECT_EQ(link.sent[1].second, (Bytes{0x03, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(RouterView().post_destination, (MessageAddress{kRemoteHost, {3, 9}}));
}

TEST_F(RouterTest, TwoRequestsAwaitingALostHostBothEndWith10004) {
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    Mailbox local_server;
    PendingRequest local(MailboxAddress(local_server), -1);
    // Unlike a local wait, a remote one without a limit does get an entry in the timed list; that
    // is how the loss of the host can find and end it.
    PendingRequest first({kRemoteHost, {3, 9}}, -1);
    PendingRequest second({kRemoteHost, {4, 1}}, 1000);
    ASSERT_TRUE(WaitUntil([&] { return first.Waiting() && second.Waiting() && QueueCount(local_server) == 1; }));
    ASSERT_EQ(RouterView().timed_count, 2);

    const Bytes& wire = link.sent[0].second;
    // Four bytes of destination, two each of module and id, ten of reply address and four of
    // payload make 22.
    ASSERT_EQ(wire.size(), 22u);
    // Either request may have gone out first. The compared range leaves out the destination and
    // the reply task, which differ between the two, so the order does not matter.
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 14),
              (Bytes{0x07, 0x00, 0x10, 0x27, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}))
        << "module, request id, then the reply address with this host's own identity";

    // The id is the same and the instance differs by one: both parts must match for a host to
    // count as lost.
    RouterHostLost({kRemoteHost.id, kRemoteHost.instance + 1});
    EXPECT_EQ(RouterView().timed_count, 2) << "another host's loss ends nothing";
    RouterHostLost(kRemoteHost);
    EXPECT_EQ(first.Result(), kResultHostLost);
    EXPECT_EQ(second.Result(), kResultHostLost);
    EXPECT_EQ(RouterView().timed_count, 0);
    EXPECT_FALSE(local.Done());
    // The local wait outlives the host loss and has no limit, so it needs a real reply before its
    // thread can be joined.
    EXPECT_EQ(MessagePost(MailboxAddress(local.ReplyMailbox()), Note(0), 1000), 0);
    EXPECT_EQ(local.Result(), 0);
}

TEST_F(RouterTest, APostMadeInsideAnotherPostNeverWaits) {
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    Mailbox server;
    Mailbox reply;
    int32_t inner = -100;
    // The hook runs while the outer post is writing to the link. The inner request has a limit and
    // nobody answers it, so a result of 0 at once shows that the wait was skipped; the start value
    // -100 would show that the hook never ran.
    link.on_begin = [&] { inner = MessagePost(MailboxAddress(server), Request(10000, reply), 1000); };
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, Note(0), 1000), 0);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(QueueCount(server), 1);
    EXPECT_FALSE(RouterIsTimed(reply.address.slot));
}

// The bytes of one inbound message: header, reply address for requests, payload.
Bytes Inbound(TaskId to, uint16_t module, uint16_t id, uint32_t payload, MessageAddress reply = {}) {
    MemoryStream s;
    WriteTaskId(s, to);
    StreamWriteU16(s, module);
    StreamWriteU16(s, id);
    // Ids from 10000 on are requests and carry the ten-byte reply address, so a one-way message
    // has 12 bytes and a request 22.
    if (id >= 10000) {
        WriteMessageAddress(s, reply);
    }
    StreamWriteU32(s, payload);
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

// As the link layer hands a message over: in fragments, here of 7 bytes.
void DeliverFrom(const HostAddress& source, const Bytes& bytes, uint32_t link = 0) {
    // The header alone has eight bytes, so with fragments of seven even the shortest message
    // crosses a refill.
    ChunkedStream stream(bytes, 7);
    InboundDeliver(stream, source, link);
}
void Deliver(const Bytes& bytes, uint32_t link = 0) {
    DeliverFrom(RouterTest::kRemoteHost, bytes, link);
}

// The error reply the router sends a remote requester.
Bytes ErrorReply(TaskId to, uint16_t code) {
    // The same ten bytes as a kernel result: the requester's task, module 0, id 0 and the code, so
    // 10005 (0x2715) ends in 15 27.
    return Bytes{static_cast<uint8_t>(to.slot),
                 static_cast<uint8_t>(to.slot >> 8),
                 static_cast<uint8_t>(to.generation),
                 static_cast<uint8_t>(to.generation >> 8),
                 0,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(code),
                 static_cast<uint8_t>(code >> 8)};
}

TEST_F(RouterTest, InboundMessagesAreQueuedWithTheirReplyAddress) {
    Mailbox mailbox;
    // The reply host equals the delivering host, which a request needs to be accepted; the address
    // then reaches the receiver unchanged.
    const MessageAddress requester{kRemoteHost, {8, 3}};
    Deliver(Inbound(mailbox.address, kTestModule, 3, 11));
    Deliver(Inbound(mailbox.address, kTestModule, 10001, 12, requester));
    ASSERT_EQ(QueueCount(mailbox), 2);
    CountedPtr<Message> m;
    ASSERT_EQ(MailboxTake(mailbox, m), 0);
    EXPECT_EQ(m->module, kTestModule);
    EXPECT_EQ(m->id, 3);
    EXPECT_EQ(static_cast<TestNote&>(*m).value, 11u);
    ASSERT_EQ(MailboxTake(mailbox, m), 0);
    EXPECT_EQ(m->id, 10001);
    EXPECT_EQ(static_cast<TestRequest&>(*m).value, 12u);
    EXPECT_EQ(static_cast<TestRequest&>(*m).reply, requester);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(RouterTest, InboundMessagesOfUnknownModulesOrIdsAreDroppedOrRefusedWith10005) {
    Mailbox mailbox;
    const MessageAddress requester{kRemoteHost, {8, 3}};
    Deliver(Inbound(mailbox.address, 26, 0, 0));
    Deliver(Inbound(mailbox.address, kTestModule, 4, 0));
    Deliver(Inbound(mailbox.address, 0xFFFF, 0, 0));
    // The helper gives this id a reply address too, but the default one, which names this host and
    // not the sender, so no error goes back.
    Deliver(Inbound(mailbox.address, kTestModule, 40000, 0));
    EXPECT_TRUE(link.sent.empty()) << "one-way messages are dropped silently";
    Deliver(Inbound(mailbox.address, kTestModule, 10002, 0, requester));
    Deliver(Inbound(mailbox.address, 26, 10000, 0, requester));
    EXPECT_EQ(QueueCount(mailbox), 0);
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0].first, kRemoteHost);
    EXPECT_EQ(link.sent[0].second, ErrorReply(requester.task, 10005));
    EXPECT_EQ(link.sent[1].second, ErrorReply(requester.task, 10005));
}

TEST_F(RouterTest, InboundMessagesCutShortAreDropped) {
    Mailbox mailbox;
    Bytes note = Inbound(mailbox.address, kTestModule, 1, 5);
    // One payload byte is missing, so the message breaks off after a complete header; the next
    // case stops inside the header, at byte 5 of 8.
    note.pop_back();
    Deliver(note);
    Deliver(Bytes(note.begin(), note.begin() + 5));
    Bytes request = Inbound(mailbox.address, kTestModule, 10000, 5, {kRemoteHost, {8, 3}});
    // Eight bytes of header leave four of the ten for the reply address. Without a whole address
    // there is nobody to send an error to.
    request.resize(12);
    Deliver(request);
    EXPECT_EQ(QueueCount(mailbox), 0);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(RouterTest, AnInboundRequestForAMissingMailboxGets10000) {
    const MessageAddress requester{kRemoteHost, {8, 3}};
    Mailbox mailbox;
    // The slot is in use but the generation is one too high, which counts as no mailbox. The
    // sender is waiting for an answer, so it gets the code instead of silence.
    Deliver(Inbound({mailbox.address.slot, static_cast<uint16_t>(mailbox.address.generation + 1)}, kTestModule, 10000,
                    0, requester));
    Deliver(Inbound({mailbox.address.slot, 0}, kTestModule, 1, 0));
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].second, ErrorReply(requester.task, 10000));
}

// A peer could name any host, this one too, for the replies and errors of
// its requests: only its own gets them.
TEST_F(RouterTest, AnInboundRequestWhoseReplyAddressNamesAnotherHostIsDroppedUnanswered) {
    constexpr HostAddress kThirdHost{0x0506, 0x55667788};
    Mailbox mailbox;
    const TaskId missing{mailbox.address.slot, static_cast<uint16_t>(mailbox.address.generation + 1)};
    // 0/0 is written as this host's own address.
    for (const MessageAddress& reply : {MessageAddress{kThirdHost, {8, 3}}, MessageAddress{{}, mailbox.address}}) {
        // The first message would be queued, the second would earn error 10000 and the third 10005
        // if the reply address named the sender. The check of the address therefore has to come
        // before any of these outcomes.
        Deliver(Inbound(mailbox.address, kTestModule, 10000, 0, reply));
        Deliver(Inbound(missing, kTestModule, 10000, 0, reply));
        Deliver(Inbound(mailbox.address, 26, 10000, 0, reply));
    }
    EXPECT_EQ(QueueCount(mailbox), 0);
    EXPECT_TRUE(link.sent.empty());
}

// A kernel result from a link as it arrives: header and code.
Bytes InboundKernelResult(TaskId to, int32_t code) {
    MemoryStream s;
    WriteTaskId(s, to);
    StreamWriteU16(s, 0);
    StreamWriteU16(s, 0);
    WriteEnumU16(s, code);
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

TEST_F(RouterTest, AnInboundKernelResultEndsOnlyAWaitForAReplyFromItsSender) {
    constexpr HostAddress kThirdHost{0x0506, 0x55667788};
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    link.routes.insert({kThirdHost.id, kThirdHost.instance});
    Mailbox server;
    // A mailbox that is not waiting takes no kernel result from a peer, although an ordinary
    // message to the same address would be queued.
    Deliver(InboundKernelResult(server.address, -1));
    EXPECT_EQ(QueueCount(server), 0) << "a mailbox that waits for no reply";

    PendingRequest third({kThirdHost, {3, 9}}, -1);
    ASSERT_TRUE(WaitUntil([&] { return third.Waiting(); }));
    // The code comes from the remote host while this mailbox waits for the third one, so the
    // result is dropped and the wait goes on.
    Deliver(InboundKernelResult(third.ReplyMailbox().address, -1));
    EXPECT_EQ(QueueCount(third.ReplyMailbox()), 0) << "a wait for another host's reply";
    EXPECT_FALSE(third.Done());

    PendingRequest awaited({kRemoteHost, {3, 9}}, -1);
    ASSERT_TRUE(WaitUntil([&] { return awaited.Waiting(); }));
    Deliver(InboundKernelResult(awaited.ReplyMailbox().address, 10000));
    EXPECT_EQ(awaited.Result(), 10000) << "the awaited host's own answer";

    // Ends the wait that the foreign result could not end; it has no limit, so its thread would
    // otherwise never be joined.
    RouterHostLost(kThirdHost);
    EXPECT_EQ(third.Result(), kResultHostLost);
}

// Only the host asked answers: while a mailbox waits for a reply from one
// host, no message of another peer reaches it; the awaited host's does.
TEST_F(RouterTest, AMailboxAwaitingAReplyTakesNoMessageOfAnotherHost) {
    constexpr HostAddress kThirdHost{0x0506, 0x55667788};
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    link.routes.insert({kThirdHost.id, kThirdHost.instance});
    PendingRequest request({kRemoteHost, {3, 9}}, -1);
    ASSERT_TRUE(WaitUntil([&] { return request.Waiting(); }));
    const TaskId reply = request.ReplyMailbox().address;
    // The two payloads differ, 5 from the wrong host and 6 from the awaited one, so the value
    // taken at the end tells which message got through.
    DeliverFrom(kThirdHost, Inbound(reply, kTestModule, 1, 5));
    EXPECT_EQ(QueueCount(request.ReplyMailbox()), 0);
    EXPECT_FALSE(request.Done());
    Deliver(Inbound(reply, kTestModule, 1, 6));
    EXPECT_EQ(request.Result(), 0);
    CountedPtr<Message> m;
    ASSERT_EQ(MailboxTake(request.ReplyMailbox(), m), 0);
    EXPECT_EQ(static_cast<TestNote&>(*m).value, 6u);
    EXPECT_EQ(m->origin, kRemoteHost);
}

// A mailbox that waits with a time limit for whatever comes, as one that
// takes the updates of a transfer a peer runs, takes a peer's message; only
// kernel results stay for a wait on their sender.
TEST_F(RouterTest, AMailboxAwaitingAnythingWithATimeLimitTakesAPeersMessage) {
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    Mailbox updates;
    std::atomic<int32_t> result{-100};
    platform::Thread thread;
    ASSERT_TRUE(thread.Start("waiter", [&] { result = MailboxWait(updates, 10000, {}); }));
    // The entry shows that the wait has begun; messages delivered earlier would not test the rule
    // for a waiting mailbox.
    ASSERT_TRUE(WaitUntil([&] { return RouterIsTimed(updates.address.slot); }));
    // Sent ahead of the ordinary message on purpose: if it were let in, the wait would end with
    // its code and not with 0.
    Deliver(InboundKernelResult(updates.address, kResultHostLost));
    Deliver(Inbound(updates.address, kTestModule, 1, 4));
    const bool woken = WaitUntil([&] { return result != -100; });
    if (!woken) {
        // If the peer's message was refused, a local post releases the waiter, so the test fails
        // with a report instead of hanging in the join.
        ASSERT_EQ(MessagePost(MailboxAddress(updates), Note(1, 9), 1000), 0);
    }
    thread.Join();
    EXPECT_TRUE(woken) << "the peer's message ends the wait";
    EXPECT_EQ(result, 0);
    CountedPtr<Message> m;
    ASSERT_EQ(MailboxTake(updates, m), 0);
    EXPECT_EQ(m->module, kTestModule);
    EXPECT_EQ(m->origin, kRemoteHost);
    EXPECT_NE(MailboxTake(updates, m), 0) << "the peer's kernel result stays out";
}

using SyncCallTest = RouterTest;

// A synchronous call takes as its reply the first message of the host it
// asked that arrives after its post: a message waiting before is dropped, and
// one of another host is dropped while the wait goes on.
TEST_F(SyncCallTest, TheReplyIsTheFirstMessageOfTheHostAskedAfterThePost) {
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    Mailbox caller;
    Mailbox server;
    struct Call {
        const char* what;
        MessageAddress to;
    };
    for (const Call& call :
         {Call{"a remote server", {kRemoteHost, {3, 9}}}, Call{"a local server", MailboxAddress(server)}}) {
        SCOPED_TRACE(call.what);
        // Planted beforehand: a reply of the right module and id.
        Deliver(Inbound(caller.address, kTestModule, 1, 1));
        ASSERT_EQ(QueueCount(caller), 1);
        std::atomic<int32_t> result{-100};
        CountedPtr<Message> reply;
        platform::Thread thread;
        ASSERT_TRUE(thread.Start("caller", [&] {
            // The call expects module kTestModule and id 1 in the reply, and has no limit. All
            // three messages sent to the caller fit that module and id, so the values 1, 2 and 3
            // tell them apart.
            result = SyncCall(caller, call.to, kTestModule, CountedNew<TestRequest>(10000, 0), 1, reply, -1);
        }));
        const bool local = HostAddressIsLocal(call.to.host);
        // The sign that the call is under way depends on the server: a local wait without a limit
        // is not timed, so the queued request is watched; a remote one shows up in the timed list.
        ASSERT_TRUE(WaitUntil([&] { return local ? QueueCount(server) == 1 : RouterIsTimed(caller.address.slot); }));
        EXPECT_EQ(QueueCount(caller), 0) << "dropped before the post";
        // Another host's message: a local wait without a limit takes it, and
        // the call drops it and waits on.
        DeliverFrom({0x0506, 0x55667788}, Inbound(MailboxAddress(caller).task, kTestModule, 1, 2));
        // Leaves the call time to return wrongly with the foreign message; the result must still
        // be unset afterwards.
        platform::SleepMs(50);
        EXPECT_EQ(result, -100);
        const TaskId reply_to = MailboxAddress(caller).task;
        if (local) {
            CountedPtr<Message> request;
            ASSERT_EQ(MailboxTake(server, request), 0);
            ASSERT_EQ(MessagePost(MailboxAddress(caller), Note(1, 3), 1000), 0);
        } else {
            Deliver(Inbound(reply_to, kTestModule, 1, 3));
        }
        thread.Join();
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(reply);
        EXPECT_EQ(static_cast<TestNote&>(*reply).value, 3u);
    }
}

TEST_F(RouterTest, AFullMailboxRefusesInboundMessagesButNotLocalPosts) {
    Mailbox mailbox;
    for (int i = 0; i < kMailboxQueueLimit; ++i) {
        // The messages alternate between links 0 and 1, 250 from each, because a single link may
        // fill no more than half of the 500 places.
        Deliver(Inbound(mailbox.address, kTestModule, 1, static_cast<uint32_t>(i)), i % 2);
    }
    ASSERT_EQ(QueueCount(mailbox), 500);
    EXPECT_TRUE(link.sent.empty());
    const MessageAddress requester{kRemoteHost, {8, 3}};
    Deliver(Inbound(mailbox.address, kTestModule, 10000, 0, requester));
    Deliver(Inbound(mailbox.address, kTestModule, 1, 0));
    EXPECT_EQ(QueueCount(mailbox), 500);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].second, ErrorReply(requester.task, 10001));
    // The limit holds for messages from links; a local post still goes in, as the 501st.
    EXPECT_EQ(MessagePost(MailboxAddress(mailbox), Note(1), 1000), 0);
    EXPECT_EQ(QueueCount(mailbox), 501);
}

// No link can stop the others: it fills half a mailbox at most, and a
// megabyte of all mailboxes; what it had queued goes down as its messages are
// taken.
TEST_F(RouterTest, OneLinkQueuesNoMoreThanHalfAMailboxAndAMegabyte) {
    Mailbox mailbox;
    const MessageAddress requester{kRemoteHost, {8, 3}};
    for (int i = 0; i < kMailboxLinkShare + 10; ++i) {
        // Ten more than the share are offered. The surplus one-way messages vanish without an
        // answer, while the request after them is told 10001.
        Deliver(Inbound(mailbox.address, kTestModule, 1, static_cast<uint32_t>(i)), 5);
    }
    EXPECT_EQ(QueueCount(mailbox), kMailboxLinkShare);
    Deliver(Inbound(mailbox.address, kTestModule, 10000, 0, requester), 5);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].second, ErrorReply(requester.task, 10001));
    Deliver(Inbound(mailbox.address, kTestModule, 1, 0), 6);
    EXPECT_EQ(QueueCount(mailbox), kMailboxLinkShare + 1) << "another link still gets in";
    CountedPtr<Message> m;
    // The oldest message came from link 5, so taking it gives that link one place back, which its
    // next message fills.
    ASSERT_EQ(MailboxTake(mailbox, m), 0);
    Deliver(Inbound(mailbox.address, kTestModule, 1, 0), 5);
    EXPECT_EQ(QueueCount(mailbox), kMailboxLinkShare + 1) << "a place taken is a place free";
    while (MailboxTake(mailbox, m) == 0) {
    }
    EXPECT_EQ(RouterView().link_bytes[5], 0u);

    // Bytes: the messages beyond those a link reads are counted as they came.
    Mailbox other;
    Bytes big = Inbound(mailbox.address, kTestModule, 1, 0);
    // The message parses as before, since its codec reads four payload bytes; the rest is padding
    // that still counts against the link.
    big.resize(300 * 1024);
    Bytes big_other = Inbound(other.address, kTestModule, 1, 0);
    big_other.resize(big.size());
    for (int i = 0; i < 3; ++i) {
        Deliver(big, 5);
        Deliver(big_other, 5);
    }
    // Three messages of 300 KiB stay below a megabyte, so a fourth is let in and takes the total
    // over it; the fifth and sixth are refused. Both mailboxes together hold four, two each.
    EXPECT_EQ(QueueCount(mailbox) + QueueCount(other), 4) << "a megabyte and one more message";
    // Link 6 has a byte count of its own, so the full one of link 5 does not hold it back.
    Deliver(big, 6);
    EXPECT_EQ(QueueCount(mailbox) + QueueCount(other), 5);
    // Emptying this mailbox takes two messages off link 5's count, so its next message to the
    // other mailbox fits again: two, one from link 6 and this one make four.
    while (MailboxTake(other, m) == 0) {
    }
    Deliver(big, 5);
    EXPECT_EQ(QueueCount(mailbox), 4);
}

TEST_F(RouterTest, AnErrorReplyEndsTheRemoteRequestWithItsCode) {
    link.routes.insert({kRemoteHost.id, kRemoteHost.instance});
    PendingRequest request({kRemoteHost, {3, 9}}, 1000);
    ASSERT_TRUE(WaitUntil([&] { return request.Waiting(); }));
    Bytes reply = ErrorReply(request.ReplyMailbox().address, 10001);
    // The router's own error format, coming back from the awaited host, is read as a kernel
    // result: its code becomes the result of the post and nothing is left in the queue.
    Deliver(reply);
    EXPECT_EQ(request.Result(), 10001);
    EXPECT_EQ(QueueCount(request.ReplyMailbox()), 0);
}

// A post signals after it has given up the kernel lock, so a signal can come
// for a message that the owner has already taken.
TEST_F(RouterTest, AWakeThatBringsNoMessageLeavesTheWaitWaiting) {
    Mailbox mailbox;
    std::atomic<int32_t> result{-100};
    platform::Thread waiter;
    ASSERT_TRUE(waiter.Start("waiter", [&] { result = MailboxWait(mailbox, -1, {}); }));
    platform::SleepMs(20);
    // Sets the event with an empty queue, so the wait has to look at the queue after waking and go
    // back to sleep when it finds nothing.
    mailbox.event->Set();
    platform::SleepMs(20);
    EXPECT_EQ(result, -100);
    EXPECT_EQ(MessagePost(MailboxAddress(mailbox), Note(0), 1000), 0);
    waiter.Join();
    EXPECT_EQ(result, 0);
}

TEST_F(RouterTest, WakeAllEndsEveryWaitWithMinusOneOnceThenZero) {
    Mailbox first;
    Mailbox second;
    std::atomic<int32_t> first_result{-100};
    platform::Thread waiter;
    ASSERT_TRUE(waiter.Start("waiter", [&] { first_result = MailboxWait(first, -1, {}); }));
    platform::SleepMs(20);
    EXPECT_EQ(first_result, -100);

    KernelLock();
    // The flag is set under the kernel lock and before the wake, so a thread that is woken finds
    // the shutdown already announced.
    ShutdownFlagSet();
    KernelUnlock();
    RouterWakeAll();
    waiter.Join();
    EXPECT_EQ(first_result, kResultShuttingDown);
    EXPECT_EQ(MailboxWait(first, -1, {}), 0) << "the stop message stays queued";
    // Nobody was waiting on this mailbox during the wake, yet its next wait still reports the
    // shutdown instead of running into its limit.
    EXPECT_EQ(MailboxWait(second, 1000, {}), kResultShuttingDown);
    CountedPtr<Message> stop;
    ASSERT_EQ(MailboxTake(first, stop), 0);
    EXPECT_EQ(stop->module, 0u);
    EXPECT_EQ(stop->id, kShutdownMessageId);

    // The table goes back to its first state, so the next mailbox registered gets slot 0 and
    // generation 0 again, as a new start of the firmware needs.
    EXPECT_EQ(RouterView().cursor, 0);
    EXPECT_EQ(RouterView().generation_counter, 0);
    EXPECT_EQ(RouterView().slots[0].mailbox, nullptr);
    EXPECT_EQ(RouterView().slots[0].generation, kFreeGeneration);
    // The mailbox object still exists, but its registration ended with the wake, so its old
    // address leads nowhere.
    EXPECT_EQ(MessagePost(MailboxAddress(first), Note(0), 1000), kResultNoSuchMailbox);
    ShutdownFlagClear();
}

TEST_F(RouterTest, ARenewedMailboxKeepsItsQueueUnderANewAddress) {
    Mailbox mailbox;
    const MessageAddress old_address = MailboxAddress(mailbox);
    ASSERT_EQ(MessagePost(old_address, Note(0), 1000), 0);
    MailboxRenew(mailbox);
    EXPECT_NE(MailboxAddress(mailbox), old_address);
    EXPECT_EQ(MessagePost(old_address, Note(1), 1000), kResultNoSuchMailbox);
    EXPECT_EQ(MessagePost(MailboxAddress(mailbox), Note(2), 1000), 0);
    // The messages posted before and after the renewal are both there; the one sent to the old
    // address was refused and is not counted.
    EXPECT_EQ(QueueCount(mailbox), 2);
}

}  // namespace
}  // namespace qp::testing
