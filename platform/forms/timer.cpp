#include "platform/forms/timer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Qt's loop wakes the timers through one precise single-shot QTimer set to the
// earliest due time, so that a 1 ms interval is kept as well as the loop can.
class QtTimerClock : public TimerClock {
public:
    QtTimerClock() { elapsed_.start(); }
    [[nodiscard]] int64_t NowMs() const override { return elapsed_.elapsed(); }
    void WakeAt(int64_t due) override {
        if (wake_ == nullptr) {
            if (due < 0) {
                return;
            }
            // Kept for the life of the process: it may still be armed when
            // statics are destroyed, after the application object is gone.
            wake_ = new QTimer();
            wake_->setSingleShot(true);
            wake_->setTimerType(Qt::PreciseTimer);
            QObject::connect(wake_, &QTimer::timeout, [] { RunDueTimers(); });
        }
        if (due < 0) {
            wake_->stop();
            return;
        }
        wake_->start(static_cast<int>(std::clamp<int64_t>(due - NowMs(), 0, INT32_MAX)));
    }

private:
    QElapsedTimer elapsed_;
    QTimer* wake_ = nullptr;
};

QtTimerClock& TheQtClock() {
    static QtTimerClock clock;
    return clock;
}

TimerClock* g_clock = nullptr;

}  // namespace

// The timers of the process and their order; GUI thread only.
class TimerScheduler {
public:
    static void Add(Timer* t) { timers_.push_back(t); }
    static void Remove(Timer* t) { timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end()); }

    // The counting timer due first (ties: started first), or null.
    static Timer* Earliest() {
        Timer* first = nullptr;
        for (Timer* t : timers_) {
            if (t->due_ >= 0 && (first == nullptr || t->due_ < first->due_ ||
                                 (t->due_ == first->due_ && t->started_ < first->started_))) {
                first = t;
            }
        }
        return first;
    }

    // The earliest due time, or -1 when no timer counts.
    static int64_t NextDue() {
        const Timer* first = Earliest();
        return first != nullptr ? first->due_ : -1;
    }

    static void Reschedule() { TimerClockInUse().WakeAt(NextDue()); }

    static void Start(Timer* t) {
        t->due_ = TimerClockInUse().NowMs() + t->interval_;
        t->started_ = ++started_;
    }

    static void RunDue() {
        const int64_t now = TimerClockInUse().NowMs();
        // Each pass moves the fired timer's due time past `now`, so the loop
        // ends even when handlers start other timers.
        for (;;) {
            Timer* t = Earliest();
            if (t == nullptr || t->due_ > now) {
                break;
            }
            Start(t);
            if (t->running_ || !t->OnTimer) {
                continue;
            }
            QPointer<Timer> alive(t);
            t->running_ = true;
            // A copy: the handler may replace it or destroy the timer.
            const std::function<void()> handler = t->OnTimer;
            handler();
            if (alive) {
                alive->running_ = false;
            }
        }
        Reschedule();
    }

    // Counting timers in the order they were started.
    static std::vector<Timer*> Counting() {
        std::vector<Timer*> counting;
        for (Timer* t : timers_) {
            if (t->due_ >= 0) {
                counting.push_back(t);
            }
        }
        std::sort(counting.begin(), counting.end(),
                  [](const Timer* a, const Timer* b) { return a->started_ < b->started_; });
        return counting;
    }

private:
    static inline std::vector<Timer*> timers_;
    static inline uint64_t started_ = 0;
};

TimerClock& TimerClockInUse() {
    return g_clock != nullptr ? *g_clock : TheQtClock();
}

void TimerClock::Use(TimerClock* clock) {
    TimerClockInUse().WakeAt(-1);
    g_clock = clock;
    for (Timer* t : TimerScheduler::Counting()) {
        TimerScheduler::Start(t);
    }
    TimerScheduler::Reschedule();
}

void RunDueTimers() {
    TimerScheduler::RunDue();
}

Timer::Timer(QObject* parent, const QString& name, int32_t interval, bool enabled)
    : QObject(parent), enabled_(enabled), interval_(std::max(interval, 0)) {
    setObjectName(name);
    TimerScheduler::Add(this);
    Restart();
}

Timer::~Timer() {
    TimerScheduler::Remove(this);
    TimerScheduler::Reschedule();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    Restart();
}

void Timer::SetInterval(int32_t milliseconds) {
    interval_ = std::max(milliseconds, 0);
    Restart();
}

void Timer::Restart() {
    if (enabled_ && interval_ > 0) {
        TimerScheduler::Start(this);
    } else {
        due_ = -1;
    }
    TimerScheduler::Reschedule();
}

}  // namespace platform
