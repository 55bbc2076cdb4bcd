// The component directory's lists, subscriber tables and notices.
#include "control/runtime/directory/component_directory.h"

#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp {
namespace {

// Every call builds its own message and ignores the result of the post, so a notice that cannot be
// delivered is simply lost and the directory's state does not depend on it.
template <typename Notice>
void PostNotice(const MessageAddress& to, uint32_t component, const MessageAddress& instance,
                const ComponentVersion& version) {
    CountedPtr<Notice> notice = CountedNew<Notice>();
    notice->component = component;
    notice->instance = instance;
    notice->version = version;
    (void)MessagePost(to, notice, kRequestTimeoutMs);
}

// To every row of the table that subscribed to the component.
template <typename Notice>
void NotifyRows(const SubscriberTable& table, uint32_t component, const MessageAddress& instance,
                const ComponentVersion& version) {
    // The callers hold the directory lock, because the tables are shared with the subscribe and
    // cancel methods. The row's id is the component it subscribed to.
    for (int32_t i = 0; i < SubscriberTableCount(table); ++i) {
        const SubscriberRow& row = SubscriberTableRowAt(table, i);
        if (row.id == component) {
            PostNotice<Notice>(row.subscriber, component, instance, version);
        }
    }
}

// An instance is identified by its address alone; priority and version play no part. The pointer
// is borrowed from the list, so use it only while the lock is held.
DirectoryEntry* FindEntry(const CountedList<DirectoryEntry>& list, const MessageAddress& address) {
    for (DirectoryEntry* e = list.First(); e != nullptr; e = e->next.Get()) {
        if (e->address == address) {
            return e;
        }
    }
    return nullptr;
}

// A new local entry goes before every entry of its priority, a new remote one
// after them.
void InsertEntry(CountedList<DirectoryEntry>& list, uint8_t priority, const MessageAddress& address,
                 const ComponentVersion& version) {
    CountedPtr<DirectoryEntry> entry = CountedNew<DirectoryEntry>();
    entry->Priority = priority;
    entry->address = address;
    entry->version = version;
    const bool remote = !HostAddressIsLocal(address.host);
    DirectoryEntry* position = list.First();
    // Take a list of 200 local, 128 local, 128 remote. A new local 128 stops at the first 128 and
    // goes in front of it; a new remote 128 passes all three, ends with a null position and
    // belongs at the end. Lookups depend on this order, since they treat the first entry as the
    // preferred one.
    while (position != nullptr && (position->Priority > priority || (position->Priority == priority && remote))) {
        position = position->next.Get();
    }
    list.InsertBefore(entry.Get(), position);
}

// A registration of this host's providers as handed to another host.
struct LocalRegistration {
    // Values are copied rather than entry pointers, so the copies stay usable after the lock is
    // released, whatever happens to the list.
    uint32_t component;
    uint8_t priority;
    MessageAddress address;
    ComponentVersion version;
};

template <typename Subscription>
void PostSubscription(const MessageAddress& server, const MessageAddress& subscriber) {
    CountedPtr<Subscription> message = CountedNew<Subscription>();
    message->subscriber = subscriber;
    (void)MessagePost(server, message, kRequestTimeoutMs);
}

}  // namespace

ComponentDirectory::ComponentDirectory() = default;

// Never destroyed: task threads may still use it while the process exits.
ComponentDirectory& TheComponentDirectory() {
    // Initialisation of a local static runs once even when several threads arrive together, and
    // since only the pointer is static, no destructor of the directory runs at exit.
    static ComponentDirectory* const directory = new ComponentDirectory;
    return *directory;
}

// Call with the lock held. Removed notices go out per entry, but the available notice waits until
// a component's list is finished. If the first two of three entries match, subscribers get two
// removed notices and a single available notice naming the third, never the second.
template <typename Matches>
void ComponentDirectory::DropEntriesWhere(const Matches& matches) {
    for (uint32_t component = 0; component < kComponentIds; ++component) {
        CountedList<DirectoryEntry>& list = lists[component];
        // The counted reference keeps the old first entry alive even if the loop unlinks it, so
        // the later pointer comparison is made against an entry that still exists.
        const CountedPtr<DirectoryEntry> first_before(list.First());
        CountedPtr<DirectoryEntry> e(list.First());
        while (e) {
            // The successor is taken before the unlink, after which this entry can no longer be
            // relied on to lead to it.
            CountedPtr<DirectoryEntry> following = e->next;
            if (matches(e->address.host)) {
                NotifyRows<CPComponentRemoved>(removed_subscribers, component, e->address, e->version);
                list.Unlink(e.Get());
            }
            e = following;
        }
        NotifyAvailable(component, first_before.Get());
    }
}

