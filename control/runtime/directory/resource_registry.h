// The resource registry: the objects that several tasks and hosts refer to at
// once (canvases, map features, windows opened by a unit), each in a slot with
// the sequence number of its registration and the holds of every holder host.
// A resource is freed when no host holds it any more, or when its last holder's
// host is lost.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/directory/resource_handle.h"

namespace qp {

// The base of registered objects.
class SharedResource {
public:
    SharedResource() = default;
    virtual ~SharedResource() = default;
    SharedResource(const SharedResource&) = delete;
    SharedResource& operator=(const SharedResource&) = delete;

    // Called once when the registry frees the object's slot, before the
    // registry drops its reference; without the registry lock.
    virtual void OnReleased() {}
};

inline constexpr int32_t kResourceSlots = 200;
// RMLookupResource: no such registration (freed, reused, or no slot).
inline constexpr int32_t kResourceNotFound = 1;
// RMRegisterResource: no free slot.
inline constexpr int32_t kResourceRegistryFull = 2;

// The holds one host's record counts at most; further holds are not counted.
inline constexpr uint16_t kMaxHolds = 0xFFFF;

// The holds of one holder host.
struct HolderRecord {
    HostAddress host;
    uint16_t count = 0;
    CountedPtr<HolderRecord> next;
};

struct ResourceSlot {
    // Null: the slot is free.
    CountedPtr<SharedResource> resource;
    // Of the slot's current or last registration.
    uint32_t sequence = 0;
    // Newest holder first.
    CountedPtr<HolderRecord> holders;
};

class ResourceRegistry {
public:
    ResourceRegistry() = default;
    ResourceRegistry(const ResourceRegistry&) = delete;
    ResourceRegistry& operator=(const ResourceRegistry&) = delete;

    // 0 and a handle with share count 1 (this host holds the resource once),
    // or 2 and the empty handle when no slot is free. Slots are tried in order
    // after the slot handed out last.
    [[nodiscard]] int32_t RMRegisterResource(const CountedPtr<SharedResource>& resource, ResourceHandle& handle);
    // 0 and one more reference to the object, or 1 and null. The handle's
    // registry address is not compared.
    [[nodiscard]] int32_t RMLookupResource(const ResourceHandle& handle, CountedPtr<SharedResource>& resource);
    // Both ignore a stale slot or sequence; a record at kMaxHolds stays there.
    void RMAddHolder(uint16_t slot, uint32_t sequence, const HostAddress& holder);
    void RMReleaseHolder(uint16_t slot, uint32_t sequence, const HostAddress& holder);
    // Drops every hold of the host; a resource left without holders is freed.
    void RMDropHost(const HostAddress& host);
    [[nodiscard]] bool RMSlotValid(uint16_t slot, uint32_t sequence);

    // The resource manager's mailbox, written into every handle.
    void SetOwnAddress(const MessageAddress& address);

    std::array<ResourceSlot, kResourceSlots> slots;
    // The sequence number handed out last.
    uint32_t sequence_counter = 0xFFFFFFFFu;
    // The slot handed out last.
    int16_t cursor = -1;
    RecursiveLock lock;
    MessageAddress own_address;

private:
    // With the lock held once: the slot is free, OnReleased runs without the
    // lock, and the registry's reference goes with the lock held again.
    void RMFreeSlot(uint16_t slot);
};

// This host's registry.
[[nodiscard]] ResourceRegistry& TheResourceRegistry();

// The registry operations of this host, as the services call them.
[[nodiscard]] int32_t RMRegisterResource(const CountedPtr<SharedResource>& resource, ResourceHandle& handle);
[[nodiscard]] int32_t RMLookupResource(const ResourceHandle& handle, CountedPtr<SharedResource>& resource);

}  // namespace qp
