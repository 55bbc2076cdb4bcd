// The kernel result codes: how the router, the mailboxes and synchronous calls
// report a failure. 0 is success.
#pragma once

#include <cstdint>

namespace qp {

// The firmware is stopping.
inline constexpr int32_t kResultShuttingDown = -1;
// RouterRegister: all 100 slots are taken.
inline constexpr int32_t kResultRouterFull = 1;
// No such mailbox (also: no server for the module).
inline constexpr int32_t kResultNoSuchMailbox = 10000;
// The destination mailbox of a message from a link already holds 500 messages.
inline constexpr int32_t kResultMailboxFull = 10001;
inline constexpr int32_t kResultTimedOut = 10002;
// The host that a wait awaited was dropped, or the links stopped.
inline constexpr int32_t kResultHostLost = 10004;
// Module id outside 0 to 25, or no codec for the message.
inline constexpr int32_t kResultUnknownMessage = 10005;
// MailboxTake: the queue is empty.
inline constexpr int32_t kResultNoMessage = 10100;
inline constexpr int32_t kResultHostNotReachable = 10200;
// A request whose reply address is not a registered mailbox of this host.
inline constexpr int32_t kResultBadReplyAddress = 10201;
// A synchronous call got a reply of another module or id.
inline constexpr int32_t kResultUnexpectedReply = 10300;

}  // namespace qp
