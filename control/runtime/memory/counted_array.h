// Counted arrays and the deleter of each counted type. An array whose elements
// have a destructor carries its element count in the word before the first
// element, with the count word before that; an array of plain elements is a
// plain counted block.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "control/runtime/memory/counted_heap.h"

namespace qp {

// Bytes between the block's object and the first element of a counted array
// that carries an element count: the array's own count word and the count.
// (The object's 4-byte count word plus these 8 keep the elements 8-aligned.)
inline constexpr uint32_t kCountedArrayHeader = 8;

template <typename T>
inline constexpr bool kCountedArrayHasCount = !std::is_trivially_destructible_v<T>;

template <typename T>
[[nodiscard]] T* CountedArrayAt(T* array, int32_t i) {
    return array + i;
}

// The deleter handed to HeapRelease for T: destroys the object, or each element
// of an array from the first to the last, and frees the block. A type with a
// virtual destructor is destroyed through it.
template <typename T>
void CountedArrayDelete(void* object) {
    using U = std::remove_cv_t<T>;
    if constexpr (kCountedArrayHasCount<U>) {
        char* p = static_cast<char*>(object);
        int32_t count;
        std::memcpy(&count, p - 4, sizeof count);
        if (count >= 0) {
            U* elements = static_cast<U*>(object);
            for (int32_t i = 0; i < count; ++i) {
                elements[i].~U();
            }
            HeapFreeCounted(p - kCountedArrayHeader);
            return;
        }
        static_cast<U*>(object)->~U();
    }
    HeapFreeCounted(object);
}

}  // namespace qp
