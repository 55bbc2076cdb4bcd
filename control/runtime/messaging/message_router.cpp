// The router: slots and generations, the timed list, local and remote posts,
// inbound delivery and the ends of timed waits.
#include "control/runtime/messaging/message_router.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

MessageRouter& Router() {
    static MessageRouter router;
    return router;
}

constinit std::atomic<RouterLink*> g_link{nullptr};

// Posts in progress on this thread: a post made from inside another (a codec
// writer or the link layer posting) never waits for its reply.
thread_local uint16_t t_post_depth = 0;

// The event of the latest local delivery of this thread, signalled once the
// kernel lock is given up, so that the woken task does not at once wait for the
// lock. At most one is held back.
thread_local std::shared_ptr<platform::Event> t_pending_wake;

void HoldWake(std::shared_ptr<platform::Event> wake) {
    if (t_pending_wake) {
        t_pending_wake->Set();
    }
    t_pending_wake = std::move(wake);
}

// The registered mailbox of a task id on this host, or null.
Mailbox* FindMailbox(const TaskId& task) {
    if (task.slot >= kRouterSlots) {
        return nullptr;
    }
    const RouterSlot& s = Router().slots[task.slot];
    return s.mailbox != nullptr && s.generation == task.generation ? s.mailbox : nullptr;
}

// Queues the message and tells the owner window; the returned event is the one
// to signal.
std::shared_ptr<platform::Event> Queue(Mailbox& mailbox, const CountedPtr<Message>& message) {
    mailbox.queue.Append(message.Get());
    if (mailbox.owner_window != 0) {
        (void)platform::PostMessage(mailbox.owner_window, platform::WM_USER, 0, 0);
    }
    return mailbox.event;
}

// A delivery ends the mailbox's wait for a reply.
std::shared_ptr<platform::Event> Deliver(Mailbox& mailbox, const CountedPtr<Message>& message) {
    RouterRemoveTimed(mailbox.address.slot);
    return Queue(mailbox, message);
}

// Ends the mailbox's timed wait with the code, unless its queue is full.
void EndTimedWait(Mailbox& mailbox, int32_t code) {
    RouterRemoveTimed(mailbox.address.slot);
    if (mailbox.queue.Count() < kMailboxQueueLimit) {
        Queue(mailbox, CountedNew<KernelResultMessage>(code))->Set();
    }
}

// The link has queued what it may: its share of the mailbox, or its bytes.
bool LinkOverShare(const Mailbox& mailbox, uint32_t link) {
    const MessageRouter& r = Router();
    if (r.link_bytes[link] >= kLinkQueuedBytes || r.all_link_bytes >= kAllLinksQueuedBytes) {
        return true;
    }
    if (mailbox.queue.Count() < kMailboxLinkShare) {
        return false;
    }
    int32_t from_link = 0;
    for (const Message* m = mailbox.queue.First(); m != nullptr; m = m->next.Get()) {
        from_link += m->link_bytes != 0 && m->link == link ? 1 : 0;
    }
    return from_link >= kMailboxLinkShare;
}

// The mailbox waits for a reply: it is on the timed list.
bool IsAwaitingReply(const Mailbox& mailbox) {
    const MessageRouter& r = Router();
    for (int32_t i = 0; i < r.timed_count; ++i) {
        if (r.timed[i] == mailbox.address.slot) {
            return true;
        }
    }
    return false;
}

// The mailbox waits, on the timed list, for a reply from the host.
bool IsAwaitingReplyFrom(const Mailbox& mailbox, const HostAddress& host) {
    return IsAwaitingReply(mailbox) && mailbox.awaited == host;
}

// The mailbox waits for a reply from one host of the network, not for
// whatever comes: a synchronous call to a peer.
bool IsAwaitingAPeer(const Mailbox& mailbox) {
    return IsAwaitingReply(mailbox) && !HostAddressIsLocal(mailbox.awaited);
}

int32_t PostRemote(const MessageAddress& destination, const Message& message, const RequestMessage* request) {
    RouterLink* link = g_link.load(std::memory_order_acquire);
    if (link == nullptr || !link->RouteContains(destination.host)) {
        return kResultHostNotReachable;
    }
    const MessageCodec* codec = FindMessageCodec(static_cast<int32_t>(message.module), message.id);
    if (codec == nullptr) {
        return kResultUnknownMessage;
    }
    BinaryStream& s = link->BeginMessage(destination.host);
    WriteTaskId(s, destination.task);
    WriteEnumU16(s, static_cast<int32_t>(message.module));
    StreamWriteU16(s, message.id);
    if (request != nullptr) {
        WriteMessageAddress(s, request->reply);
    }
    codec->writer(message, s);
    link->EndMessage();
    return 0;
}

