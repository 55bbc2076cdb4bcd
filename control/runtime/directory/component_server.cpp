// The component server and the remote registration task.
#include "control/runtime/directory/component_server.h"

#include <cassert>

#include "control/runtime/directory/component_messages.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp {
namespace {

constexpr ComponentVersion kDirectoryVersion{1, 0, 0};

using SubscriptionOperation = void (ComponentDirectory::*)(uint32_t, const MessageAddress&);

// A peer subscribes and cancels for mailboxes of its own host only: one that
// named this host's mailboxes could cancel what this host's tasks rely on.
template <uint16_t Id>
void HandleSubscription(ComponentDirectory& directory, const Message& message, SubscriptionOperation operation) {
    const auto* s = dynamic_cast<const CPSubscription<Id>*>(&message);
    if (s != nullptr && SpeaksForItself(message.origin, s->subscriber.host)) {
        (directory.*operation)(s->component, s->subscriber);
    }
}

template <typename Reply>
void SendReply(const RequestMessage& request, const CountedPtr<Reply>& reply) {
    (void)MessagePost(request.reply, reply, kRequestTimeoutMs);
}

// A peer registers the providers of its own host; one that names a mailbox of
// this host would redirect this host's clients, and one that names a third host
// would fill the directory with entries that no host answers for: both are
// refused.
void CPHandleRegister(ComponentDirectory& directory, const CPRegisterComponent& request) {
    CountedPtr<CPRegisterComponentReply> reply = CountedNew<CPRegisterComponentReply>();
    reply->result =
        !SpeaksForItself(request.origin, request.provider.host)
            ? kDirectoryNoInstance
            : directory.DirectoryRegister(request.component, request.priority, request.provider, request.version);
    SendReply(request, reply);
}

void CPHandleFind(ComponentDirectory& directory, const CPFindComponent& request) {
    CountedPtr<CPFindComponentReply> reply = CountedNew<CPFindComponentReply>();
    reply->result = directory.DirectoryFindInstance(request.component, reply->instance, reply->version);
    SendReply(request, reply);
}

void CPHandleCount(ComponentDirectory& directory, const CPCountComponents& request) {
    CountedPtr<CPCountComponentsReply> reply = CountedNew<CPCountComponentsReply>();
    reply->count = directory.DirectoryCountInstances(request.component);
    SendReply(request, reply);
}

void CPHandleGetInstance(ComponentDirectory& directory, const CPGetComponentInstance& request) {
    CountedPtr<CPGetComponentInstanceReply> reply = CountedNew<CPGetComponentInstanceReply>();
    reply->result = directory.DirectoryInstanceAt(request.component, request.index, reply->instance, reply->version);
    SendReply(request, reply);
}

}  // namespace

void ComponentServerDispatch(ComponentDirectory& directory, const Message& message) {
    // Host notices come from this host's network server only: a peer's word
    // would drop the entries of any host, this one's included.
    if (HostAddressIsLocal(message.origin)) {
        if (const auto* added = dynamic_cast<const NewHost*>(&message)) {
            directory.DirectoryHostAdded(added->host);
            return;
        }
        if (const auto* removed = dynamic_cast<const HostRemoved*>(&message)) {
            directory.DirectoryHostRemoved(removed->host);
            return;
        }
    }
    if (message.module != kCPModule) {
        return;
    }
    switch (message.id) {
        case 8:
            HandleSubscription<8>(directory, message, &ComponentDirectory::DirectorySubscribeNew);
            break;
        case 9:
            HandleSubscription<9>(directory, message, &ComponentDirectory::DirectoryCancelNew);
            break;
        case 10:
            HandleSubscription<10>(directory, message, &ComponentDirectory::DirectorySubscribeRemoved);
            break;
        case 11:
            HandleSubscription<11>(directory, message, &ComponentDirectory::DirectoryCancelRemoved);
            break;
        case 12:
            HandleSubscription<12>(directory, message, &ComponentDirectory::DirectorySubscribeAvailable);
            break;
        case 13:
            HandleSubscription<13>(directory, message, &ComponentDirectory::DirectoryCancelAvailable);
            break;
        default:
            if (const auto* r = dynamic_cast<const CPRegisterComponent*>(&message)) {
                CPHandleRegister(directory, *r);
            } else if (const auto* f = dynamic_cast<const CPFindComponent*>(&message)) {
                CPHandleFind(directory, *f);
            } else if (const auto* c = dynamic_cast<const CPCountComponents*>(&message)) {
                CPHandleCount(directory, *c);
            } else if (const auto* g = dynamic_cast<const CPGetComponentInstance*>(&message)) {
                CPHandleGetInstance(directory, *g);
            }
            break;
    }
}

// Both messages come from this host: the directory forwards its own
// registrations, and the local network server reports new hosts.
void RemoteRegistrationDispatch(ComponentDirectory& directory, const Message& message) {
    if (!HostAddressIsLocal(message.origin)) {
        return;
    }
    if (const auto* forward = dynamic_cast<const CPForwardRegistration*>(&message)) {
        directory.DirectoryForwardRegistration(forward->component, forward->priority, forward->provider,
                                               forward->version);
    } else if (const auto* added = dynamic_cast<const NewHost*>(&message)) {
        directory.DirectoryHostAdded(added->host);
    }
}

int32_t ComponentServerTask(int32_t) {
    ComponentDirectory& directory = TheComponentDirectory();
    directory.DirectoryClear();
    Mailbox mailbox;
    assert(MailboxAddress(mailbox) == DirectoryAddressOf({}) && "the directory's mailbox is the host's first");
    TaskStartEvent(kComponentServerTask)->Set();
    EventFlagGroupWait(directory.start_flags);
    (void)directory.DirectoryRegister(kCPModule, kProviderPriority, MailboxAddress(mailbox), kDirectoryVersion);
    ServeMailbox(mailbox, [&directory](const Message& message) { ComponentServerDispatch(directory, message); });
    return 0;
}

int32_t RemoteComponentRegistrationTask(int32_t) {
    ComponentDirectory& directory = TheComponentDirectory();
    Mailbox mailbox;
    directory.PublishRemoteRegistrationAddress(MailboxAddress(mailbox));
    TaskStartEvent(kRemoteComponentRegistrationTask)->Set();
    ServeMailbox(mailbox, [&directory](const Message& message) { RemoteRegistrationDispatch(directory, message); });
    return 0;
}

}  // namespace qp
