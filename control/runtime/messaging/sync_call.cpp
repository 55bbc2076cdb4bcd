// Synchronous calls over the router.
#include "control/runtime/messaging/sync_call.h"

#include "control/runtime/messaging/message_router.h"

namespace qp {

int32_t SyncCall(Mailbox& mailbox, const MessageAddress& destination, uint32_t module,
                 CountedPtr<RequestMessage> request, uint16_t reply_id, CountedPtr<Message>& reply, int32_t ms) {
    request->reply = MailboxAddress(mailbox);
    int32_t result = MessagePost(destination, std::move(request), ms);
    if (result == 0) {
        result = MailboxTake(mailbox, reply);
        if (result == 0 && (reply->module != module || reply->id != reply_id)) {
            result = kResultUnexpectedReply;
        }
    }
    if (result != 0) {
        MailboxRenew(mailbox);
    }
    return result;
}

}  // namespace qp
