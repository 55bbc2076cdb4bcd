// ResourceHandle: the value by which a registered resource is named on any host:
// its registry's mailbox, a slot and the registration's sequence number. All
// copies of a handle on one host share one count; the last of them to go tells
// the registry that this host no longer holds the resource. A handle written
// into a message for another host makes that host a holder.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// The copies of one handle on this host; changed under the kernel lock.
struct ResourceShareCount {
    uint16_t count = 1;
};

class ResourceHandle {
public:
    // ResourceHandleInit: the empty handle (slot 65535, null registry address,
    // no share count).
    ResourceHandle() = default;
    // ResourceHandleCopy: shares the other's count, which goes up by 1.
    ResourceHandle(const ResourceHandle& other);
    // Takes the other's share; the other is left empty.
    ResourceHandle(ResourceHandle&& other) noexcept;
    // ResourceHandleAssign: nothing when both share one count; otherwise this
    // handle's share ends and it shares the other's.
    ResourceHandle& operator=(const ResourceHandle& other);
    ResourceHandle& operator=(ResourceHandle&& other) noexcept;
    // ResourceHandleDestroy.
    ~ResourceHandle();

    // A handle with a new share count of 1.
    [[nodiscard]] static ResourceHandle ResourceHandleMake(const MessageAddress& registry, uint16_t slot,
                                                           uint32_t sequence);

    // Ends this copy's share and leaves the handle empty. When it was the last
    // copy on this host, posts RM 1 {slot, sequence, 0/0} to the registry.
    void ResourceHandleRelease();

    [[nodiscard]] const MessageAddress& Registry() const { return registry_; }
    [[nodiscard]] uint16_t Slot() const { return slot_; }
    [[nodiscard]] uint32_t Sequence() const { return sequence_; }
    [[nodiscard]] bool IsEmpty() const { return slot_ == kNoSlot; }

private:
    friend struct DirectoryProbe;

    MessageAddress registry_ = kNullMessageAddress;
    uint16_t slot_ = kNoSlot;
    uint32_t sequence_ = 0;
    CountedPtr<ResourceShareCount> share_;
};

// 1 when both name one registration: slots not 65535, slot, sequence and
// registry address equal. Two empty handles are not equal.
[[nodiscard]] bool ResourceHandleEqual(const ResourceHandle& a, const ResourceHandle& b);
[[nodiscard]] bool ResourceHandleNotEqual(const ResourceHandle& a, const ResourceHandle& b);

// Only while a message for another host H is being written: a handle that names
// a resource first adds a hold of H (RM 0 to its registry), then its 16 bytes
// go out: u16 slot, u32 sequence, the registry's address.
BinaryStream& WriteResourceHandle(BinaryStream& s, const ResourceHandle& handle);
// The handle read gets a new share count of 1 (one hold of this host); slot
// 65535, or bytes cut short, give the empty handle.
BinaryStream& ReadResourceHandle(BinaryStream& s, ResourceHandle& handle);

// As a message field.
inline void WriteField(BinaryStream& s, const ResourceHandle& v) {
    WriteResourceHandle(s, v);
}
inline void ReadField(BinaryStream& s, ResourceHandle& v) {
    ReadResourceHandle(s, v);
}

}  // namespace qp
