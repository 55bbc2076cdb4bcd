// Threads on std::thread, with Linux thread ids, names and nice values.
#include "platform/thread/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <future>

namespace platform {
namespace {
// Priority -2 gives nice 5; -15 would give 31 and is capped at 19, the highest nice value Linux
// has. Priority 0 would give 1, so the caller asks only for priorities below normal.
int NiceForPriority(int priority) {
    return std::min(19, -priority * 2 + 1);
}
}  // namespace

ThreadId CurrentThreadId() {
    // Kept per thread, so the system call is made once in each thread that asks.
    thread_local const ThreadId id = static_cast<ThreadId>(syscall(SYS_gettid));
    return id;
}

void SetCurrentThreadName(const std::string& name) {
    // Linux refuses a longer name outright instead of shortening it, so it is cut here.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void SetCurrentThreadPriority(int priority) {
    if (priority < kPriorityNormal) {
        // Best effort: a failure leaves the thread at its present share.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), NiceForPriority(priority));
    }
}

Thread::~Thread() {
    Join();
}

bool Thread::Start(std::string name, std::function<void()> body, int priority) {
    if (thread_.joinable()) {
        return false;
    }
    name_ = std::move(name);
    std::promise<ThreadId> started;
    auto started_id = started.get_future();
    try {
        // The name is copied because name_ stays behind for Name(); mutable lets the body set the
        // moved-in promise.
        thread_ = std::thread([started = std::move(started), name = name_, body = std::move(body), priority]() mutable {
            SetCurrentThreadName(name);
            SetCurrentThreadPriority(priority);
            started.set_value(CurrentThreadId());
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    // Blocks until the new thread has set its name and priority and reported its id.
    id_ = started_id.get();
    return true;
}

void Thread::Join() {
    // A thread cannot wait for its own end, so a call from inside the body does nothing.
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) {
        thread_.join();
    }
}

void Thread::Detach() {
    if (thread_.joinable()) {
        thread_.detach();
    }
}

}  // namespace platform