// The post itself and, for a request, the wait, all under the kernel lock (the
// wait gives it up while it blocks), so that the reply cannot come before the
// wait has begun.
int32_t PostLocked(const MessageAddress& destination, const CountedPtr<Message>& message, int32_t ms) {
    assert(message && "a post needs a message");
    KernelLockGuard guard;
    const RequestMessage* request = nullptr;
    if (message->IsRequest()) {
        request = dynamic_cast<const RequestMessage*>(message.Get());
        if (request == nullptr || !HostAddressIsLocal(request->reply.host) ||
            FindMailbox(request->reply.task) == nullptr) {
            return kResultBadReplyAddress;
        }
    }
    // A post made while another message is being written hands the outer
    // post's destination back when it ends, so that every handle the outer
    // message carries reads where that message goes.
    MessageRouter& r = Router();
    const MessageAddress outer_destination = r.post_destination;
    r.post_destination = destination;
    int32_t result = 0;
    ++t_post_depth;
    if (HostAddressIsLocal(destination.host)) {
        if (Mailbox* mailbox = FindMailbox(destination.task)) {
            HoldWake(Deliver(*mailbox, message));
        } else {
            result = kResultNoSuchMailbox;
        }
    } else {
        result = PostRemote(destination, *message, request);
    }
    --t_post_depth;
    if (t_post_depth > 0) {
        r.post_destination = outer_destination;
    }
    if (t_post_depth > 0 || result != 0 || request == nullptr) {
        return result;
    }
    Mailbox* reply_mailbox = FindMailbox(request->reply.task);
    if (reply_mailbox == nullptr) {
        return kResultBadReplyAddress;
    }
    return MailboxWaitLocked(*reply_mailbox, ms, destination.host);
}

}  // namespace

const MessageRouter& RouterView() {
    return Router();
}

bool RouterIsTimed(uint16_t slot) {
    KernelLockGuard guard;
    const MessageRouter& r = Router();
    for (int32_t i = 0; i < r.timed_count; ++i) {
        if (r.timed[i] == slot) {
            return true;
        }
    }
    return false;
}

int32_t RouterRegister(Mailbox& mailbox) {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    if (r.cursor == kNoSlot) {
        return kResultRouterFull;
    }
    const uint16_t taken = r.cursor;
    r.slots[taken] = {&mailbox, r.generation_counter};
    mailbox.address = {taken, r.generation_counter};
    do {
        r.cursor = static_cast<uint16_t>((r.cursor + 1) % kRouterSlots);
    } while (r.slots[r.cursor].mailbox != nullptr && r.cursor != taken);
    if (r.cursor == taken) {
        r.cursor = kNoSlot;
    }
    ++r.generation_counter;
    return 0;
}

void RouterUnregister(Mailbox& mailbox) {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    if (FindMailbox(mailbox.address) != &mailbox) {
        return;
    }
    const uint16_t slot = mailbox.address.slot;
    RouterRemoveTimed(slot);
    r.slots[slot] = {nullptr, kFreeGeneration};
    if (r.cursor == kNoSlot) {
        r.cursor = slot;
    }
}

void RouterWakeAll() {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    for (uint16_t slot = 0; slot < kRouterSlots; ++slot) {
        Mailbox* mailbox = r.slots[slot].mailbox;
        if (mailbox == nullptr) {
            continue;
        }
        RouterRemoveTimed(slot);
        r.slots[slot] = {nullptr, kFreeGeneration};
        mailbox->event->Set();
    }
    r.cursor = 0;
    r.generation_counter = 0;
    r.timed_count = 0;
}

void RouterAddTimed(uint16_t slot) {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    // A mailbox waits once at a time, so its slot is on the list at most once.
    assert(!RouterIsTimed(slot) && r.timed_count < kRouterSlots);
    if (r.timed_count < kRouterSlots) {
        r.timed[r.timed_count++] = slot;
    }
}

void RouterRemoveTimed(uint16_t slot) {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    if (slot >= kRouterSlots) {
        return;
    }
    if (Mailbox* mailbox = r.slots[slot].mailbox) {
        mailbox->timeout_count = -1;
        mailbox->awaited = {};
    }
    for (int32_t i = 0; i < r.timed_count; ++i) {
        if (r.timed[i] == slot) {
            for (int32_t j = i + 1; j < r.timed_count; ++j) {
                r.timed[j - 1] = r.timed[j];
            }
            --r.timed_count;
            return;
        }
    }
}

// Each entry is visited once: an entry that leaves the list lets the next one
// move into its place.
void RouterTimeoutTick() {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    for (int32_t i = 0; i < r.timed_count;) {
        Mailbox* mailbox = r.slots[r.timed[i]].mailbox;
        if (mailbox == nullptr || mailbox->timeout_count == -1 || --mailbox->timeout_count != 0) {
            ++i;
            continue;
        }
        EndTimedWait(*mailbox, kResultTimedOut);
    }
}