// Counts entries, not hosts: a host listed under three components adds three. The lock must be
// held while the lists are walked.
template <typename Matches>
uint32_t ComponentDirectory::CountEntries(const Matches& matches) const {
    uint32_t count = 0;
    for (const CountedList<DirectoryEntry>& list : lists) {
        for (const DirectoryEntry* e = list.First(); e != nullptr; e = e->next.Get()) {
            count += matches(e->address.host) ? 1 : 0;
        }
    }
    return count;
}

int32_t ComponentDirectory::DirectoryRegister(uint32_t component, uint8_t priority, const MessageAddress& provider,
                                              const ComponentVersion& version) {
    if (component >= kComponentIds) {
        return kDirectoryNoInstance;
    }
    MessageAddress forward_to;
    {
        RecursiveLockGuard guard(lock);
        CountedList<DirectoryEntry>& list = lists[component];
        // The limits concern only a new entry of a remote host. A repeated registration passes
        // even when its host is full, and local providers are not limited.
        if (FindEntry(list, provider) == nullptr && !HostAddressIsLocal(provider.host)) {
            // A host with 99 entries still gets its 100th; the next one is refused here, before
            // any list is changed or any notice is sent.
            if (CountEntries([&](const HostAddress& h) { return h == provider.host; }) >= kDirectoryEntriesPerHost) {
                return kDirectoryHostFull;
            }
            if (!IsRouted(provider.host)) {
                MakeRoomForUnrouted(provider.host);
            }
        }
        // Taken after room was made, because that step may drop this list's first entry and has
        // then already reported the change. Taking it earlier would report that change again.
        const CountedPtr<DirectoryEntry> first_before(list.First());
        if (FindEntry(list, provider) == nullptr) {
            InsertEntry(list, priority, provider, version);
        }
        NotifyRows<CPNewComponent>(new_subscribers, component, provider, version);
        // For a repeated registration the first entry is unchanged, so this stays silent and only
        // the new-component notice goes out.
        NotifyAvailable(component, first_before.Get());
        // Copied under the lock, so that the posts below can run after its release.
        forward_to = remote_registration_address;
    }
    // Remote registrations end here. Handing them on would send a provider back to the host it
    // came from and around the others.
    if (!HostAddressIsLocal(provider.host)) {
        return 0;
    }
    CountedPtr<CPForwardRegistration> forward = CountedNew<CPForwardRegistration>();
    forward->component = component;
    forward->priority = priority;
    forward->provider = provider;
    forward->version = version;
    (void)MessagePost(forward_to, forward, kRequestTimeoutMs);
    // New hosts are reported to the remote registration task's mailbox, lost hosts to this
    // directory's own. The event is set last, so that the tasks it releases start after both
    // subscriptions were posted.
    if (component == kNWModule) {
        PostSubscription<RequestNewHostUpdate>(provider, forward_to);
        PostSubscription<RequestHostRemovedUpdate>(provider, DirectoryAddressOf({}));
        TaskStartEvent(kNetworkServerTask)->Set();
    }
    return 0;
}

int32_t ComponentDirectory::DirectoryFindInstance(uint32_t component, MessageAddress& address,
                                                  ComponentVersion& version) {
    return DirectoryInstanceAt(component, 0, address, version);
}

// An id out of range counts as having no instances. The lock is released on return, so an index
// below this count can still fail in a later DirectoryInstanceAt if entries were dropped in
// between.
uint16_t ComponentDirectory::DirectoryCountInstances(uint32_t component) {
    if (component >= kComponentIds) {
        return 0;
    }
    RecursiveLockGuard guard(lock);
    return lists[component].Count();
}

