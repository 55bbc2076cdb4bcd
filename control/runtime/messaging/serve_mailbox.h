// The loop of a serving task: wait on the mailbox without limit, hand each
// message taken to the handler, end when the firmware stops.
#pragma once

#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"

namespace qp {

template <typename Handler>
void ServeMailbox(Mailbox& mailbox, Handler&& handle) {
    for (;;) {
        const int32_t result = MailboxWait(mailbox, -1, {});
        if (result == kResultShuttingDown) {
            return;
        }
        CountedPtr<Message> message;
        if (result == 0 && MailboxTake(mailbox, message) == 0) {
            handle(*message);
        }
    }
}

}  // namespace qp
