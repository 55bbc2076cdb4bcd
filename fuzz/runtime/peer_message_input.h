// The input of the module fuzz targets, as messages that arrive from peers:
// the first byte sets the size of the chunks the stream hands out; then each
// message is a kind byte, a source byte (see SourceOf), a u16 length (low
// byte first) and the bytes the peer sent (for a request its reply address
// first). Each is read by its codec and delivered by the router with the
// header a link puts in front of it, as coming from that source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "fuzz/check.h"

namespace peerfuzz {

using qpfuzz::Check;

struct Kind {
    uint16_t module;
    uint16_t id;
};

inline constexpr qp::HostAddress kPeer{0x0304, 0x11223344};
inline constexpr qp::HostAddress kOtherPeer{0x0506, 0x55667788};

// The source a message names, by its selector: the peer, another host, this
// host by its address or as 0/0, or any host, whose six bytes (u16 id, u32
// instance) then follow at `at`, which moves past them.
inline qp::HostAddress SourceOf(uint8_t selector, const uint8_t* data, size_t size, size_t& at) {
    switch (selector % 5) {
        case 0:
            return kPeer;
        case 1:
            return kOtherPeer;
        case 2:
            return qp::OwnHostAddress();
        case 3:
            return {};
        default:
            break;
    }
    uint8_t bytes[6] = {};
    const size_t n = std::min<size_t>(size - at, sizeof bytes);
    std::copy(data + at, data + at + n, bytes);
    at += n;
    return {static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
            static_cast<uint32_t>(bytes[2]) | static_cast<uint32_t>(bytes[3]) << 8 |
                static_cast<uint32_t>(bytes[4]) << 16 | static_cast<uint32_t>(bytes[5]) << 24};
}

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
    for (size_t at = 1; at + 4 <= size;) {
        const Kind kind = kinds[data[at] % kinds.size()];
        const uint8_t selector = data[at + 1];
        const size_t declared = static_cast<size_t>(data[at + 2] | data[at + 3] << 8);
        at += 4;
        const qp::HostAddress source = SourceOf(selector, data, size, at);
        const size_t length = std::min(size - at, declared);
        const uint8_t* payload = data + at;
        at += length;
        qp::ChunkedStream s(WithHeader(to, kind, payload, length), chunk);
        qp::InboundDeliver(s, source);
    }
}

// The bytes that the codec of the message's module and id writes of it.
inline std::vector<uint8_t> Written(const qp::MessageCodec& codec, const qp::Message& message) {
    qp::MemoryStream s;
    codec.writer(message, s);
    Check(!s.Failed());
    return std::vector<uint8_t>(s.Buffer(), s.Buffer() + s.WritePosition());
}

// What a message that its codec read writes reads back, whole, to a message
// of the same kind that writes it again.
inline void CheckRewrites(const qp::Message& message) {
    const qp::MessageCodec* codec = qp::FindMessageCodec(static_cast<int32_t>(message.module), message.id);
    Check(codec != nullptr);
    const std::vector<uint8_t> first = Written(*codec, message);
    qp::MemoryStream in;
    for (uint8_t b : first) {
        qp::StreamWriteU8(in, b);
    }
    qp::CountedPtr<qp::Message> again;
    codec->reader(again, in);
    Check(again && !in.Failed() && in.ReadPosition() == in.WritePosition());
    const qp::Message& read = *again;
    Check(typeid(read) == typeid(message));
    Check(Written(*codec, read) == first);
}

}  // namespace peerfuzz