void RouterHostLost(const HostAddress& host) {
    KernelLockGuard guard;
    MessageRouter& r = Router();
    for (int32_t i = 0; i < r.timed_count;) {
        Mailbox* mailbox = r.slots[r.timed[i]].mailbox;
        if (mailbox == nullptr || mailbox->awaited != host) {
            ++i;
            continue;
        }
        EndTimedWait(*mailbox, kResultHostLost);
    }
}

int32_t MessagePost(const MessageAddress& destination, CountedPtr<Message> message, int32_t ms) {
    const int32_t result = PostLocked(destination, message, ms);
    RouterSignalPendingWake();
    return result;
}

void RouterSignalPendingWake() {
    if (t_pending_wake) {
        const std::shared_ptr<platform::Event> wake = std::move(t_pending_wake);
        wake->Set();
    }
}

void InboundDeliver(BinaryStream& stream, const HostAddress& source, uint32_t link) {
    KernelLockGuard guard;
    if (HostAddressIsLocal(source) || source == OwnHostAddress() || link >= kRouterLinks) {
        return;
    }
    const int64_t bytes = std::clamp<int64_t>(stream.ReadableBytes(), 1, kAllLinksQueuedBytes);
    TaskId destination;
    int32_t module = 0;
    uint16_t id = 0;
    ReadTaskId(stream, destination);
    ReadEnumU16(stream, module);
    StreamReadU16(stream, id);
    if (stream.Failed()) {
        return;
    }
    const bool request = id >= kFirstRequestId && id <= 32767;
    MessageAddress reply;
    if (request) {
        ReadMessageAddress(stream, reply);
        // A reply goes back to the host that asked, which names its own
        // mailbox: a request that names another host, or this one, would have
        // this host's replies and errors sent wherever the peer pleases.
        if (stream.Failed() || reply.host != source) {
            return;
        }
    }
    const MessageCodec* codec = FindMessageCodec(module, id);
    if (codec == nullptr) {
        if (request) {
            RouterSendErrorReply(reply, kResultUnknownMessage);
        }
        return;
    }
    CountedPtr<Message> message;
    codec->reader(message, stream);
    // A message cut short or not of the kind its id promises is dropped whole.
    if (!message || stream.Failed()) {
        return;
    }
    if (request) {
        auto* request_message = dynamic_cast<RequestMessage*>(message.Get());
        if (request_message == nullptr) {
            return;
        }
        request_message->reply = reply;
    }
    message->module = static_cast<uint32_t>(module);
    message->id = id;
    message->origin = source;
    message->link_bytes = static_cast<uint32_t>(bytes);
    message->link = link;

    Mailbox* mailbox = FindMailbox(destination);
    // A kernel result ends a wait with its code, and -1 reads as the stop: a
    // peer may end only a wait for a reply from that peer itself, never a
    // serving task's wait or another host's request. Nor does any other
    // message of a peer reach a mailbox that waits for another peer's reply:
    // only the host asked answers. A mailbox that waits, with a time limit,
    // for whatever comes (the updates of a transfer that a peer runs) takes
    // what that peer sends.
    if (mailbox != nullptr && (module == 0 || IsAwaitingAPeer(*mailbox)) && !IsAwaitingReplyFrom(*mailbox, source)) {
        return;
    }
    if (mailbox == nullptr) {
        if (request) {
            RouterSendErrorReply(reply, kResultNoSuchMailbox);
        }
        return;
    }
    if (mailbox->queue.Count() >= kMailboxQueueLimit || LinkOverShare(*mailbox, link)) {
        if (request) {
            RouterSendErrorReply(reply, kResultMailboxFull);
        }
        return;
    }
    MessageRouter& r = Router();
    r.link_bytes[link] += message->link_bytes;
    r.all_link_bytes += message->link_bytes;
    Deliver(*mailbox, message)->Set();
}

void RouterMessageLeft(Message& message) {
    if (message.link_bytes == 0 || message.link >= kRouterLinks) {
        return;
    }
    KernelLockGuard guard;
    MessageRouter& r = Router();
    r.link_bytes[message.link] -= std::min(r.link_bytes[message.link], message.link_bytes);
    r.all_link_bytes -= std::min(r.all_link_bytes, message.link_bytes);
    message.link_bytes = 0;
}

void RouterSendErrorReply(const MessageAddress& reply, int32_t code) {
    KernelLockGuard guard;
    RouterLink* link = g_link.load(std::memory_order_acquire);
    if (link == nullptr) {
        return;
    }
    BinaryStream& s = link->BeginMessage(reply.host);
    WriteTaskId(s, reply.task);
    StreamWriteU16(s, 0);
    StreamWriteU16(s, 0);
    WriteEnumU16(s, code);
    link->EndMessage();
}

void RouterSetLink(RouterLink* link) {
    g_link.store(link, std::memory_order_release);
}

}  // namespace qp
