// Messages: counted objects that name their module and message id. Ids below
// 10000 are one-way (notifications and replies); ids from 10000 are requests,
// which carry the address their reply goes to. Module 0 has one message, the
// kernel result, through which the router reports failures noticed after a post.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_list.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr uint16_t kFirstRequestId = 10000;
// The message a mailbox wait queues when it finds the firmware stopping.
inline constexpr uint16_t kShutdownMessageId = 65535;

struct Message {
    Message(uint32_t module_id, uint16_t message_id) : module(module_id), id(message_id) {}
    // Releases the previous link, then the next link.
    virtual ~Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    [[nodiscard]] bool IsRequest() const { return id >= kFirstRequestId; }

    uint32_t module;
    uint16_t id;
    // The host a message from a link came from; 0/0 for a post on this host.
    // Servers that act on a peer's word check it.
    HostAddress origin;
    // A message from a link: its bytes on the wire (0 for a post on this
    // host) and the link it came over, by which the router bounds what one
    // peer may have queued.
    uint32_t link_bytes = 0;
    uint32_t link = 0;
    // Queue links (MessageList).
    CountedPtr<Message> next;
    CountedPtr<Message> previous;
};

struct RequestMessage : Message {
    RequestMessage(uint32_t module_id, uint16_t message_id) : Message(module_id, message_id) {}

    // Filled in by the sender.
    MessageAddress reply;
};

struct KernelResultMessage : Message {
    explicit KernelResultMessage(int32_t code) : Message(0, 0), result(code) {}

    int32_t result;
};

using MessageList = CountedList<Message>;

}  // namespace qp
