// Expected wire bytes put together from parts: the 8 bytes of a double and
// byte strings one after the other.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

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

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

}  // namespace qp::testing
