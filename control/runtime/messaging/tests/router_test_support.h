// Fixtures of the router tests: a link layer that keeps what the router sends, a
// stream over received bytes, and module 7's messages with their codecs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "testsupport/runtime_state_scope.h"

namespace qp::testing {

using Bytes = std::vector<uint8_t>;

// True once the condition holds; false after five seconds.
inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps every message that the router sends, with its destination host.
class RecordingLink : public RouterLink {
public:
    std::set<std::pair<uint16_t, uint32_t>> routes;
    std::vector<std::pair<HostAddress, Bytes>> sent;
    // Runs inside BeginMessage, as a link layer that posts a notice of its own would.
    std::function<void()> on_begin;

    [[nodiscard]] bool RouteContains(const HostAddress& host) override {
        return routes.contains({host.id, host.instance});
    }
    [[nodiscard]] BinaryStream& BeginMessage(const HostAddress& destination) override {
        if (on_begin) {
            on_begin();
        }
        streams_.push_back({destination, std::make_unique<MemoryStream>()});
        return *streams_.back().second;
    }
    void EndMessage() override {
        auto [host, stream] = std::move(streams_.back());
        streams_.pop_back();
        const uint8_t* data = stream->Buffer();
        sent.emplace_back(host, Bytes(data, data + stream->WritePosition()));
    }

private:
    std::vector<std::pair<HostAddress, std::unique_ptr<MemoryStream>>> streams_;
};

// Module 7 has 4 one-way and 2 request codecs; each message carries one u32.
inline constexpr uint32_t kTestModule = 7;

struct TestNote : Message {
    explicit TestNote(uint16_t message_id, uint32_t v = 0) : Message(kTestModule, message_id), value(v) {}
    uint32_t value;
};

struct TestRequest : RequestMessage {
    explicit TestRequest(uint16_t message_id, uint32_t v = 0) : RequestMessage(kTestModule, message_id), value(v) {}
    uint32_t value;
};

inline void WriteTestNote(const Message& m, BinaryStream& s) {
    StreamWriteU32(s, static_cast<const TestNote&>(m).value);
}
inline void ReadTestNote(CountedPtr<Message>& out, BinaryStream& s) {
    CountedPtr<TestNote> note = CountedNew<TestNote>(0);
    StreamReadU32(s, note->value);
    out = note;
}
inline void WriteTestRequest(const Message& m, BinaryStream& s) {
    StreamWriteU32(s, static_cast<const TestRequest&>(m).value);
}
inline void ReadTestRequest(CountedPtr<Message>& out, BinaryStream& s) {
    CountedPtr<TestRequest> request = CountedNew<TestRequest>(0);
    StreamReadU32(s, request->value);
    out = request;
}

inline constexpr MessageCodec kTestNoteCodecs[4] = {{WriteTestNote, ReadTestNote},
                                                    {WriteTestNote, ReadTestNote},
                                                    {WriteTestNote, ReadTestNote},
                                                    {WriteTestNote, ReadTestNote}};
inline constexpr MessageCodec kTestRequestCodecs[2] = {{WriteTestRequest, ReadTestRequest},
                                                       {WriteTestRequest, ReadTestRequest}};
inline constexpr CodecTableRow kTestRow{4, kTestNoteCodecs, 2, kTestRequestCodecs};

// A running runtime with an empty router, this host's identity 0x0102/0x0A0B0C0D,
// the test codecs in module 7's place and the recording link; all undone at the
// end, module 7's own row (when the program has one) put back.
class RouterTest : public ::testing::Test {
protected:
    RouterTest() : module7_row_(CodecTableRowOf(static_cast<int32_t>(kTestModule))) {
        RouterWakeAll();
        SetOwnHostAddress(kOwnHost);
        CodecTableSetRow(kTestModule, &kTestRow);
        RouterSetLink(&link);
    }
    ~RouterTest() override {
        RouterSetLink(nullptr);
        CodecTableSetRow(kTestModule, module7_row_);
        SetOwnHostAddress({});
        RouterWakeAll();
    }

public:
    static constexpr HostAddress kOwnHost{0x0102, 0x0A0B0C0D};
    static constexpr HostAddress kRemoteHost{0x0304, 0x11223344};

protected:
    testsupport::RuntimeStateScope runtime;
    RecordingLink link;

private:
    const CodecTableRow* module7_row_;
};

}  // namespace qp::testing
