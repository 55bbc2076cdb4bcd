// Module proxies: the provider found at construction, posts and synchronous calls.
#include "control/runtime/directory/module_proxy.h"

#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/message_router.h"

namespace qp {

// Looks up the module's provider once, at construction, and sends every later call or post to that
// stored destination, so a provider that moves afterwards is not followed.
ModuleProxy::ModuleProxy(uint32_t module, const MessageAddress& target) : module_(module), target_(target) {
    DirectoryClient directory(target);
    if (directory.DirectoryFind(module, destination_, version_) != 0) {
        // A failed find may already have written both outs, so they are reset together.
        destination_ = kNullMessageAddress;
        version_ = {};
    }
    local_ = HostAddressIsLocal(destination_.host) ? 1 : 0;
}

int32_t ModuleProxy::SyncCall(CountedPtr<RequestMessage> request, uint16_t reply_id, CountedPtr<Message>& reply,
                              int32_t ms) {
    // The qualifier selects the free function; a bare SyncCall would find this member instead.
    return qp::SyncCall(mailbox_, destination_, module_, std::move(request), reply_id, reply, ms);
}

int32_t ModuleProxy::Post(CountedPtr<Message> message) {
    return MessagePost(destination_, std::move(message), kRequestTimeoutMs);
}

}  // namespace qp
