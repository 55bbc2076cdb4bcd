#include "platform/forms/event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/window/window.h"

namespace platform {

void DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    DispatchPostedMessages();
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

void RemovePostedMessagePump() {
    SetPostedMessageDispatcher({});
}

}  // namespace platform
