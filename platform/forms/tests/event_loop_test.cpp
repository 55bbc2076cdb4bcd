#include "platform/forms/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

#include "platform/window/window.h"

namespace platform {
namespace {

TEST(PostedMessagePump, RunsMessagesPostedFromAnotherThreadOnTheGuiThread) {
    InstallPostedMessagePump();
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id ran_on;
    int runs = 0;
    QEventLoop loop;
    const WindowHandle window = CreateWindow("Test", "pump", [&](const WindowMessage& m) {
        ran_on = std::this_thread::get_id();
        runs += static_cast<int>(m.wparam);
        loop.quit();
    });
    std::thread poster([&] { PostMessage(window, WM_USER, 3, 0); });
    poster.join();
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(ran_on, gui);
    DestroyWindow(window);
    RemovePostedMessagePump();
}

TEST(DoEvents, RunsWhatIsPendingOnce) {
    int posted = 0;
    int queued = 0;
    const WindowHandle window = CreateWindow("Test", "once", [&](const WindowMessage&) { ++posted; });
    PostMessage(window, WM_USER, 0, 0);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++queued; }, Qt::QueuedConnection);
    DoEvents();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(queued, 1);
    DestroyWindow(window);
}

}  // namespace
}  // namespace platform
