// The message router: the one table of 100 mailbox slots through which every
// message is posted. A local destination gets the message in its queue at once;
// a remote one gets it through the link layer. A request's post waits until a
// message arrives in its reply mailbox, the time-out passes, the awaited host is
// lost or the firmware stops. The router and every mailbox queue belong to the
// kernel lock.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

inline constexpr int32_t kRouterSlots = 100;
// Messages from a link are refused once their mailbox holds this many.
inline constexpr int32_t kMailboxQueueLimit = 500;
// What one link may have queued, so that no peer can stop the others: half of
// any mailbox, and bytes on the wire in all mailboxes together; beyond them
// its messages are refused as by a full mailbox. The links' messages together
// are bounded too, well inside the counted heap.
inline constexpr int32_t kMailboxLinkShare = kMailboxQueueLimit / 2;
inline constexpr uint32_t kLinkQueuedBytes = 1u << 20;
inline constexpr uint32_t kAllLinksQueuedBytes = 16u << 20;
// The links whose messages are counted apart: link indexes from 0 to 63.
inline constexpr uint32_t kRouterLinks = 64;
// The generation of a free slot.
inline constexpr uint16_t kFreeGeneration = 65535;

struct RouterSlot {
    // Not counted: a mailbox unregisters itself before it goes.
    Mailbox* mailbox = nullptr;
    uint16_t generation = 0;
};

struct MessageRouter {
    // The next free slot; kNoSlot when every slot is taken.
    uint16_t cursor = 0;
    RouterSlot slots[kRouterSlots];
    int16_t timed_count = 0;
    // Slots whose current wait can end by time-out or host loss.
    uint16_t timed[kRouterSlots] = {};
    // Given to the next registration, then incremented (wrapping).
    uint16_t generation_counter = 0;
    // Destination of the latest outermost post that passed its request check,
    // or of the post in progress; a post nested in another gives the outer one's
    // back when it ends. A codec writer inside a remote post reads its host.
    MessageAddress post_destination;
    // Bytes on the wire of the messages from links queued in mailboxes, by
    // link and in all.
    uint32_t link_bytes[kRouterLinks] = {};
    uint32_t all_link_bytes = 0;
};

// The router's state, to be read under the kernel lock.
[[nodiscard]] const MessageRouter& RouterView();
// True when the slot is on the timed list.
[[nodiscard]] bool RouterIsTimed(uint16_t slot);

// 0, or 1 when every slot is taken.
[[nodiscard]] int32_t RouterRegister(Mailbox& mailbox);
// Frees the mailbox's slot when the mailbox holds it; otherwise changes nothing.
void RouterUnregister(Mailbox& mailbox);
// At the firmware stop: frees every slot and wakes its mailbox; the router then
// starts again from slot 0 and generation 0.
void RouterWakeAll();
void RouterAddTimed(uint16_t slot);
// Ends the slot's timed wait bookkeeping: no time-out, no awaited host.
void RouterRemoveTimed(uint16_t slot);
// About every 100 ms: counts down every timed wait; one that reaches 0 ends
// with 10002.
void RouterTimeoutTick();
// Ends every timed wait on exactly this host with 10004.
void RouterHostLost(const HostAddress& host);

// Posts the message (released whatever happens) and, for a request made outside
// any other post, waits up to `ms` milliseconds (negative: no limit) for the
// reply, which stays in the reply mailbox. Returns 0 or a kernel result.
[[nodiscard]] int32_t MessagePost(const MessageAddress& destination, CountedPtr<Message> message, int32_t ms);
// Signals the mailbox of this thread's latest local post, whose signal waits
// until the kernel lock is given up. A mailbox wait calls it before it blocks.
void RouterSignalPendingWake();

// Reads one complete message that arrived over a link (its index below
// kRouterLinks) from the source host and queues it, stamped with that origin;
// a request that cannot be delivered gets an error reply. A source that names
// this host is no peer, and a request whose reply address names another host
// than its source has nowhere to be answered: such messages are dropped, and
// so is a message for a mailbox that waits for a reply from another host.
void InboundDeliver(BinaryStream& stream, const HostAddress& source, uint32_t link = 0);
// A message leaves a mailbox's queue: what its link has queued goes down, and
// the message counts as this host's own should it be posted on.
void RouterMessageLeft(Message& message);
// Sends a kernel result over the link to a remote requester; no route check.
void RouterSendErrorReply(const MessageAddress& reply, int32_t code);

// What the router needs of the link layer, called with the kernel lock held.
class RouterLink {
public:
    virtual ~RouterLink() = default;
    // RouteTable::Contains.
    [[nodiscard]] virtual bool RouteContains(const HostAddress& host) = 0;
    // Packetizer::BeginMessage: the bytes written to the stream until EndMessage
    // form one message for that host.
    [[nodiscard]] virtual BinaryStream& BeginMessage(const HostAddress& destination) = 0;
    virtual void EndMessage() = 0;
};

// Installs the link layer; null (the default) leaves every remote host
// unreachable.
void RouterSetLink(RouterLink* link);

}  // namespace qp
