// One registry of windows and one queue of posted messages, under one mutex.
#include "platform/window/window.h"

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

struct WindowRecord {
    std::string class_name;
    std::string title;
    // Shared so that a dispatch can run it without the mutex while the window
    // is destroyed on another thread.
    std::shared_ptr<const WindowProcedure> procedure;
};

// The mutex guards every other field; no callback or window procedure runs while it is held.
struct WindowSystem {
    std::mutex mutex;
    std::unordered_map<WindowHandle, WindowRecord> windows;
    // Incremented before use, so the first handle is 1 and 0 stays free to mean no window.
    WindowHandle last_handle = 0;
    std::deque<WindowMessage> queue;
    // Null until a dispatcher is first set; afterwards it may point to an empty function, so
    // callers test both. Sharing lets a poster call it after unlocking even if it is replaced
    // meanwhile.
    std::shared_ptr<const std::function<void()>> wake;
};

// Never destroyed: task threads may post while the process unloads.
WindowSystem& System() {
    static WindowSystem* const system = new WindowSystem;
    return *system;
}

}  // namespace

WindowHandle CreateWindow(std::string_view class_name, std::string_view title, WindowProcedure procedure) {
    WindowSystem& s = System();
    std::lock_guard lock(s.mutex);
    const WindowHandle handle = ++s.last_handle;
    s.windows.emplace(handle, WindowRecord{std::string(class_name), std::string(title),
                                           std::make_shared<const WindowProcedure>(std::move(procedure))});
    return handle;
}

bool DestroyWindow(WindowHandle window) {
    WindowSystem& s = System();
    std::lock_guard lock(s.mutex);
    // The queue is left alone: messages for this window are dropped when a dispatch fails to find
    // it.
    return s.windows.erase(window) != 0;
}

std::string WindowNames::Title(WindowHandle window) {
    WindowSystem& s = System();
    std::lock_guard lock(s.mutex);
    const auto it = s.windows.find(window);
    return it == s.windows.end() ? std::string() : it->second.title;
}

std::string WindowNames::ClassName(WindowHandle window) {
    WindowSystem& s = System();
    std::lock_guard lock(s.mutex);
    const auto it = s.windows.find(window);
    return it == s.windows.end() ? std::string() : it->second.class_name;
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowSystem& s = System();
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(s.mutex);
        if (!s.windows.contains(window)) {
            return false;
        }
        // Tested before the push, so only the post that ends the emptiness takes the dispatcher.
        // Three posts in a row wake it once.
        if (s.queue.empty()) {
            wake = s.wake;
        }
        s.queue.push_back({window, message, wparam, lparam});
    }
    // Called after the lock is released, because the mutex is not recursive and the callback may
    // post again.
    if (wake && *wake) {
        (*wake)();
    }
    return true;
}

void SetPostedMessageDispatcher(std::function<void()> wake) {
    WindowSystem& s = System();
    auto shared = std::make_shared<const std::function<void()>>(std::move(wake));
    bool pending = false;
    {
        std::lock_guard lock(s.mutex);
        // Storing the dispatcher and looking at the queue under one lock leaves no gap: an earlier
        // post shows up as pending here, a later one sees the new dispatcher.
        s.wake = shared;
        pending = !s.queue.empty();
    }
    // Messages that came before the dispatcher are not left waiting for the next post.
    if (pending && *shared) {
        (*shared)();
    }
}

int DispatchPostedMessages() {
    WindowSystem& s = System();
    std::deque<WindowMessage> batch;
    {
        std::lock_guard lock(s.mutex);
        // Taking the whole queue at once leaves it empty, so a post made by a procedure during
        // this batch wakes the dispatcher and waits for the next call.
        batch.swap(s.queue);
    }
    for (const WindowMessage& m : batch) {
        std::shared_ptr<const WindowProcedure> procedure;
        {
            // Looked up for each message, since an earlier procedure in the batch may have
            // destroyed the window. The lock ends before the procedure runs, so it may post,
            // create or destroy windows itself.
            std::lock_guard lock(s.mutex);
            const auto it = s.windows.find(m.window);
            if (it == s.windows.end()) {
                continue;
            }
            procedure = it->second.procedure;
        }
        if (*procedure) {
            (*procedure)(m);
        }
    }
    return static_cast<int>(batch.size());
}

}  // namespace platform
