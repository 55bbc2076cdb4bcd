// NWClient: the network server's module client. On the server's host it
// changes the subscriber tables directly; elsewhere it posts the subscription.
// No operation has a result.
#pragma once

#include "control/runtime/messaging/message_address.h"
#include "control/runtime/directory/module_proxy.h"

namespace qp {

class NWClient : public ModuleProxy {
public:
    explicit NWClient(const MessageAddress& target);

    void NWClientRequestNewHostUpdate(const MessageAddress& subscriber);
    void NWClientCancelNewHostUpdate(const MessageAddress& subscriber);
    void NWClientRequestHostRemovedUpdate(const MessageAddress& subscriber);
    void NWClientCancelHostRemovedUpdate(const MessageAddress& subscriber);

private:
    template <typename Subscription>
    void Subscribe(const MessageAddress& subscriber);
};

}  // namespace qp
