// Bytes as lower-case hex, two digits each, for tests that compare wire and
// stored bytes as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qp::testing {

inline std::string HexText(const uint8_t* data, int32_t n) {
    std::string out;
    char two[3];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof(two), "%02x", data[i]);
        out += two;
    }
    return out;
}

}  // namespace qp::testing
