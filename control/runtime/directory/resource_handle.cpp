// Resource handles: shared counts, hold notices and the byte form.
#include "control/runtime/directory/resource_handle.h"

#include <utility>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {
namespace {

// Holds are counted on two levels: copies of a handle on one host share a count, and the registry
// counts holds per host. The copy that brings the shared count to 0 posts the release notice.
// Writing a handle posts an add notice for the destination, and reading it there starts a fresh
// count whose end gives that hold back.
template <typename Notice>
void PostHolderNotice(const MessageAddress& registry, uint16_t slot, uint32_t sequence, const HostAddress& holder) {
    CountedPtr<Notice> notice = CountedNew<Notice>();
    notice->slot = slot;
    notice->sequence = sequence;
    notice->holder = holder;
    (void)MessagePost(registry, notice, kRequestTimeoutMs);
}

}  // namespace

ResourceHandle::ResourceHandle(const ResourceHandle& other)
    : registry_(other.registry_), slot_(other.slot_), sequence_(other.sequence_), share_(other.share_) {
    if (share_) {
        // Copies may live on different threads, so the shared count changes under the kernel lock.
        // An empty handle has no count to raise.
        KernelLockGuard guard;
        ++share_->count;
    }
}

ResourceHandle::ResourceHandle(ResourceHandle&& other) noexcept
    : registry_(other.registry_), slot_(other.slot_), sequence_(other.sequence_), share_(std::move(other.share_)) {
    // Moving share_ leaves these plain fields as they were. Without the reset the source would
    // still report IsEmpty() as false. The count stays the same, since one copy replaces another.
    other.registry_ = kNullMessageAddress;
    other.slot_ = kNoSlot;
    other.sequence_ = 0;
}

ResourceHandle& ResourceHandle::operator=(const ResourceHandle& other) {
    // This covers self-assignment and also two empty handles, whose shares are both null.
    if (share_ == other.share_) {
        return *this;
    }
    // The copy raises the other's count before this handle's old share ends. The move then empties
    // the copy, so its destructor posts nothing.
    ResourceHandle copy(other);
    return *this = std::move(copy);
}

ResourceHandle& ResourceHandle::operator=(ResourceHandle&& other) noexcept {
    // On self-assignment the release would empty the handle before its own fields were taken.
    if (this != &other) {
        ResourceHandleRelease();
        registry_ = std::exchange(other.registry_, kNullMessageAddress);
        slot_ = std::exchange(other.slot_, kNoSlot);
        sequence_ = std::exchange(other.sequence_, 0);
        share_ = std::move(other.share_);
    }
    return *this;
}

ResourceHandle::~ResourceHandle() {
    ResourceHandleRelease();
}

ResourceHandle ResourceHandle::ResourceHandleMake(const MessageAddress& registry, uint16_t slot, uint32_t sequence) {
    ResourceHandle handle;
    handle.registry_ = registry;
    handle.slot_ = slot;
    handle.sequence_ = sequence;
    handle.share_ = CountedNew<ResourceShareCount>();
    return handle;
}

void ResourceHandle::ResourceHandleRelease() {
    if (share_) {
        bool last = false;
        {
            // Decrement and test share one lock section, so just one copy sees 0: of two released
            // together, one reads 1 and the other 0.
            KernelLockGuard guard;
            last = --share_->count == 0;
        }
        if (last) {
            // The notice needs the registry, slot and sequence, so it is posted before they are
            // cleared, and after the kernel lock is left.
            PostHolderNotice<RMReleaseHolderMessage>(registry_, slot_, sequence_, {});
        }
        // With the share gone, a second release, such as the destructor's after an explicit call,
        // posts nothing.
        share_ = nullptr;
    }
    registry_ = kNullMessageAddress;
    slot_ = kNoSlot;
    sequence_ = 0;
}

bool ResourceHandleEqual(const ResourceHandle& a, const ResourceHandle& b) {
    return !a.IsEmpty() && !b.IsEmpty() && a.Slot() == b.Slot() && a.Sequence() == b.Sequence() &&
           a.Registry() == b.Registry();
}

bool ResourceHandleNotEqual(const ResourceHandle& a, const ResourceHandle& b) {
    return !ResourceHandleEqual(a, b);
}

BinaryStream& WriteResourceHandle(BinaryStream& s, const ResourceHandle& handle) {
    if (!handle.IsEmpty()) {
        // The writer runs inside the post of the message that carries the
        // handle; the router has recorded where that message goes.
        HostAddress destination;
        {
            KernelLockGuard guard;
            destination = RouterView().post_destination.host;
        }
        // The add is posted before the handle's bytes are written, so it is under way before the
        // destination can read the handle and release it.
        PostHolderNotice<RMAddHolderMessage>(handle.Registry(), handle.Slot(), handle.Sequence(), destination);
    }
    StreamWriteU16(s, handle.Slot());
    StreamWriteU32(s, handle.Sequence());
    return WriteMessageAddress(s, handle.Registry());
}

BinaryStream& ReadResourceHandle(BinaryStream& s, ResourceHandle& handle) {
    uint16_t slot = kNoSlot;
    uint32_t sequence = 0;
    MessageAddress registry = kNullMessageAddress;
    StreamReadU16(s, slot);
    StreamReadU32(s, sequence);
    ReadMessageAddress(s, registry);
    if (s.Failed() || slot == kNoSlot) {
        handle = ResourceHandle();
    } else {
        // No add notice is posted here, because the writer has already posted one for this host.
        handle = ResourceHandle::ResourceHandleMake(registry, slot, sequence);
    }
    return s;
}

}  // namespace qp
