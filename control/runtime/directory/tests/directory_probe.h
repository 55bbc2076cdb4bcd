// What the directory's tests read of its clients and handles: the address a
// proxy or a directory client has its replies sent to (renewed after every
// failed call), the provider's version a proxy found, how many copies on
// this host share a resource handle (which shows only when the last of them
// lets the resource go), and the resource manager's mailbox that the registry
// writes into every handle.
#pragma once

#include <cstdint>

#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {

struct DirectoryProbe {
    // {0/0, the mailbox}: stamped into every request.
    [[nodiscard]] static MessageAddress ReplyAddress(const ModuleProxy& proxy) {
        return MailboxAddress(proxy.mailbox_);
    }
    // Whether the client's directory is this host's, asked by direct call.
    [[nodiscard]] static bool IsLocal(const DirectoryClient& client) { return client.local_ != 0; }
    [[nodiscard]] static MessageAddress ReplyAddress(const DirectoryClient& client) {
        return MailboxAddress(client.mailbox_);
    }
    // 0.0.0 when the directory named no provider.
    [[nodiscard]] static const ComponentVersion& Version(const ModuleProxy& proxy) { return proxy.version_; }
    // 0 for an empty handle.
    [[nodiscard]] static uint16_t ShareCount(const ResourceHandle& handle) {
        KernelLockGuard guard;
        return handle.share_ ? handle.share_->count : 0;
    }
    [[nodiscard]] static MessageAddress RegistryAddress(ResourceRegistry& registry) {
        RecursiveLockGuard guard(registry.lock);
        return registry.own_address;
    }
};

}  // namespace qp
