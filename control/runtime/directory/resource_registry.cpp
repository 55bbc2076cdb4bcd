// The resource registry: slots, sequence numbers and holds.
#include "control/runtime/directory/resource_registry.h"

namespace qp {
namespace {

// The host's record and the link that points at it, or nulls.
struct HolderPosition {
    // This is the address of the pointer that leads to the record, either the slot's holders or
    // the previous record's next. Removing the first record therefore needs no special case.
    CountedPtr<HolderRecord>* link = nullptr;
    HolderRecord* record = nullptr;
};

HolderPosition FindHolder(ResourceSlot& slot, const HostAddress& host) {
    for (CountedPtr<HolderRecord>* link = &slot.holders; *link; link = &(*link)->next) {
        if ((*link)->host == host) {
            return {link, link->Get()};
        }
    }
    return {};
}

void Unlink(const HolderPosition& position) {
    // This reference keeps the record alive while the list's own reference to it is overwritten;
    // its next is still used after that.
    const CountedPtr<HolderRecord> record(position.record);
    *position.link = record->next;
    record->next = nullptr;
}

}  // namespace

// Never destroyed: task threads may still use it while the process exits.
ResourceRegistry& TheResourceRegistry() {
    static ResourceRegistry* const registry = new ResourceRegistry;
    return *registry;
}

int32_t RMRegisterResource(const CountedPtr<SharedResource>& resource, ResourceHandle& handle) {
    return TheResourceRegistry().RMRegisterResource(resource, handle);
}

int32_t RMLookupResource(const ResourceHandle& handle, CountedPtr<SharedResource>& resource) {
    return TheResourceRegistry().RMLookupResource(handle, resource);
}

int32_t ResourceRegistry::RMRegisterResource(const CountedPtr<SharedResource>& resource, ResourceHandle& handle) {
    // The old share ends before the registry lock is taken, and the handle is already empty if no
    // slot is found.
    handle.ResourceHandleRelease();
    RecursiveLockGuard guard(lock);
    // The cursor's own slot is not tried again; before the first registration
    // there is no such slot.
    const int32_t tries = cursor < 0 ? kResourceSlots : kResourceSlots - 1;
    for (int32_t i = 1; i <= tries; ++i) {
        // The search wraps: with the cursor at 198 it tries 199, then 0, and ends at 197. With the
        // cursor at -1 it runs from 0 to 199.
        const auto candidate = static_cast<uint16_t>((cursor + i) % kResourceSlots);
        ResourceSlot& slot = slots[candidate];
        if (slot.resource) {
            continue;
        }
        cursor = static_cast<int16_t>(candidate);
        slot.resource = resource;
        // The counter starts at 0xFFFFFFFF, so the first registration wraps to 0. A reused slot
        // gets a new number, which makes handles of its earlier registration stale.
        slot.sequence = ++sequence_counter;
        // The record keeps its default host, the same value a local handle's release notice names,
        // so that notice finds it. Its count of 1 matches the one share count made below.
        slot.holders = CountedNew<HolderRecord>();
        slot.holders->count = 1;
        handle = ResourceHandle::ResourceHandleMake(own_address, candidate, slot.sequence);
        return 0;
    }
    return kResourceRegistryFull;
}

int32_t ResourceRegistry::RMLookupResource(const ResourceHandle& handle, CountedPtr<SharedResource>& resource) {
    resource = nullptr;
    RecursiveLockGuard guard(lock);
    if (!RMSlotValid(handle.Slot(), handle.Sequence())) {
        return kResourceNotFound;
    }
    // The caller gets a reference of its own, so the object outlives a slot that is freed after
    // the lock is left.
    resource = slots[handle.Slot()].resource;
    return 0;
}

bool ResourceRegistry::RMSlotValid(uint16_t slot, uint32_t sequence) {
    // Callers in this class already hold the lock, so it has to be recursive. The range test comes
    // first because an empty handle's slot, 65535, must not index the array.
    RecursiveLockGuard guard(lock);
    return slot < kResourceSlots && slots[slot].resource && slots[slot].sequence == sequence;
}

void ResourceRegistry::RMAddHolder(uint16_t slot, uint32_t sequence, const HostAddress& holder) {
    RecursiveLockGuard guard(lock);
    if (!RMSlotValid(slot, sequence)) {
        return;
    }
    ResourceSlot& s = slots[slot];
    if (HolderRecord* record = FindHolder(s, holder).record) {
        // A count that wrapped to 0 would leave a record that no release frees.
        if (record->count < kMaxHolds) {
            ++record->count;
        }
        return;
    }
    CountedPtr<HolderRecord> record = CountedNew<HolderRecord>();
    record->host = holder;
    record->count = 1;
    record->next = s.holders;
    s.holders = record;
}

void ResourceRegistry::RMReleaseHolder(uint16_t slot, uint32_t sequence, const HostAddress& holder) {
    RecursiveLockGuard guard(lock);
    if (!RMSlotValid(slot, sequence)) {
        return;
    }
    ResourceSlot& s = slots[slot];
    const HolderPosition position = FindHolder(s, holder);
    // A count of 2 drops to 1 and the record stays; a count of 1 drops to 0 and the record is
    // unlinked.
    if (position.record == nullptr || --position.record->count > 0) {
        return;
    }
    Unlink(position);
    if (!s.holders) {
        RMFreeSlot(slot);
    }
}

void ResourceRegistry::RMDropHost(const HostAddress& host) {
    RecursiveLockGuard guard(lock);
    for (uint16_t slot = 0; slot < kResourceSlots; ++slot) {
        ResourceSlot& s = slots[slot];
        if (!s.resource) {
            continue;
        }
        const HolderPosition position = FindHolder(s, host);
        if (position.record == nullptr) {
            continue;
        }
        // The whole record goes whatever its count, since a lost host can send no more releases.
        Unlink(position);
        if (!s.holders) {
            // The lock is left for a while inside this call and other tasks may change the slots.
            // The loop therefore keeps no list position from one slot to the next.
            RMFreeSlot(slot);
        }
    }
}

void ResourceRegistry::RMFreeSlot(uint16_t slot) {
    // Moving the reference out frees the slot before the lock is left, so lookups already fail and
    // a new registration may take the slot while OnReleased runs.
    CountedPtr<SharedResource> resource = std::move(slots[slot].resource);
    // One leave opens the lock only if it is held exactly once. It is entered again because the
    // caller's guard will leave it.
    RecursiveLockLeave(lock);
    resource->OnReleased();
    RecursiveLockEnter(lock);
    resource = nullptr;
}

void ResourceRegistry::SetOwnAddress(const MessageAddress& address) {
    RecursiveLockGuard guard(lock);
    // Handles made before this call keep the address they were given.
    own_address = address;
}

}  // namespace qp
