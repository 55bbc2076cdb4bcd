// Message addresses on the wire.
#include "control/runtime/messaging/message_address.h"

#include <atomic>

namespace qp {
namespace {

// Both fields in one word, so that any thread reads a whole identity.
constinit std::atomic<uint64_t> g_own_host{0};

}  // namespace

HostAddress OwnHostAddress() {
    const uint64_t packed = g_own_host.load(std::memory_order_acquire);
    // The id sits in bits 32 to 47 and the instance in the low 32, so id 2 with instance 5 is
    // 0x200000005; the narrowing cast drops the id.
    return {static_cast<uint16_t>(packed >> 32), static_cast<uint32_t>(packed)};
}

void SetOwnHostAddress(const HostAddress& own) {
    // Widened before the shift, since shifting a promoted 16-bit id by 32 would be undefined.
    g_own_host.store(static_cast<uint64_t>(own.id) << 32 | own.instance, std::memory_order_release);
}

BinaryStream& WriteHostAddress(BinaryStream& s, const HostAddress& host) {
    const HostAddress wire = HostAddressIsLocal(host) ? OwnHostAddress() : host;
    StreamWriteU16(s, wire.id);
    return StreamWriteU32(s, wire.instance);
}

BinaryStream& ReadHostAddress(BinaryStream& s, HostAddress& host) {
    HostAddress wire = host;
    StreamReadU16(s, wire.id);
    StreamReadU32(s, wire.instance);
    // Compared only once both fields are read, as an id alone does not identify a host.
    host = wire == OwnHostAddress() ? HostAddress{} : wire;
    return s;
}

BinaryStream& WriteTaskId(BinaryStream& s, const TaskId& task) {
    StreamWriteU16(s, task.slot);
    return StreamWriteU16(s, task.generation);
}

// The slot is not range-checked here; the router's mailbox lookup turns down slots from 100 and
// stale generations.
BinaryStream& ReadTaskId(BinaryStream& s, TaskId& task) {
    StreamReadU16(s, task.slot);
    return StreamReadU16(s, task.generation);
}

// A request's reply address has host 0/0, so the peer receives this host's identity to answer to.
BinaryStream& WriteMessageAddress(BinaryStream& s, const MessageAddress& address) {
    WriteHostAddress(s, address.host);
    return WriteTaskId(s, address.task);
}

BinaryStream& ReadMessageAddress(BinaryStream& s, MessageAddress& address) {
    ReadHostAddress(s, address.host);
    return ReadTaskId(s, address.task);
}

}  // namespace qp
