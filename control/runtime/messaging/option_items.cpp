// The installed option-item access, or the answer of a host without a data store.
#include "control/runtime/messaging/option_items.h"

#include <atomic>

#include "control/runtime/messaging/kernel_result.h"

namespace qp {
namespace {

// Both calls go through this one pointer, loaded once per call, so the null test and the call use
// the same object. The release store pairs with the acquire loads: a thread that sees the pointer
// also sees what was written to the object before it was installed.
constinit std::atomic<OptionItemAccess*> g_access{nullptr};

}  // namespace

void SetOptionItemAccess(OptionItemAccess* access) {
    g_access.store(access, std::memory_order_release);
}

int32_t GetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& out) {
    if (OptionItemAccess* access = g_access.load(std::memory_order_acquire)) {
        return access->DSGetOptionItem(host, option_id, item, out);
    }
    // Callers may rely on capacity 0 after any failed read.
    out.Reserve(0);
    return kResultNoSuchMailbox;
}

int32_t SetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& in) {
    if (OptionItemAccess* access = g_access.load(std::memory_order_acquire)) {
        return access->DSSetOptionItem(host, option_id, item, in);
    }
    return kResultNoSuchMailbox;
}

}  // namespace qp
