// The link layer's hooks.
#include "control/runtime/directory/link_hooks.h"

#include <algorithm>
#include <atomic>

#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

// One shared pointer links these functions to the link layer; it is stored with release and loaded
// with acquire, so a reader that sees the hooks also sees what was written before they were
// installed.
constinit std::atomic<LinkHooks*> g_hooks{nullptr};

}  // namespace

void SetLinkHooks(LinkHooks* hooks) {
    g_hooks.store(hooks, std::memory_order_release);
}

void RunLinkStart() {
    if (LinkHooks* hooks = g_hooks.load(std::memory_order_acquire)) {
        hooks->LinkStart();
    }
}

RouteTableRows CopyRouteTable() {
    KernelLockGuard guard;
    LinkHooks* hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks == nullptr) {
        return {};
    }
    RouteTableRows rows = hooks->RouteTableCopy();
    // Keeps RouteRowsContain inside the array, as it trusts count: 25 becomes 20 and -1 becomes 0.
    rows.count = std::clamp<int16_t>(rows.count, 0, kRouteTableRows);
    return rows;
}

bool RouteRowsContain(const RouteTableRows& rows, const HostAddress& host) {
    return std::find(rows.hosts.begin(), rows.hosts.begin() + rows.count, host) != rows.hosts.begin() + rows.count;
}

bool IsRouted(const HostAddress& host) {
    return RouteRowsContain(CopyRouteTable(), host);
}

}  // namespace qp
