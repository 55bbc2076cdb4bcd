// The window manager of the tests' own X servers, started as on a loaded
// machine: openbox names itself on the root long before it has finished
// starting, and a window mapped in between is never framed nor shown.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "testsupport/child_process.h"
#include "testsupport/process.h"
#include "testsupport/x_display.h"

namespace testsupport {
namespace {

// Runs a program a thirtieth of the time, as a machine of two cores busy with
// other tests may: let go for a millisecond, stopped for thirty.
class Throttle {
public:
    explicit Throttle(pid_t pid)
        : thread_([this, pid] {
              while (!done_) {
                  kill(pid, SIGCONT);
                  usleep(1000);
                  kill(pid, SIGSTOP);
                  usleep(30000);
              }
              kill(pid, SIGCONT);
          }) {}
    ~Throttle() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Once WaitUntilManaging has returned, the first window the test maps is
// framed however slowly openbox runs.
TEST(WindowManager, FramesTheFirstWindowOnceItIsReadyHoweverSlowlyItRuns) {
    QP_REQUIRE_PROGRAM("openbox");
    XDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(error)) << error;
    ChildProcess manager;
    ASSERT_TRUE(manager.Start({"openbox"}));
    bool framed = false;
    {
        Throttle slow(manager.Pid());
        ASSERT_TRUE(WaitUntilManaging(manager, error)) << error;
        BareWindow window;
        ASSERT_TRUE(window.Made());
        window.Map();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(framed = window.Managed()) && std::chrono::steady_clock::now() < deadline) {
            usleep(20000);
        }
    }
    EXPECT_TRUE(framed) << "openbox did not frame a window mapped once it was said to manage windows";
}

}  // namespace
}  // namespace testsupport
