// The component directory (module 1): which mailbox serves each module, on which
// host, in which version. Serving tasks register their mailbox with the
// directory of their host; registrations of this host's providers are handed on
// to every other host's directory, so that each directory lists the providers
// of every host it knows, local ones first. Subscribers are told of new
// registrations, of instances dropped with their host and of changes of a
// component's preferred instance.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/messaging/component_version.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/sync/event_flag_group.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/messaging/subscriber_table.h"

namespace qp {

// Component ids are the module ids; the directory keeps room for 0 to 99.
inline constexpr uint32_t kComponentIds = 100;
inline constexpr int16_t kDirectorySubscriberRows = 50;
// The priority with which every provider of this system registers.
inline constexpr uint8_t kProviderPriority = 128;
// DirectoryRegister, find and n-th: the component id is outside 0 to 99, or it
// has no such instance; also a registration refused as a peer's claim on a
// mailbox of this host.
inline constexpr int32_t kDirectoryNoInstance = 1;

// DirectoryRegister: the provider's host holds kDirectoryEntriesPerHost entries
// already. A peer registers one mailbox per module it serves, so a host beyond
// that many is not an honest one.
inline constexpr int32_t kDirectoryHostFull = 2;
inline constexpr uint16_t kDirectoryEntriesPerHost = kComponentIds;
// Entries of hosts outside the route table that the directory keeps at most. A
// host's registrations may arrive just before its route does, so they are
// taken; such entries of other hosts make room for them once this many are held.
inline constexpr uint16_t kDirectoryUnroutedEntries = kComponentIds;

// The directory of a host is the first mailbox ever registered there.
[[nodiscard]] constexpr MessageAddress DirectoryAddressOf(const HostAddress& host) {
    return {host, {0, 0}};
}

// One registered instance of a component.
struct DirectoryEntry : CountedListLinks<DirectoryEntry> {
    uint8_t Priority = 0;
    // Host part 0/0: a provider on this host.
    MessageAddress address;
    ComponentVersion version;
};

class ComponentDirectory {
public:
    ComponentDirectory();
    ComponentDirectory(const ComponentDirectory&) = delete;
    ComponentDirectory& operator=(const ComponentDirectory&) = delete;

    // Adds the instance unless its address is registered already (the first
    // registration's priority and version then stay); in both cases the
    // new-component subscribers are told. A local provider is passed on to the
    // other hosts; the local network server is also subscribed to, and its
    // registration releases the tasks that wait for it. 0, 1 for an id
    // outside 0 to 99, or 2 when a remote provider's host holds its share of
    // entries already. A remote provider's host that is not routed takes the
    // place of the entries of other hosts that are not routed either, once
    // these are too many.
    [[nodiscard]] int32_t DirectoryRegister(uint32_t component, uint8_t priority, const MessageAddress& provider,
                                            const ComponentVersion& version);
    // 0 and the preferred instance; 1 with the null address and 0.0.0 when none.
    [[nodiscard]] int32_t DirectoryFindInstance(uint32_t component, MessageAddress& address, ComponentVersion& version);
    [[nodiscard]] uint16_t DirectoryCountInstances(uint32_t component);
    // Index 0 is the preferred instance.
    [[nodiscard]] int32_t DirectoryInstanceAt(uint32_t component, uint16_t index, MessageAddress& address,
                                              ComponentVersion& version);

    // On the remote registration task: registers a local provider with the
    // directory of every routed host, waiting for each reply.
    void DirectoryForwardRegistration(uint32_t component, uint8_t priority, const MessageAddress& provider,
                                      const ComponentVersion& version);
    // On the remote registration task: registers every local provider with the
    // directory of a host that joined.
    void DirectoryHostAdded(const HostAddress& host);
    // Drops the lost host's subscribers, then its instances, each reported to
    // the component's removed-component subscribers.
    void DirectoryHostRemoved(const HostAddress& host);

    // Ids outside 0 to 99 are ignored. A new subscriber is told of every current
    // instance; an available subscriber of the preferred one, when there is one.
    void DirectorySubscribeNew(uint32_t component, const MessageAddress& subscriber);
    void DirectoryCancelNew(uint32_t component, const MessageAddress& subscriber);
    void DirectorySubscribeRemoved(uint32_t component, const MessageAddress& subscriber);
    void DirectoryCancelRemoved(uint32_t component, const MessageAddress& subscriber);
    void DirectorySubscribeAvailable(uint32_t component, const MessageAddress& subscriber);
    void DirectoryCancelAvailable(uint32_t component, const MessageAddress& subscriber);

    // RemoteRegistrationAddress, published by the remote registration task.
    void PublishRemoteRegistrationAddress(const MessageAddress& address);
    // Empties the lists and tables: the entries of an earlier firmware run name
    // mailboxes that are gone.
    void DirectoryClear();

    // One list per component id, sorted by descending priority, local entries
    // before remote ones of the same priority.
    std::array<CountedList<DirectoryEntry>, kComponentIds> lists;
    // Guards the lists, the tables and the remote registration address.
    RecursiveLock lock;
    SubscriberTable new_subscribers{kDirectorySubscriberRows};
    SubscriberTable removed_subscribers{kDirectorySubscriberRows};
    SubscriberTable available_subscribers{kDirectorySubscriberRows};
    MessageAddress remote_registration_address = kNullMessageAddress;
    // DirectoryStartFlags: bit 0 once the remote registration address is
    // published.
    EventFlagGroup start_flags{1};

private:
    // Unlinks every entry of the hosts that match, each reported to the
    // component's removed-component subscribers.
    template <typename Matches>
    void DropEntriesWhere(const Matches& matches);
    // The entries whose host matches.
    template <typename Matches>
    [[nodiscard]] uint32_t CountEntries(const Matches& matches) const;
    // With the lock held: makes room for an entry of the unrouted host.
    void MakeRoomForUnrouted(const HostAddress& host);

    // Tells the available-component subscribers when the first entry is no
    // longer first_before.
    void NotifyAvailable(uint32_t component, const DirectoryEntry* first_before);
};

// This host's directory.
[[nodiscard]] ComponentDirectory& TheComponentDirectory();

}  // namespace qp
