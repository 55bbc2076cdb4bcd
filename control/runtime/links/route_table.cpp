// The route table's rows and the notices of hosts entering and leaving it.
#include "control/runtime/links/route_table.h"

#include "control/runtime/directory/network_server.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {

// Keeps the hosts in the first count_ rows of a fixed array, searched from the front. Add and
// Remove change the rows before they send their notices, all under the kernel lock. Add calls
// Contains with the lock already held, so the guard has to nest.
RouteTable& TheRouteTable() {
    static RouteTable table;
    return table;
}

bool RouteTable::Contains(const HostAddress& host) const {
    KernelLockGuard guard;
    for (int16_t i = 0; i < count_; ++i) {
        if (rows_[static_cast<size_t>(i)] == host) {
            return true;
        }
    }
    return false;
}

void RouteTable::Add(const HostAddress& host) {
    KernelLockGuard guard;
    if (Contains(host) || count_ >= kRouteTableRows) {
        return;
    }
    rows_[static_cast<size_t>(count_++)] = host;
    NWBroadcastNewHost(host);
}

bool RouteTable::Full() const {
    KernelLockGuard guard;
    return count_ >= kRouteTableRows;
}

void RouteTable::Remove(const HostAddress& host) {
    KernelLockGuard guard;
    for (int16_t i = 0; i < count_; ++i) {
        if (rows_[static_cast<size_t>(i)] == host) {
            // Of five rows, removing row 1 moves row 4 there and clears row 4. If the host is in
            // the last row, that row is copied onto itself and then cleared.
            --count_;
            rows_[static_cast<size_t>(i)] = rows_[static_cast<size_t>(count_)];
            rows_[static_cast<size_t>(count_)] = {};
            NWBroadcastHostRemoved(host);
            RouterHostLost(host);
            return;
        }
    }
}

// The count and the rows are taken under one lock, so they agree; later changes do not show in the
// copy.
RouteTableRows RouteTable::Copy() const {
    KernelLockGuard guard;
    RouteTableRows copy;
    copy.count = count_;
    copy.hosts = rows_;
    return copy;
}

}  // namespace qp
