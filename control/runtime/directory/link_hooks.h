// What the component directory and the network server need of the link layer:
// the start of the links and a copy of the route table. The link layer installs
// its hooks; until then there are no links to start and no host is routed.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr int32_t kRouteTableRows = 20;

struct RouteTableRows {
    int16_t count = 0;
    std::array<HostAddress, kRouteTableRows> hosts{};
};

class LinkHooks {
public:
    virtual ~LinkHooks() = default;
    // LinkStart: this host draws its identity and the link managers start.
    virtual void LinkStart() = 0;
    // The route table's rows; called with the kernel lock held.
    [[nodiscard]] virtual RouteTableRows RouteTableCopy() = 0;
};

// Null removes the hooks. They must outlive every later call.
void SetLinkHooks(LinkHooks* hooks);

void RunLinkStart();
// The hosts that messages can be sent to, copied under the kernel lock.
[[nodiscard]] RouteTableRows CopyRouteTable();
[[nodiscard]] bool RouteRowsContain(const RouteTableRows& rows, const HostAddress& host);
// The host has a row in the route table now.
[[nodiscard]] bool IsRouted(const HostAddress& host);

}  // namespace qp
