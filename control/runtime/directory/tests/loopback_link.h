// A stream that grows as it is written, and a link that hands every message for
// a peer straight back to this host as if the peer had sent it: for the tests
// of a module's codecs and of its server reached through a link.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/messaging/message_router.h"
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
// here through the codecs of both ways.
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
        ChunkedStream in(stream->Written(), 7);
        InboundDeliver(in, peer_);
    }

    // Messages carried; read under the kernel lock.
    int messages = 0;

private:
    HostAddress peer_;
    std::vector<std::unique_ptr<GrowingStream>> streams_;
};

}  // namespace qp::testing
