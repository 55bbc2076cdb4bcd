// The resource manager task.
#include "control/runtime/directory/resource_manager.h"

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/nw_client.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/runtime/messaging/serve_mailbox.h"

namespace qp {
namespace {

constexpr ComponentVersion kResourceManagerVersion{1, 0, 0};

}  // namespace

void ResourceManagerDispatch(ResourceRegistry& registry, const Message& message) {
    if (const auto* add = dynamic_cast<const RMAddHolderMessage*>(&message)) {
        // A hold is dropped when its host is reported lost, and only routed
        // hosts ever are: a peer's hold for any other host would pin the
        // resource and its record for good.
        if (HostAddressIsLocal(add->origin) || HostAddressIsLocal(add->holder) || IsRouted(add->holder)) {
            registry.RMAddHolder(add->slot, add->sequence, add->holder);
        }
    } else if (const auto* release = dynamic_cast<const RMReleaseHolderMessage*>(&message)) {
        // A peer releases only its own holds, whatever host its notice names.
        const HostAddress holder = HostAddressIsLocal(release->origin) ? release->holder : release->origin;
        registry.RMReleaseHolder(release->slot, release->sequence, holder);
    } else if (const auto* removed = dynamic_cast<const HostRemoved*>(&message)) {
        // Only this host's network server reports lost hosts: a peer's word
        // would drop the holds of any host, this one's included.
        if (HostAddressIsLocal(removed->origin)) {
            registry.RMDropHost(removed->host);
        }
    }
}

int32_t ResourceManagerTask(int32_t) {
    ResourceRegistry& registry = TheResourceRegistry();
    Mailbox mailbox;
    registry.SetOwnAddress(MailboxAddress(mailbox));
    NWClient(DirectoryAddressOf({})).NWClientRequestHostRemovedUpdate(MailboxAddress(mailbox));
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kRMModule, kProviderPriority, MailboxAddress(mailbox),
                                                   kResourceManagerVersion);
    }
    ServeMailbox(mailbox, [&registry](const Message& message) { ResourceManagerDispatch(registry, message); });
    return 0;
}

}  // namespace qp