int32_t ComponentDirectory::DirectoryInstanceAt(uint32_t component, uint16_t index, MessageAddress& address,
                                                ComponentVersion& version) {
    // Cleared first, so that each failing return leaves the null address and version 0.0.0.
    address = kNullMessageAddress;
    version = {};
    if (component >= kComponentIds) {
        return kDirectoryNoInstance;
    }
    RecursiveLockGuard guard(lock);
    const DirectoryEntry* e = lists[component].First();
    // The walk stops early at the end of the list: with two entries, index 1 gives the second,
    // while index 2 steps on to null and answers 1.
    for (uint16_t i = 0; e != nullptr && i < index; ++i) {
        e = e->next.Get();
    }
    if (e == nullptr) {
        return kDirectoryNoInstance;
    }
    address = e->address;
    version = e->version;
    return 0;
}

// Works on a copy of the routes and on its arguments without taking the directory lock, so waiting
// for remote replies does not hold up other users of the directory. A failed call is ignored and
// the next host is still tried.
void ComponentDirectory::DirectoryForwardRegistration(uint32_t component, uint8_t priority,
                                                      const MessageAddress& provider, const ComponentVersion& version) {
    const RouteTableRows routes = CopyRouteTable();
    for (int32_t i = 0; i < routes.count; ++i) {
        const HostAddress& host = routes.hosts[static_cast<size_t>(i)];
        if (HostAddressIsLocal(host)) {
            continue;
        }
        DirectoryClient client(DirectoryAddressOf(host));
        (void)client.DirectoryRegisterComponent(component, priority, provider, version);
    }
}

void ComponentDirectory::DirectoryHostAdded(const HostAddress& host) {
    CountedPtr<LocalRegistration> copies;
    uint32_t count = 0;
    {
        RecursiveLockGuard guard(lock);
        for (const CountedList<DirectoryEntry>& list : lists) {
            for (const DirectoryEntry* e = list.First(); e != nullptr; e = e->next.Get()) {
                count += HostAddressIsLocal(e->address.host) ? 1 : 0;
            }
        }
        // Counting and filling happen under one hold of the lock, so the array has exactly the
        // room that the second walk needs.
        copies = CountedArrayNew<LocalRegistration>(count);
        uint32_t n = 0;
        for (uint32_t component = 0; component < kComponentIds; ++component) {
            for (const DirectoryEntry* e = lists[component].First(); e != nullptr; e = e->next.Get()) {
                if (HostAddressIsLocal(e->address.host)) {
                    copies[static_cast<int32_t>(n++)] = {component, e->Priority, e->address, e->version};
                }
            }
        }
    }
    // The lock is released by now, because each of these calls waits for the other host. With no
    // local providers the loop sends nothing.
    DirectoryClient client(DirectoryAddressOf(host));
    for (uint32_t i = 0; i < count; ++i) {
        const LocalRegistration& r = copies[static_cast<int32_t>(i)];
        (void)client.DirectoryRegisterComponent(r.component, r.priority, r.address, r.version);
    }
}

void ComponentDirectory::DirectoryHostRemoved(const HostAddress& host) {
    RecursiveLockGuard guard(lock);
    // Subscribers go first, so that the notices for the dropped entries are not posted to
    // mailboxes on the lost host.
    SubscriberTableRemoveHost(new_subscribers, host);
    SubscriberTableRemoveHost(removed_subscribers, host);
    SubscriberTableRemoveHost(available_subscribers, host);
    DropEntriesWhere([&](const HostAddress& h) { return h == host; });
}

// Hosts that never join, or named by a peer that is not one, would otherwise
// keep their entries for good: nothing reports them lost.
void ComponentDirectory::MakeRoomForUnrouted(const HostAddress& host) {
    const RouteTableRows routes = CopyRouteTable();
    // One copy of the routes judges all entries alike. If unrouted hosts X and Y hold 60 and 40
    // entries and X registers another, the 100 reach the limit: Y's 40 are dropped and X keeps its
    // 60. At 99 nothing is dropped.
    const auto unrouted = [&](const HostAddress& h) { return !HostAddressIsLocal(h) && !RouteRowsContain(routes, h); };
    if (CountEntries(unrouted) < kDirectoryUnroutedEntries) {
        return;
    }
    DropEntriesWhere([&](const HostAddress& h) { return h != host && unrouted(h); });
}

