// Directory clients: direct calls on this host, requests and posts to others.
#include "control/runtime/directory/directory_client.h"

#include <utility>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/component_messages.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {
namespace {

// A request answered with an instance and the directory's result (find, n-th).
template <typename Reply>
int32_t AskForInstance(Mailbox& mailbox, const MessageAddress& directory, CountedPtr<RequestMessage> request,
                       MessageAddress& address, ComponentVersion& version) {
    CountedPtr<Reply> reply;
    const int32_t result = SyncCallFor(mailbox, directory, std::move(request), reply, kRequestTimeoutMs);
    // The reply pointer starts out empty and is read only once the call has returned 0, so this
    // test must stay ahead of the reads below.
    if (result != 0) {
        return result;
    }
    // The outs are overwritten even when the directory reports a failure in reply->result, so a
    // caller must check the returned value before using them.
    address = reply->instance;
    version = reply->version;
    return reply->result;
}

}  // namespace

// Only the target's host matters: DirectoryAddressOf supplies the slot and generation. Whether
// calls go direct or by message is settled here for the client's whole life. A null target, host
// 0/0, counts as local and so means this host's directory.
DirectoryClient::DirectoryClient(const MessageAddress& target)
    : directory_(DirectoryAddressOf(target.host)), local_(HostAddressIsLocal(target.host) ? 1 : 0) {}

// Across hosts, the provider must be on the calling host: CPHandleRegister answers
// kDirectoryNoInstance for a mailbox anywhere else.
int32_t DirectoryClient::DirectoryRegisterComponent(uint32_t component, uint8_t priority,
                                                    const MessageAddress& provider, const ComponentVersion& version) {
    if (local_) {
        return TheComponentDirectory().DirectoryRegister(component, priority, provider, version);
    }
    CountedPtr<CPRegisterComponent> request = CountedNew<CPRegisterComponent>();
    request->component = component;
    request->priority = priority;
    request->provider = provider;
    request->version = version;
    CountedPtr<CPRegisterComponentReply> reply;
    const int32_t result = SyncCallFor(mailbox_, directory_, request, reply, kRequestTimeoutMs);
    // A nonzero call result comes first, because the reply may then not be read; otherwise the
    // directory's own result is returned, so both kinds of code share one return value.
    return result != 0 ? result : reply->result;
}

int32_t DirectoryClient::DirectoryFind(uint32_t component, MessageAddress& address, ComponentVersion& version) {
    if (local_) {
        return TheComponentDirectory().DirectoryFindInstance(component, address, version);
    }
    CountedPtr<CPFindComponent> request = CountedNew<CPFindComponent>();
    request->component = component;
    return AskForInstance<CPFindComponentReply>(mailbox_, directory_, request, address, version);
}

// The return value tells only whether a count was obtained, since the reply carries no result of
// its own; the direct path always returns 0.
int32_t DirectoryClient::DirectoryCount(uint32_t component, uint16_t& count) {
    if (local_) {
        count = TheComponentDirectory().DirectoryCountInstances(component);
        return 0;
    }
    CountedPtr<CPCountComponents> request = CountedNew<CPCountComponents>();
    request->component = component;
    CountedPtr<CPCountComponentsReply> reply;
    const int32_t result = SyncCallFor(mailbox_, directory_, request, reply, kRequestTimeoutMs);
    if (result == 0) {
        count = reply->count;
    }
    return result;
}

// Each index is a separate lookup, so instances may change after an earlier DirectoryCount; rely
// on this result rather than on that count.
int32_t DirectoryClient::DirectoryGetInstance(uint32_t component, uint16_t index, MessageAddress& address,
                                              ComponentVersion& version) {
    if (local_) {
        return TheComponentDirectory().DirectoryInstanceAt(component, index, address, version);
    }
    CountedPtr<CPGetComponentInstance> request = CountedNew<CPGetComponentInstance>();
    request->component = component;
    request->index = index;
    return AskForInstance<CPGetComponentInstanceReply>(mailbox_, directory_, request, address, version);
}

// The Subscription type and the member pointer must name the same operation: the first is what a
// remote directory receives, the second is what runs here, and the compiler does not tie them
// together.
template <typename Subscription>
void DirectoryClient::Subscribe(void (ComponentDirectory::*local)(uint32_t, const MessageAddress&), uint32_t component,
                                const MessageAddress& subscriber) {
    if (local_) {
        (TheComponentDirectory().*local)(component, subscriber);
        return;
    }
    // The post does not wait for the directory to act. At the other end, HandleSubscription
    // ignores a subscriber that is not on the sending host.
    CountedPtr<Subscription> message = CountedNew<Subscription>();
    message->component = component;
    message->subscriber = subscriber;
    (void)MessagePost(directory_, message, kRequestTimeoutMs);
}

void DirectoryClient::DirectoryClientRequestNew(uint32_t component, const MessageAddress& subscriber) {
    Subscribe<CPRequestNewComponentUpdate>(&ComponentDirectory::DirectorySubscribeNew, component, subscriber);
}

void DirectoryClient::DirectoryClientCancelNew(uint32_t component, const MessageAddress& subscriber) {
    Subscribe<CPCancelNewComponentUpdate>(&ComponentDirectory::DirectoryCancelNew, component, subscriber);
}

void DirectoryClient::DirectoryClientRequestRemoved(uint32_t component, const MessageAddress& subscriber) {
    Subscribe<CPRequestComponentRemovedUpdate>(&ComponentDirectory::DirectorySubscribeRemoved, component, subscriber);
}

void DirectoryClient::DirectoryClientCancelRemoved(uint32_t component, const MessageAddress& subscriber) {
    Subscribe<CPCancelComponentRemovedUpdate>(&ComponentDirectory::DirectoryCancelRemoved, component, subscriber);
}

// Message id 12 is dispatched remotely to this same DirectorySubscribeAvailable, so both paths end
// in one operation.
void DirectoryClient::DirectoryClientRequestAvailable(uint32_t component, const MessageAddress& subscriber) {
    Subscribe<CPRequestComponentAvailableUpdate>(&ComponentDirectory::DirectorySubscribeAvailable, component,
                                                 subscriber);
}

void DirectoryClient::DirectoryClientCancelAvailable(uint32_t component, const MessageAddress& subscriber) {
    Subscribe<CPCancelComponentAvailableUpdate>(&ComponentDirectory::DirectoryCancelAvailable, component, subscriber);
}

}  // namespace qp
