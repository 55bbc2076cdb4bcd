// The route table: the hosts that have confirmed this host's Connect and can be
// sent messages. It holds at most 20 rows and never two for one host; the
// network server hears of every host that enters or leaves it. It belongs to
// the kernel lock.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

class RouteTable {
public:
    [[nodiscard]] bool Contains(const HostAddress& host) const;
    // Enters the host and tells the network server. A host that has a row
    // already keeps it and nothing is told; a host beyond the 20th gets no row:
    // it stays without a route (the link layer routes it once a row frees).
    void Add(const HostAddress& host);
    // Every row is taken.
    [[nodiscard]] bool Full() const;
    // Withdraws the host's row: the last row moves into its place, the network
    // server is told and every wait for a reply from the host ends with 10004.
    // Nothing happens for a host without a row.
    void Remove(const HostAddress& host);
    [[nodiscard]] RouteTableRows Copy() const;

private:
    int16_t count_ = 0;
    std::array<HostAddress, kRouteTableRows> rows_{};
};

[[nodiscard]] RouteTable& TheRouteTable();

}  // namespace qp
