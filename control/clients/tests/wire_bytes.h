// Expected wire bytes put together from parts: the bytes of a double or a
// 32-bit word and byte strings one after the other; and a message read back
// from bytes as its class.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"

namespace qp::testing {

inline Bytes F64(double v) {
    const uint64_t b = std::bit_cast<uint64_t>(v);
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(b >> (8 * i)));
    }
    return out;
}

inline Bytes U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

template <typename Class>
CountedPtr<Class> ReadAs(const Bytes& bytes) {
    CountedPtr<Message> message = CodecReadBack(static_cast<int32_t>(Class::kModule), Class::kId, bytes);
    return CountedPtr<Class>(dynamic_cast<Class*>(message.Get()));
}

}  // namespace qp::testing
