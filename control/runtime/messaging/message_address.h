// Addresses of messages: a host, a mailbox slot and generation on that host, and
// their byte forms. Inside the control 0/0 names this host; on the wire this
// host's own identity stands in its place, so a peer never sees 0/0 and this
// host never reads its own identity back.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"

namespace qp {

struct HostAddress {
    uint16_t id = 0;
    uint32_t instance = 0;
    friend bool operator==(const HostAddress&, const HostAddress&) = default;
};

// True for 0/0, this host.
[[nodiscard]] inline bool HostAddressIsLocal(const HostAddress& a) {
    return a.id == 0 && a.instance == 0;
}

// True when a message from `origin` may act for a mailbox on `host`: this
// host's own messages act for any, a peer's only for those of its own host.
[[nodiscard]] inline bool SpeaksForItself(const HostAddress& origin, const HostAddress& host) {
    return HostAddressIsLocal(origin) || origin == host;
}

// This host's identity on the link network; 0/0 until the link layer draws one.
[[nodiscard]] HostAddress OwnHostAddress();
void SetOwnHostAddress(const HostAddress& own);

// A mailbox on its host: a router slot 0 to 99 and the generation it was given.
struct TaskId {
    uint16_t slot = 0;
    uint16_t generation = 0;
    friend bool operator==(const TaskId&, const TaskId&) = default;
};

// The slot of an address that names no mailbox.
inline constexpr uint16_t kNoSlot = 65535;

struct MessageAddress {
    HostAddress host;
    TaskId task;
    friend bool operator==(const MessageAddress&, const MessageAddress&) = default;
};

// {0/0, slot 65535, generation 0}: where a module without a provider is posted.
inline constexpr MessageAddress kNullMessageAddress{{0, 0}, {kNoSlot, 0}};

// u16 id, u32 instance: 6 bytes.
BinaryStream& WriteHostAddress(BinaryStream& s, const HostAddress& host);
BinaryStream& ReadHostAddress(BinaryStream& s, HostAddress& host);
// u16 slot, u16 generation: 4 bytes.
BinaryStream& WriteTaskId(BinaryStream& s, const TaskId& task);
BinaryStream& ReadTaskId(BinaryStream& s, TaskId& task);
// The host, then the task id: 10 bytes.
BinaryStream& WriteMessageAddress(BinaryStream& s, const MessageAddress& address);
BinaryStream& ReadMessageAddress(BinaryStream& s, MessageAddress& address);

}  // namespace qp
