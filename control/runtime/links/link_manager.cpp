// Link threads, their count and their joins.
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

LinkManager::~LinkManager() {
    for (const std::unique_ptr<LinkThread>& link_thread : threads_) {
        link_thread->thread.Detach();
    }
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
    // Every thread has left; a thread that left is still on its way out until
    // joined.
    std::vector<std::unique_ptr<LinkThread>> ending;
    {
        std::lock_guard guard(threads_lock_);
        ending.swap(threads_);
    }
    for (const std::unique_ptr<LinkThread>& link_thread : ending) {
        link_thread->thread.Join();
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

bool LinkManager::StartLinkThread(std::string name, int priority, std::function<void()> body) {
    // The thread is listed before the stop can see it leave: the stop joins
    // it. A link thread that starts another waits here for the lock at most
    // while a start is under way.
    std::lock_guard guard(threads_lock_);
    JoinEndedLinkThreads();
    auto link_thread = std::make_unique<LinkThread>();
    LinkThread* const started = link_thread.get();
    if (!started->thread.Start(
            std::move(name),
            [started, body = std::move(body)] {
                body();
                started->ended.store(true, std::memory_order_release);
            },
            priority)) {
        return false;
    }
    threads_.push_back(std::move(link_thread));
    return true;
}

void LinkManager::JoinEndedLinkThreads() {
    std::erase_if(threads_, [](const std::unique_ptr<LinkThread>& link_thread) {
        if (!link_thread->ended.load(std::memory_order_acquire)) {
            return false;
        }
        link_thread->thread.Join();
        return true;
    });
}

}  // namespace qp
