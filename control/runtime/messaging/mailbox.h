// Mailboxes: the queue of messages of one task, module client or control, with
// the event that wakes its owner and an optional owner window that is told of
// every delivery. The router gives each registered mailbox its address.
#pragma once

#include <cstdint>
#include <memory>

#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "platform/sync/event.h"
#include "platform/window/window.h"

namespace qp {

struct Mailbox {
    // MailboxCreate: registers with the router. When every slot is taken the
    // mailbox stays unregistered: its address names no slot and nothing can be
    // delivered to it.
    explicit Mailbox(platform::WindowHandle owner = 0);
    // MailboxDestroy: unregisters and releases every queued message.
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Told of every delivery with WM_USER; 0 when none.
    platform::WindowHandle owner_window = 0;
    TaskId address{kNoSlot, kNoSlot};
    MessageList queue;
    // Remaining 100 ms ticks of the current wait; -1 when it has no limit.
    int32_t timeout_count = -1;
    // The host whose loss ends the current wait; 0/0 when none.
    HostAddress awaited;
    // Manual reset; signalled on every delivery. Shared, so that a post can
    // signal it after giving up the kernel lock even if the mailbox goes
    // meanwhile.
    std::shared_ptr<platform::Event> event;
};

// {0/0, the mailbox's task id}.
[[nodiscard]] MessageAddress MailboxAddress(const Mailbox& mailbox);
void MailboxSetOwnerWindow(Mailbox& mailbox, platform::WindowHandle owner);

// Releases what out held and moves the first queued message into it: 0, or
// 10100 when the queue is empty.
[[nodiscard]] int32_t MailboxTake(Mailbox& mailbox, CountedPtr<Message>& out);

// Waits until a message is queued (0, the message stays queued), the wait ends
// with a kernel result (10002 after `ms` milliseconds, 10004 when `awaited` is
// lost) or the firmware stops (-1, once; later waits return 0). A negative `ms`
// waits without limit. Must not be called with the kernel lock held.
[[nodiscard]] int32_t MailboxWait(Mailbox& mailbox, int32_t ms, const HostAddress& awaited);
// The same, with the kernel lock held exactly once by the caller; the lock is
// given up while the wait blocks.
[[nodiscard]] int32_t MailboxWaitLocked(Mailbox& mailbox, int32_t ms, const HostAddress& awaited);

// Registers the mailbox again under a new address, so that replies to the old
// one are refused. Queued messages stay.
void MailboxRenew(Mailbox& mailbox);

}  // namespace qp
