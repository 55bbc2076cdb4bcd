// A module's message codecs as a peer sees them: the bytes a class's writer
// makes, those bytes read back in small chunks, and one class's round trip
// with every field set apart from the others.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/directory/tests/loopback_link.h"

namespace qp::testing {

inline Bytes CodecWritten(int32_t module, const Message& message) {
    GrowingStream s;
    const MessageCodec* codec = FindMessageCodec(module, message.id);
    EXPECT_NE(codec, nullptr) << message.id;
    if (codec != nullptr) {
        codec->writer(message, s);
    }
    return s.Written();
}

// Null when the reader failed or left bytes over.
inline CountedPtr<Message> CodecReadBack(int32_t module, uint16_t id, const Bytes& bytes) {
    ChunkedStream s(bytes, 5);
    CountedPtr<Message> message;
    const MessageCodec* codec = FindMessageCodec(module, id);
    EXPECT_NE(codec, nullptr) << id;
    if (codec == nullptr) {
        return nullptr;
    }
    codec->reader(message, s);
    if (s.Failed() || s.ReadableBytes() != 0) {
        return nullptr;
    }
    return message;
}

// The module's row has a codec for exactly the ids 0 to one_way - 1 and 10000
// to 10000 + requests - 1.
inline void ExpectCodecRowCovers(int32_t module, uint16_t one_way, uint16_t requests) {
    for (uint16_t id = 0; id < one_way; ++id) {
        EXPECT_NE(FindMessageCodec(module, id), nullptr) << id;
    }
    for (uint16_t id = kFirstRequestId; id < kFirstRequestId + requests; ++id) {
        EXPECT_NE(FindMessageCodec(module, id), nullptr) << id;
    }
    EXPECT_EQ(FindMessageCodec(module, one_way), nullptr);
    EXPECT_EQ(FindMessageCodec(module, static_cast<uint16_t>(kFirstRequestId + requests)), nullptr);
}

template <typename T>
concept HasStatus = requires(T t) {
    t.Status;
};

// `fill(field, seed)` gives each field a sample value of its own and
// `same(a, b)` compares two fields; they come from the module's test, where
// the overloads for its own field types are.
template <typename Class, typename Fill, typename Same>
void ExpectCodecRoundTrip(int32_t module, Fill fill, Same same) {
    SCOPED_TRACE(Class::kId);
    CountedPtr<Class> sent = CountedNew<Class>();
    int seed = 1;
    std::apply([&](auto&... fields) { (fill(fields, seed++), ...); }, sent->Tie());
    if constexpr (HasStatus<Class>) {
        sent->Status = 0x0A0B0C0D;
    }
    CountedPtr<Message> message = CodecReadBack(module, Class::kId, CodecWritten(module, *sent));
    auto* got = dynamic_cast<Class*>(message.Get());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->module, module);
    EXPECT_EQ(got->id, Class::kId);
    std::apply(
        [&](auto&... expected) {
            std::apply([&](auto&... actual) { EXPECT_TRUE((same(expected, actual) && ...)); }, got->Tie());
        },
        sent->Tie());
    if constexpr (HasStatus<Class>) {
        EXPECT_EQ(got->Status, 0x0A0B0C0Du);
    }
}

}  // namespace qp::testing
