// Window handles and posted window messages. A window here is a handle with a
// class name, a title and an optional procedure; it is never shown. Messages
// posted to a window from any thread wait in one process-wide queue until the
// host program's GUI thread dispatches them, so a window procedure never runs on
// the poster's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// 0 means "no window".
using WindowHandle = uintptr_t;

// The first message number that the system leaves to programs.
inline constexpr uint32_t WM_USER = 0x400;

struct WindowMessage {
    WindowHandle window = 0;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// Runs a message dispatched to its window, on the dispatching thread.
using WindowProcedure = std::function<void(const WindowMessage&)>;

// A new window; handles are never reused within a process. A window without a
// procedure takes its messages and does nothing with them.
[[nodiscard]] WindowHandle CreateWindow(std::string_view class_name, std::string_view title,
                                        WindowProcedure procedure = {});
// False when there is no such window. Messages still queued for it are dropped.
bool DestroyWindow(WindowHandle window);

// The class name and title a window was made with. Nothing in the program
// reads them back; tests see them through their probe.
class WindowNames {
    friend struct WindowProbe;
    // Empty when there is no such window.
    [[nodiscard]] static std::string ClassName(WindowHandle window);
    [[nodiscard]] static std::string Title(WindowHandle window);
};

// Queues the message for the window and returns at once; false when there is no
// such window. Safe from any thread.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The host program's dispatcher: called (on the posting thread, without any
// lock of this layer held) whenever the queue goes from empty to holding a
// message. It arranges for DispatchPostedMessages to run on the GUI thread and
// must not run it itself. An empty function removes the dispatcher; tests pump
// by hand instead.
void SetPostedMessageDispatcher(std::function<void()> wake);

// Runs, on the calling thread and in post order, every message queued when the
// call began; messages posted meanwhile wait for the next call. Returns how many
// were taken from the queue.
int DispatchPostedMessages();

}  // namespace platform
