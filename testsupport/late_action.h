// A test's way out of a wait that the code under test should not have begun:
// an action run on a thread of its own once a time limit has passed, unless
// it is called off before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

class LateAction {
public:
    LateAction(std::chrono::milliseconds limit, std::function<void()> action)
        : thread_([this, limit, action = std::move(action)] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return called_off_; })) {
                  ran_ = true;
                  lock.unlock();
                  action();
              }
          }) {}
    ~LateAction() { (void)CallOff(); }
    LateAction(const LateAction&) = delete;
    LateAction& operator=(const LateAction&) = delete;

    // True when the action was called off in time; false when it ran.
    bool CallOff() {
        {
            std::lock_guard lock(mutex_);
            called_off_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        return !ran_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool called_off_ = false;
    bool ran_ = false;
    std::thread thread_;
};

}  // namespace testsupport