// Compares entries by identity, with the lock held. A list that was empty and still is stays
// silent; one that has become empty is reported with the null address and version 0.0.0, which
// tells subscribers that no instance is left.
void ComponentDirectory::NotifyAvailable(uint32_t component, const DirectoryEntry* first_before) {
    const DirectoryEntry* first = lists[component].First();
    if (first == first_before) {
        return;
    }
    NotifyRows<CPComponentAvailable>(available_subscribers, component,
                                     first != nullptr ? first->address : kNullMessageAddress,
                                     first != nullptr ? first->version : ComponentVersion{});
}

void ComponentDirectory::DirectorySubscribeNew(uint32_t component, const MessageAddress& subscriber) {
    if (component >= kComponentIds) {
        return;
    }
    // Held across both the subscription and the notices, so a registration on another thread falls
    // either before, and is in the list, or after, and is reported through the table.
    RecursiveLockGuard guard(lock);
    (void)SubscriberTableAdd(new_subscribers, component, subscriber, nullptr);
    for (const DirectoryEntry* e = lists[component].First(); e != nullptr; e = e->next.Get()) {
        PostNotice<CPNewComponent>(subscriber, component, e->address, e->version);
    }
}

void ComponentDirectory::DirectoryCancelNew(uint32_t component, const MessageAddress& subscriber) {
    if (component < kComponentIds) {
        RecursiveLockGuard guard(lock);
        (void)SubscriberTableRemove(new_subscribers, component, subscriber);
    }
}

// Unlike the other two subscriptions, this one sends nothing at once: earlier removals are not
// reported.
void ComponentDirectory::DirectorySubscribeRemoved(uint32_t component, const MessageAddress& subscriber) {
    if (component < kComponentIds) {
        RecursiveLockGuard guard(lock);
        (void)SubscriberTableAdd(removed_subscribers, component, subscriber, nullptr);
    }
}

void ComponentDirectory::DirectoryCancelRemoved(uint32_t component, const MessageAddress& subscriber) {
    if (component < kComponentIds) {
        RecursiveLockGuard guard(lock);
        (void)SubscriberTableRemove(removed_subscribers, component, subscriber);
    }
}

void ComponentDirectory::DirectorySubscribeAvailable(uint32_t component, const MessageAddress& subscriber) {
    if (component >= kComponentIds) {
        return;
    }
    // The counted reference keeps the entry readable after the lock is released, even if it is
    // unlinked meanwhile.
    CountedPtr<DirectoryEntry> first;
    {
        RecursiveLockGuard guard(lock);
        first = lists[component].First();
        (void)SubscriberTableAdd(available_subscribers, component, subscriber, nullptr);
    }
    if (first) {
        PostNotice<CPComponentAvailable>(subscriber, component, first->address, first->version);
    }
}

void ComponentDirectory::DirectoryCancelAvailable(uint32_t component, const MessageAddress& subscriber) {
    if (component < kComponentIds) {
        RecursiveLockGuard guard(lock);
        (void)SubscriberTableRemove(available_subscribers, component, subscriber);
    }
}

void ComponentDirectory::PublishRemoteRegistrationAddress(const MessageAddress& address) {
    {
        RecursiveLockGuard guard(lock);
        remote_registration_address = address;
    }
    // Set after the address is stored, so that a task released by bit 0 finds the published
    // address.
    EventFlagGroupSet(start_flags, 1);
}

// Entries vanish without removed or available notices, unlike in DropEntriesWhere, and the
// subscriptions go with them, so subscribers must subscribe again.
void ComponentDirectory::DirectoryClear() {
    RecursiveLockGuard guard(lock);
    for (CountedList<DirectoryEntry>& list : lists) {
        list.Destroy();
    }
    SubscriberTableReset(new_subscribers);
    SubscriberTableReset(removed_subscribers);
    SubscriberTableReset(available_subscribers);
    remote_registration_address = kNullMessageAddress;
}

}  // namespace qp
