// The loop of a serving task: wait on the mailbox without limit, hand each
// message taken to the handler, end when the firmware stops.
//
// The stop is read from the shutdown flag: a wait's -1 alone could be a code
// that some sender put in a kernel result.
#pragma once

#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {

// True when a serving task's wait result means the firmware stops.
[[nodiscard]] inline bool ServingEnds(int32_t wait_result) {
    return wait_result == kResultShuttingDown && ShutdownFlagIsSet();
}

template <typename Handler>
void ServeMailbox(Mailbox& mailbox, Handler&& handle) {
    for (;;) {
        const int32_t result = MailboxWait(mailbox, -1, {});
        if (ServingEnds(result)) {
            return;
        }
        CountedPtr<Message> message;
        if (result == 0 && MailboxTake(mailbox, message) == 0) {
            handle(*message);
        }
    }
}

}  // namespace qp
