#include "platform/forms/event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "platform/window/window.h"

namespace platform {

namespace {
int do_events_depth = 0;
}  // namespace

void DoEvents() {
    ++do_events_depth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    DispatchPostedMessages();
    --do_events_depth;
}

bool InsideDoEvents() {
    return do_events_depth > 0;
}

namespace {

// Ends a modal loop when its form is hidden by the program (not when the
// window system merely minimises it).
class HideWatch : public QObject {
public:
    explicit HideWatch(QEventLoop& loop) : loop_(&loop) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous() && !static_cast<QWidget*>(watched)->isVisible()) {
            loop_->quit();
        }
        return false;
    }

private:
    QEventLoop* loop_;
};

}  // namespace

void ShowModal(QWidget& form) {
    QEventLoop loop;
    HideWatch watch(loop);
    QPointer<QWidget> alive(&form);
    const Qt::WindowModality before = form.windowModality();
    // Modality is read when a window is shown.
    if (form.isVisible()) {
        form.hide();
    }
    form.installEventFilter(&watch);
    QObject::connect(&form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    // A form that hid itself while it was being shown needs no wait.
    if (form.isVisible()) {
        loop.exec(QEventLoop::DialogExec);
    }
    if (alive) {
        form.removeEventFilter(&watch);
        form.setWindowModality(before);
    }
}

void InstallPostedMessagePump() {
    SetPostedMessageDispatcher([] {
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr) {
            // Queued, so the queue is run by the GUI thread's loop and never on
            // the poster's thread.
            QMetaObject::invokeMethod(
                app, [] { DispatchPostedMessages(); }, Qt::QueuedConnection);
        }
    });
    // Anything posted before the pump was in place.
    DispatchPostedMessages();
}

}  // namespace platform
