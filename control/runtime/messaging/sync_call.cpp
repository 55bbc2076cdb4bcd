// Synchronous calls over the router.
#include "control/runtime/messaging/sync_call.h"

#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/timebase/timebase.h"

namespace qp {
namespace {

// What a message waiting in the mailbox before the request was posted can
// be: a reply that came too late, or one planted beforehand. Neither answers
// this request.
void DropQueued(Mailbox& mailbox) {
    KernelLockGuard guard;
    CountedPtr<Message> stale;
    while (MailboxTake(mailbox, stale) == 0) {
    }
}

}  // namespace

int32_t SyncCall(Mailbox& mailbox, const MessageAddress& destination, uint32_t module,
                 CountedPtr<RequestMessage> request, uint16_t reply_id, CountedPtr<Message>& reply, int32_t ms) {
    DropQueued(mailbox);
    request->reply = MailboxAddress(mailbox);
    const uint32_t start = platform::GetTickCount();
    int32_t result = MessagePost(destination, std::move(request), ms);
    while (result == 0) {
        result = MailboxTake(mailbox, reply);
        if (result != 0) {
            break;
        }
        // Only the host asked answers: a message from any other is no reply
        // to this request, and the wait goes on for what is left of its time.
        if (reply->origin == destination.host) {
            if (reply->module != module || reply->id != reply_id) {
                result = kResultUnexpectedReply;
            }
            break;
        }
        reply = nullptr;
        int32_t left = ms;
        if (ms >= 0) {
            left = ms - static_cast<int32_t>(platform::TickDiff(platform::GetTickCount(), start));
            if (left <= 0) {
                result = kResultTimedOut;
                break;
            }
        }
        result = MailboxWait(mailbox, left, destination.host);
    }
    if (result != 0) {
        MailboxRenew(mailbox);
    }
    return result;
}

}  // namespace qp
