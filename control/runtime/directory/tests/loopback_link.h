// A stream that grows as it is written, and a link that hands every message for
// a peer straight back to this host as if the peer had sent it: for the tests
// of a module's codecs and of its server reached through a link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/directory/tests/directory_test_support.h"

namespace qp::testing {

// Written bytes, held in a vector that doubles when full.
class GrowingStream : public BinaryStream {
public:
    [[nodiscard]] bool Refill() override { return false; }
    void Grow() override {
        bytes_.resize(bytes_.empty() ? 64 : bytes_.size() * 2);
        StreamReattach(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    }
    [[nodiscard]] int64_t ReadableBytes() const override { return 0; }

    [[nodiscard]] Bytes Written() const { return Bytes(bytes_.begin(), bytes_.begin() + WritePosition()); }

private:
    std::vector<uint8_t> bytes_;
};

// Routes to one peer; whatever the router sends there arrives back on this
// host from that peer, read in chunks of 7 bytes. A mailbox address that the
// peer names is this host's, so a provider registered as the peer's is served
// here through the codecs of both ways. A request comes back naming the peer
// as the host to reply to, as a request from the peer does, and its replies
// go out through the link and come back again.
class LoopbackLink : public RouterLink {
public:
    explicit LoopbackLink(const HostAddress& peer) : peer_(peer) {}

    [[nodiscard]] bool RouteContains(const HostAddress& host) override { return host == peer_; }
    [[nodiscard]] BinaryStream& BeginMessage(const HostAddress&) override {
        streams_.push_back(std::make_unique<GrowingStream>());
        return *streams_.back();
    }
    void EndMessage() override {
        const std::unique_ptr<GrowingStream> stream = std::move(streams_.back());
        streams_.pop_back();
        ++messages;
        ChunkedStream in(AsThePeersRequest(stream->Written()), 7);
        InboundDeliver(in, peer_);
    }

    // Messages carried; read under the kernel lock.
    int messages = 0;

private:
    // The message with this host in a request's reply address replaced by the
    // peer.
    [[nodiscard]] std::vector<uint8_t> AsThePeersRequest(std::vector<uint8_t> bytes) const {
        ChunkedStream in(bytes, std::max<int32_t>(1, static_cast<int32_t>(bytes.size())));
        TaskId destination;
        int32_t module = 0;
        uint16_t id = 0;
        MessageAddress reply;
        ReadTaskId(in, destination);
        ReadEnumU16(in, module);
        StreamReadU16(in, id);
        if (in.Failed() || id < kFirstRequestId || ReadMessageAddress(in, reply).Failed() ||
            !(HostAddressIsLocal(reply.host) || reply.host == OwnHostAddress())) {
            return bytes;
        }
        const auto header = [&](const MessageAddress& to) {
            GrowingStream out;
            WriteTaskId(out, destination);
            WriteEnumU16(out, module);
            StreamWriteU16(out, id);
            WriteMessageAddress(out, to);
            return out.Written();
        };
        const size_t length = header(reply).size();
        std::vector<uint8_t> patched = header({peer_, reply.task});
        patched.insert(patched.end(), bytes.begin() + static_cast<std::ptrdiff_t>(length), bytes.end());
        return patched;
    }

    HostAddress peer_;
    std::vector<std::unique_ptr<GrowingStream>> streams_;
};

}  // namespace qp::testing
