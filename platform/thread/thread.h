// Named threads with advisory priorities, joined by their owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace platform {

// Thread ids are never 0, so 0 can mean "no thread".
using ThreadId = uint32_t;
[[nodiscard]] ThreadId CurrentThreadId();

// Priorities in the firmware's scale: higher runs first.
inline constexpr int kPriorityIdle = -15;
inline constexpr int kPriorityLowest = -2;
inline constexpr int kPriorityNormal = 0;
inline constexpr int kPriorityTimeCritical = 15;

// Gives the calling thread a name (as shown by debuggers, at most 15 bytes kept).
void SetCurrentThreadName(const std::string& name);

// Priorities are advisory: a priority below normal lowers the thread's share of
// the processor where the system allows it (a higher nice value); higher ones
// change nothing, because raising a thread needs privileges that a user
// program does not have.
void SetCurrentThreadPriority(int priority);

class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread; returns once the thread runs and its id is known.
    [[nodiscard]] bool Start(std::string name, std::function<void()> body, int priority = kPriorityNormal);
    // Waits until the body has returned. Does nothing when not started or already joined.
    void Join();
    // Lets the thread run on unjoined; it then owns nothing of this object.
    void Detach();
    [[nodiscard]] ThreadId Id() const { return id_; }
    [[nodiscard]] const std::string& Name() const { return name_; }

private:
    std::thread thread_;
    ThreadId id_ = 0;
    std::string name_;
};

}  // namespace platform
