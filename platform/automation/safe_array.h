// One-dimensional safe arrays: an element type, a lower bound and a count, with
// every element access checked against the bounds.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/automation/var_type.h"

namespace platform {

class SafeArray {
public:
    // At most this many elements; larger arrays are refused.
    static constexpr int32_t kMaxElements = 1 << 24;

    // Zero-filled; null when the element type is not one an array can hold or
    // the count is negative or too large.
    [[nodiscard]] static std::unique_ptr<SafeArray> Create(VarType element_type, int32_t lower_bound, int32_t count);

    [[nodiscard]] VarType ElementType() const { return element_type_; }
    // Bytes per element: 1, 2, 4 or 8.
    [[nodiscard]] int32_t ElementSize() const { return element_size_; }
    [[nodiscard]] int32_t LowerBound() const { return lower_bound_; }
    // LowerBound() + Count() - 1.
    [[nodiscard]] int32_t UpperBound() const { return lower_bound_ + count_ - 1; }
    [[nodiscard]] int32_t Count() const { return count_; }
    [[nodiscard]] bool Contains(int32_t index) const { return index >= lower_bound_ && index <= UpperBound(); }

    // Direct access to the elements, Count() * ElementSize() bytes.
    [[nodiscard]] uint8_t* Data() { return data_.data(); }
    [[nodiscard]] const uint8_t* Data() const { return data_.data(); }
    [[nodiscard]] size_t ByteSize() const { return data_.size(); }

    // The element at `index` read or written in T's width, which must be the
    // element size; false (out untouched) outside the bounds or for another width.
    template <typename T>
    [[nodiscard]] bool Get(int32_t index, T& out) const {
        if (!Contains(index) || sizeof(T) != static_cast<size_t>(element_size_)) {
            return false;
        }
        std::memcpy(&out, data_.data() + static_cast<size_t>(index - lower_bound_) * sizeof(T), sizeof(T));
        return true;
    }
    template <typename T>
    [[nodiscard]] bool Put(int32_t index, const T& value) {
        if (!Contains(index) || sizeof(T) != static_cast<size_t>(element_size_)) {
            return false;
        }
        std::memcpy(data_.data() + static_cast<size_t>(index - lower_bound_) * sizeof(T), &value, sizeof(T));
        return true;
    }

private:
    SafeArray(VarType element_type, int32_t element_size, int32_t lower_bound, int32_t count)
        : element_type_(element_type),
          element_size_(element_size),
          lower_bound_(lower_bound),
          count_(count),
          data_(static_cast<size_t>(count) * static_cast<size_t>(element_size)) {}

    VarType element_type_;
    int32_t element_size_;
    int32_t lower_bound_;
    int32_t count_;
    std::vector<uint8_t> data_;
};

}  // namespace platform
