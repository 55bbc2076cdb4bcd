// ModuleProxy: the base of every module client. Built on the address of the
// host it means, it asks that host's directory once for the mailbox that serves
// its module. Each client operation then takes one of three shapes:
//   - local path: when the provider is on this host (IsLocal) and the module is
//     served in the control, call the server object directly;
//   - one-way: build the message and Post it;
//   - request: build the request and Call it, which waits for the reply in the
//     proxy's own mailbox (SyncCall).
// A proxy belongs to the thread that built it.
#pragma once

#include <cstdint>
#include <utility>

#include "control/runtime/messaging/component_version.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {

class ModuleProxy {
public:
    // ModuleProxyInit: without a provider (or when the target's directory cannot
    // be reached) the destination is {0/0, slot 65535, generation 0}, which
    // counts as local and refuses every post with 10000.
    ModuleProxy(uint32_t module, const MessageAddress& target);
    virtual ~ModuleProxy() = default;
    ModuleProxy(const ModuleProxy&) = delete;
    ModuleProxy& operator=(const ModuleProxy&) = delete;

    // See sync_call.h; the reply must be of this proxy's module.
    [[nodiscard]] int32_t SyncCall(CountedPtr<RequestMessage> request, uint16_t reply_id, CountedPtr<Message>& reply,
                                   int32_t ms);
    // The request shape: the reply as its class (ModuleMessage), 10300 for any
    // other.
    template <typename Reply>
    [[nodiscard]] int32_t Call(CountedPtr<RequestMessage> request, CountedPtr<Reply>& reply,
                               int32_t ms = kRequestTimeoutMs) {
        return SyncCallFor(mailbox_, destination_, std::move(request), reply, ms);
    }
    // The one-way shape: the post's result.
    [[nodiscard]] int32_t Post(CountedPtr<Message> message);

    void ProxyCopyAddress(MessageAddress& out) const { out = destination_; }

    [[nodiscard]] uint32_t Module() const { return module_; }
    [[nodiscard]] const MessageAddress& Destination() const { return destination_; }
    [[nodiscard]] const MessageAddress& Target() const { return target_; }
    [[nodiscard]] bool IsLocal() const { return local_ != 0; }

private:
    friend struct DirectoryProbe;

    uint32_t module_;
    MessageAddress destination_ = kNullMessageAddress;
    Mailbox mailbox_;
    MessageAddress target_;
    ComponentVersion version_;
    uint8_t local_ = 0;
};

}  // namespace qp
