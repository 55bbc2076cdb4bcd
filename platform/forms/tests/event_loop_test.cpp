/*
 * Checks that messages posted to a window run on the GUI thread while Qt's loop, DoEvents or a
 * modal wait is in charge. The tests that need the pump install it first and clear the dispatcher
 * at the end, since it is shared by the whole process.
 */
#include "platform/forms/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <thread>

#include "platform/forms/timer.h"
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
        // Adds the message's 3, so a total of 3 also shows a single delivery; two would give 6.
        runs += static_cast<int>(m.wparam);
        loop.quit();
    });
    std::thread poster([&] { PostMessage(window, WM_USER, 3, 0); });
    // The message is already waiting when the loop starts, so it must be kept until then.
    poster.join();
    // A deadline: if the message never came, the loop would end after ten seconds and the checks
    // fail, instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(ran_on, gui);
    DestroyWindow(window);
    SetPostedMessageDispatcher({});
}

TEST(DoEvents, RunsWhatIsPendingOnce) {
    int posted = 0;
    int queued = 0;
    const WindowHandle window = CreateWindow("Test", "once", [&](const WindowMessage&) { ++posted; });
    PostMessage(window, WM_USER, 0, 0);
    // This goes through Qt's own event queue, while the message above has its window's; one
    // DoEvents must serve both.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++queued; }, Qt::QueuedConnection);
    DoEvents();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(queued, 1);
    DestroyWindow(window);
}

TEST(ShowModal, ReturnsWhenTheFormHidesAndRunsPostedMessagesMeanwhile) {
    InstallPostedMessagePump();
    QWidget owner;
    owner.setObjectName("frmMain");
    owner.show();
    QWidget form;
    form.setObjectName("frmProgress");
    std::vector<int> steps;
    bool modal_while_shown = false;
    bool owner_blocked = false;
    // Each message is one step of work done inside the modal wait: two come
    // from another thread (joined first, so that the only thread touching Qt
    // is this one), the second posts the third, and the third hides the form,
    // which ends the wait.
    WindowHandle window = 0;
    // `window` is captured by reference, because its value is known only after CreateWindow
    // returns; step 2 posts to it.
    window = CreateWindow("Test", "modal", [&](const WindowMessage& m) {
        steps.push_back(static_cast<int>(m.wparam));
        modal_while_shown = form.isModal();
        owner_blocked = QApplication::activeModalWidget() == &form;
        if (m.wparam == 2) {
            PostMessage(window, WM_USER, 3, 0);
        }
        if (m.wparam == 3) {
            form.hide();
        }
    });
    std::thread poster([&] {
        PostMessage(window, WM_USER, 1, 0);
        PostMessage(window, WM_USER, 2, 0);
    });
    poster.join();
    // Posting alone runs nothing; the steps wait for the modal loop.
    EXPECT_TRUE(steps.empty());
    Timer guard(nullptr, "guard", 10000, true);
    // Hiding the form ends the wait even if step 3 never arrives.
    guard.OnTimer = [&] { form.hide(); };
    ShowModal(form);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(modal_while_shown);
    EXPECT_TRUE(owner_blocked);
    EXPECT_FALSE(form.isVisible());
    // Modality is the form's only while it is shown modally.
    EXPECT_FALSE(form.isModal());
    DestroyWindow(window);
    SetPostedMessageDispatcher({});
}

TEST(ShowModal, AFormDestroyedFromATimerEndsTheWait) {
    auto form = new QWidget;
    Timer later(nullptr, "tmrClose", 5, true);
    int ticks = 0;
    later.OnTimer = [&] {
        ++ticks;
        // Stopped before the delete, so that no second tick deletes the form again.
        later.SetEnabled(false);
        delete form;
    };
    ShowModal(*form);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace platform
