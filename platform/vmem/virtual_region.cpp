// Reserved regions on mmap(PROT_NONE) and commits by mprotect.
#include "platform/vmem/virtual_region.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

bool VirtualRegion::Reserve(size_t size) {
    if (base_ != nullptr || size == 0) {
        return false;
    }
    const size_t page = PageSize();
    // Keeps the rounding below from overflowing; a wrapped sum would reserve far too little.
    if (size > SIZE_MAX - page) {
        return false;
    }
    // With 4096-byte pages, 4097 becomes 8192 and 4096 stays as it is.
    const size_t rounded = (size + page - 1) / page * page;
    void* p = mmap(nullptr, rounded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        return false;
    }
    base_ = static_cast<char*>(p);
    size_ = rounded;
    return true;
}

bool VirtualRegion::Commit(void* address, size_t size) {
    const auto begin = reinterpret_cast<uintptr_t>(address);
    const auto base = reinterpret_cast<uintptr_t>(base_);
    // Compares offsets instead of computing begin + size, which could wrap. The third test must
    // come before the last, as it keeps size_ - (begin - base) from going below zero.
    if (base_ == nullptr || begin < base || begin - base > size_ || size > size_ - (begin - base)) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    const uintptr_t page = PageSize();
    // mprotect needs a page-aligned start. Rounding outward stays inside the reservation, because
    // base_ and size_ are both multiples of the page size.
    const uintptr_t first = begin / page * page;
    const uintptr_t end = (begin + size + page - 1) / page * page;
    return mprotect(reinterpret_cast<void*>(first), end - first, PROT_READ | PROT_WRITE) == 0;
}

void VirtualRegion::Release() {
    if (base_ != nullptr) {
        munmap(base_, size_);
        // The null base marks the region as empty: a second Release does nothing, and Reserve
        // accepts again.
        base_ = nullptr;
        size_ = 0;
    }
}

}  // namespace platform
