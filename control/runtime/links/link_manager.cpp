// Link threads and their count.
#include "control/runtime/links/link_manager.h"

#include "control/runtime/sync/kernel_lock.h"
#include "platform/thread/thread.h"

namespace qp {

void LinkManager::Start() {
    KernelLockGuard guard;
    generation = 0;
    stopping_ = 0;
    running_ = 0;
}

void LinkManager::Stop() {
    bool wait;
    {
        KernelLockGuard guard;
        stopping_ = 1;
        wait = running_ > 0;
        if (wait) {
            all_ended_.Reset();
        }
    }
    if (wait) {
        (void)all_ended_.Wait();
    }
}

bool LinkManager::LinkManagerThreadEnter() {
    KernelLockGuard guard;
    if (stopping_ != 0) {
        return false;
    }
    ++running_;
    return true;
}

void LinkManager::LinkManagerThreadLeave() {
    KernelLockGuard guard;
    if (--running_ == 0) {
        all_ended_.Set();
    }
}

bool StartLinkThread(std::string name, int priority, std::function<void()> body) {
    platform::Thread thread;
    if (!thread.Start(std::move(name), std::move(body), priority)) {
        return false;
    }
    thread.Detach();
    return true;
}

}  // namespace qp
