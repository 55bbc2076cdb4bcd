// Mailboxes: creation and registration, taking, waiting and renewing.
#include "control/runtime/messaging/mailbox.h"

#include <algorithm>
#include <cassert>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {
namespace {

bool IsRegistered(const Mailbox& mailbox) {
    const MessageRouter& r = RouterView();
    return mailbox.address.slot < kRouterSlots && r.slots[mailbox.address.slot].mailbox == &mailbox;
}

// A kernel result at the head of the queue ends the wait with its code and
// leaves the queue; any other message stays for the owner to take.
int32_t TakeKernelResult(Mailbox& mailbox) {
    const Message* first = mailbox.queue.First();
    if (first == nullptr || first->module != 0 || first->id != 0) {
        return 0;
    }
    const auto* result = dynamic_cast<const KernelResultMessage*>(first);
    if (result == nullptr) {
        return 0;
    }
    const int32_t code = result->result;
    CountedPtr<Message> taken;
    mailbox.queue.TakeFirst(taken);
    RouterMessageLeft(*taken);
    return code;
}

}  // namespace

Mailbox::Mailbox(platform::WindowHandle owner)
    : owner_window(owner), event(std::make_shared<platform::Event>(platform::EventReset::Manual)) {
    (void)RouterRegister(*this);
}

Mailbox::~Mailbox() {
    KernelLockGuard guard;
    RouterUnregister(*this);
    for (Message* m = queue.First(); m != nullptr; m = m->next.Get()) {
        RouterMessageLeft(*m);
    }
    queue.Destroy();
}

MessageAddress MailboxAddress(const Mailbox& mailbox) {
    return {{}, mailbox.address};
}

void MailboxSetOwnerWindow(Mailbox& mailbox, platform::WindowHandle owner) {
    KernelLockGuard guard;
    mailbox.owner_window = owner;
}

int32_t MailboxTake(Mailbox& mailbox, CountedPtr<Message>& out) {
    out = nullptr;
    KernelLockGuard guard;
    mailbox.queue.TakeFirst(out);
    if (!out) {
        return kResultNoMessage;
    }
    RouterMessageLeft(*out);
    return 0;
}

int32_t MailboxWait(Mailbox& mailbox, int32_t ms, const HostAddress& awaited) {
    KernelLockGuard guard;
    return MailboxWaitLocked(mailbox, ms, awaited);
}

int32_t MailboxWaitLocked(Mailbox& mailbox, int32_t ms, const HostAddress& awaited) {
    // A wait made while the caller holds the kernel lock more than once would
    // block every delivery to this mailbox.
    assert(!KernelLockIsEnabled() || KernelLockDepth() == 1);
    int32_t result = 0;
    if (!ShutdownFlagIsSet()) {
        if (mailbox.queue.Count() > 0) {
            return 0;
        }
        mailbox.awaited = awaited;
        if (!HostAddressIsLocal(awaited) || ms >= 0) {
            // A time-out shorter than one tick still ends at the next tick.
            if (ms >= 0) {
                mailbox.timeout_count = std::max(1, ms / 100);
            }
            if (IsRegistered(mailbox)) {
                RouterAddTimed(mailbox.address.slot);
            }
        }
        // A post signals the event after it has given up the kernel lock, so a
        // wake can come late, for a message already taken: such a wake finds
        // the queue empty and the wait goes on.
        while (mailbox.queue.Count() == 0 && !ShutdownFlagIsSet()) {
            mailbox.event->Reset();
            if (mailbox.queue.Count() == 0) {
                KernelUnlock();
                RouterSignalPendingWake();
                (void)mailbox.event->Wait();
                KernelLock();
            }
        }
        if (!ShutdownFlagIsSet()) {
            result = TakeKernelResult(mailbox);
            if (!ShutdownFlagIsSet()) {
                return result;
            }
        }
    }
    if (mailbox.queue.Count() == 0) {
        mailbox.queue.Append(CountedNew<Message>(0, kShutdownMessageId).Get());
        return kResultShuttingDown;
    }
    return result;
}

void MailboxRenew(Mailbox& mailbox) {
    KernelLockGuard guard;
    RouterUnregister(mailbox);
    mailbox.awaited = {};
    mailbox.timeout_count = -1;
    (void)RouterRegister(mailbox);
}

}  // namespace qp
