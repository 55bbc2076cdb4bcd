// Address space reserved without access and committed page by page inside.
#pragma once

#include <cstddef>

namespace platform {

[[nodiscard]] size_t PageSize();

class VirtualRegion {
public:
    VirtualRegion() = default;
    ~VirtualRegion() { Release(); }
    VirtualRegion(const VirtualRegion&) = delete;
    VirtualRegion& operator=(const VirtualRegion&) = delete;

    // Reserves `size` bytes of address space (rounded up to pages), none of it
    // accessible. Fails when a region is already held or the system refuses.
    [[nodiscard]] bool Reserve(size_t size);
    // Makes the pages that cover [address, address + size) readable and
    // writable. Refused when any byte of it lies outside the reservation.
    [[nodiscard]] bool Commit(void* address, size_t size);
    // Gives the whole range back; the region can then reserve again.
    void Release();

    [[nodiscard]] char* Base() const { return base_; }

private:
    char* base_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
