/*
 * Keeps a table of living device contexts by number and reads or writes single pixels on the
 * surface a context draws on. The constructor enters the context under a fresh number, lookups go
 * through the same table, and the destructor takes the entry out with ForgetDeviceContextNumber.
 * One mutex guards the table but not the contexts, so a caller must keep a context alive while it
 * uses the pointer looked up.
 */
#include "platform/gdi/device_context.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// The living contexts by number: a number that a caller hands back is looked
// up here, never taken as an address.
struct ContextNumbers {
    std::mutex mutex;
    std::unordered_map<int32_t, DeviceContext*> contexts;
    int32_t next = 1;
};

ContextNumbers& Numbers() {
    static ContextNumbers numbers;
    return numbers;
}

}  // namespace

DeviceContext::DeviceContext(Bitmap& surface) : surface_(&surface) {
    ContextNumbers& n = Numbers();
    std::lock_guard<std::mutex> guard(n.mutex);
    // Numbers run from 1 to INT32_MAX and then start again at 1; after such a wrap the loop steps
    // over those still in use.
    const auto after = [](int32_t v) { return v <= 0 || v == INT32_MAX ? 1 : v + 1; };
    while (n.contexts.contains(n.next)) {
        n.next = after(n.next);
    }
    number_ = n.next;
    n.next = after(n.next);
    n.contexts.emplace(number_, this);
}

void ForgetDeviceContextNumber(int32_t number) {
    ContextNumbers& n = Numbers();
    std::lock_guard<std::mutex> guard(n.mutex);
    n.contexts.erase(number);
}

HDC DeviceContextFromNumber(int32_t number) {
    ContextNumbers& n = Numbers();
    std::lock_guard<std::mutex> guard(n.mutex);
    const auto found = n.contexts.find(number);
    return found != n.contexts.end() ? found->second : nullptr;
}

Bitmap& DeviceContext::SelectSurface(Bitmap& surface) {
    Bitmap& previous = *surface_;
    surface_ = &surface;
    return previous;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (dc == nullptr || !dc->Surface().Contains(x, y)) {
        return CLR_INVALID;
    }
    return dc->Surface().Pixel(x, y);
}

bool SetPixelV(HDC dc, int x, int y, COLORREF colour) {
    if (dc == nullptr || !dc->Surface().Contains(x, y)) {
        return false;
    }
    dc->Surface().SetPixel(x, y, colour & 0x00FFFFFFu);
    return true;
}

}  // namespace platform
