// Where a counted block keeps its count word: in the 4 bytes before a single
// object, or before the element count of an array that carries one.
#pragma once

#include <cstdint>
#include <cstring>

namespace qp {

inline char* CountWordOf(const void* object) {
    char* p = const_cast<char*>(static_cast<const char*>(object));
    int32_t before;
    std::memcpy(&before, p - 4, sizeof before);
    // An element count (never negative) stands between an array's count word
    // and its first element; owner counts are always negative.
    return before >= 0 ? p - 8 : p - 4;
}

}  // namespace qp
