// Synchronous calls: a request posted to a server with the caller's own mailbox
// as its reply address, the wait for the reply, and the check that the reply is
// the one expected. Every failure gives the caller's mailbox a new address, so
// that a reply that comes late finds its address dead and is refused.
#pragma once

#include <cstdint>
#include <utility>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// How long a request waits for its reply, as a rule.
inline constexpr int32_t kRequestTimeoutMs = 1000;

// Posts the request with {0/0, the mailbox's address} as reply address and waits
// up to `ms` milliseconds (negative: no limit), counted in the clock loop's
// 100 ms ticks: the wait ends at the tick at which its time is up, up to a tick
// early, and late by the time the clock thread takes to wake for each tick. The
// reply is the first message from the destination's host that arrives after
// the post: what waited in the mailbox before is dropped, and messages from
// other hosts are dropped while the wait goes on. 0 when the reply is message
// reply_id of the module, with the reply in out. Otherwise the post's or the
// wait's kernel result, or 10300 for another message (left in out), each after
// the mailbox was renewed.
[[nodiscard]] int32_t SyncCall(Mailbox& mailbox, const MessageAddress& destination, uint32_t module,
                               CountedPtr<RequestMessage> request, uint16_t reply_id, CountedPtr<Message>& reply,
                               int32_t ms);

// The same for a reply class with its module and id (ModuleMessage): 10300 also
// when the reply has the expected module and id but another class.
template <typename Reply>
[[nodiscard]] int32_t SyncCallFor(Mailbox& mailbox, const MessageAddress& destination,
                                  CountedPtr<RequestMessage> request, CountedPtr<Reply>& reply, int32_t ms) {
    reply = nullptr;
    CountedPtr<Message> taken;
    const int32_t result = SyncCall(mailbox, destination, Reply::kModule, std::move(request), Reply::kId, taken, ms);
    if (result != 0) {
        return result;
    }
    reply = CountedPtr<Reply>(dynamic_cast<Reply*>(taken.Get()));
    if (!reply) {
        MailboxRenew(mailbox);
        return kResultUnexpectedReply;
    }
    return 0;
}

}  // namespace qp
