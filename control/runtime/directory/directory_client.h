// A client of one host's component directory, built for one or a few calls.
// When the directory is this host's, every operation calls it directly;
// otherwise requests go to {host, slot 0, generation 0} and wait up to 1000 ms
// for their reply, and subscriptions are posted.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/component_version.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

class ComponentDirectory;

class DirectoryClient {
public:
    // The directory of the target's host.
    explicit DirectoryClient(const MessageAddress& target);
    DirectoryClient(const DirectoryClient&) = delete;
    DirectoryClient& operator=(const DirectoryClient&) = delete;

    // Each returns the directory's result or a kernel result; the outs are left
    // as they were on a kernel result.
    [[nodiscard]] int32_t DirectoryRegisterComponent(uint32_t component, uint8_t priority,
                                                     const MessageAddress& provider, const ComponentVersion& version);
    [[nodiscard]] int32_t DirectoryFind(uint32_t component, MessageAddress& address, ComponentVersion& version);
    [[nodiscard]] int32_t DirectoryCount(uint32_t component, uint16_t& count);
    [[nodiscard]] int32_t DirectoryGetInstance(uint32_t component, uint16_t index, MessageAddress& address,
                                               ComponentVersion& version);

    // No result.
    void DirectoryClientRequestNew(uint32_t component, const MessageAddress& subscriber);
    void DirectoryClientCancelNew(uint32_t component, const MessageAddress& subscriber);
    void DirectoryClientRequestRemoved(uint32_t component, const MessageAddress& subscriber);
    void DirectoryClientCancelRemoved(uint32_t component, const MessageAddress& subscriber);
    void DirectoryClientRequestAvailable(uint32_t component, const MessageAddress& subscriber);
    void DirectoryClientCancelAvailable(uint32_t component, const MessageAddress& subscriber);

    [[nodiscard]] const MessageAddress& Directory() const { return directory_; }

private:
    friend struct DirectoryProbe;

    // The directory's own operation here, the subscription message elsewhere.
    template <typename Subscription>
    void Subscribe(void (ComponentDirectory::*local)(uint32_t, const MessageAddress&), uint32_t component,
                   const MessageAddress& subscriber);

    MessageAddress directory_;
    Mailbox mailbox_;
    uint8_t local_ = 0;
};

}  // namespace qp
