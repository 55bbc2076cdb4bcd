// CountedPtr: the smart pointer of the counted heap, and the making of counted
// objects and arrays. Copying adds an owner; assigning another pointer adds an
// owner to it and then releases the one held; destruction releases.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "control/runtime/memory/counted_array.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/heap_allocator.h"

namespace qp {

template <typename T>
class CountedPtr {
public:
    CountedPtr() = default;
    CountedPtr(std::nullptr_t) {}
    // Takes an owner's reference to p.
    explicit CountedPtr(T* p) : p_(p) { HeapAddRef(p_); }
    // CountedPtrCopy.
    CountedPtr(const CountedPtr& other) : p_(other.p_) { HeapAddRef(p_); }
    CountedPtr(CountedPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // From a pointer to a derived type, which is then released through T's
    // virtual destructor (or to the same type made const).
    template <typename U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) CountedPtr(const CountedPtr<U>& other)
        : p_(other.Get()) {
        static_assert(std::is_same_v<std::remove_cv_t<U>, std::remove_cv_t<T>> || std::has_virtual_destructor_v<T>,
                      "a counted base needs a virtual destructor");
        HeapAddRef(p_);
    }
    ~CountedPtr() { Release(p_); }

    CountedPtr& operator=(const CountedPtr& other) {
        Reset(other.p_);
        return *this;
    }
    CountedPtr& operator=(CountedPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            Release(old);
        }
        return *this;
    }
    CountedPtr& operator=(T* p) {
        Reset(p);
        return *this;
    }
    CountedPtr& operator=(std::nullptr_t) {
        Reset(nullptr);
        return *this;
    }

    [[nodiscard]] T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    T& operator[](int32_t i) const { return *CountedArrayAt(p_, i); }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const CountedPtr& a, const CountedPtr& b) { return a.p_ == b.p_; }

private:
    // Assigning the pointer already held changes no count.
    void Reset(T* p) {
        if (p == p_) {
            return;
        }
        HeapAddRef(p);
        T* old = std::exchange(p_, p);
        Release(old);
    }
    static void Release(T* p) { HeapRelease(p, &CountedArrayDelete<T>); }

    T* p_ = nullptr;
};

// A new counted T, built in place with the given arguments.
template <typename T, typename... Args>
[[nodiscard]] CountedPtr<T> CountedNew(Args&&... args) {
    static_assert(alignof(T) <= 8, "counted objects are 8-byte aligned");
    void* block = HeapAllocCounted(sizeof(T));
    return CountedPtr<T>(new (block) T(std::forward<Args>(args)...));
}

namespace detail {
template <typename T>
T* BuildCountedArray(void* block, uint32_t n) {
    char* p = static_cast<char*>(block);
    if constexpr (kCountedArrayHasCount<T>) {
        const int32_t no_owner = -1;
        const int32_t count = static_cast<int32_t>(n);
        std::memcpy(p, &no_owner, sizeof no_owner);
        std::memcpy(p + 4, &count, sizeof count);
        p += kCountedArrayHeader;
    }
    T* elements = reinterpret_cast<T*>(p);
    std::uninitialized_default_construct_n(elements, n);
    return elements;
}

// The block bytes for n elements; more than any block can hold when they do
// not fit the region.
template <typename T>
constexpr uint32_t CountedArrayBytes(uint32_t n) {
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T) + (kCountedArrayHasCount<T> ? kCountedArrayHeader : 0);
    return bytes > kHeapRegionSize ? kHeapRegionSize + 1 : static_cast<uint32_t>(bytes);
}
}  // namespace detail

// A counted array of n default-built elements (plain elements are left
// uninitialised). Never null; for a count that comes from outside use
// CountedArrayTryNew.
template <typename T>
[[nodiscard]] CountedPtr<T> CountedArrayNew(uint32_t n) {
    static_assert(alignof(T) <= 8, "counted arrays are 8-byte aligned");
    return CountedPtr<T>(detail::BuildCountedArray<T>(HeapAllocCounted(detail::CountedArrayBytes<T>(n)), n));
}

// As CountedArrayNew, but null when the heap cannot hold the array.
template <typename T>
[[nodiscard]] CountedPtr<T> CountedArrayTryNew(uint32_t n) {
    static_assert(alignof(T) <= 8, "counted arrays are 8-byte aligned");
    void* block = HeapTryAllocCounted(detail::CountedArrayBytes<T>(n));
    if (block == nullptr) {
        return nullptr;
    }
    return CountedPtr<T>(detail::BuildCountedArray<T>(block, n));
}

}  // namespace qp
