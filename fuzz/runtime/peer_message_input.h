// The input of the module fuzz targets, as messages that arrive from a peer:
// the first byte sets the size of the chunks the stream hands out; then each
// message is a kind byte, a length byte and the bytes the peer sent (for a
// request its reply address first). Each is read by its codec and delivered by
// the router with the header a link puts in front of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace peerfuzz {

inline void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct Kind {
    uint16_t module;
    uint16_t id;
};

inline constexpr qp::HostAddress kPeer{0x0304, 0x11223344};

// The header that the router reads in front of a message from a link.
inline std::vector<uint8_t> WithHeader(const qp::TaskId& to, const Kind& kind, const uint8_t* data, size_t size) {
    qp::MemoryStream header;
    qp::WriteTaskId(header, to);
    qp::StreamWriteU16(header, kind.module);
    qp::StreamWriteU16(header, kind.id);
    std::vector<uint8_t> bytes(header.Buffer(), header.Buffer() + header.WritePosition());
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// Delivers every message of the input (at least one byte) to the task `to`.
inline void DeliverAll(const uint8_t* data, size_t size, const std::vector<Kind>& kinds, const qp::TaskId& to) {
    const int32_t chunk = data[0] % 16 + 5;
    for (size_t at = 1; at + 2 <= size;) {
        const Kind kind = kinds[data[at] % kinds.size()];
        const size_t length = std::min<size_t>(size - at - 2, data[at + 1]);
        const uint8_t* payload = data + at + 2;
        at += 2 + length;
        qp::ChunkedStream s(WithHeader(to, kind, payload, length), chunk);
        qp::InboundDeliver(s, kPeer);
    }
}

}  // namespace peerfuzz
