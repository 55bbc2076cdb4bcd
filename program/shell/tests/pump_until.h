// Runs the program's loop, where the control's events arrive as posted
// messages, until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace ktv::shell_tests {

// False when `done` did not come within the wait.
inline bool PumpUntil(const std::function<bool()>& done, int wait_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > wait_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs the loop for `ms` whatever happens meanwhile.
inline void PumpFor(int ms) {
    (void)PumpUntil([] { return false; }, ms);
}

}  // namespace ktv::shell_tests
