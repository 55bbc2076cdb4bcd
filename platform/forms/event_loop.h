// The forms runtime's event loop services on Qt: letting pending messages run
// once, showing a form modally, and running the posted window messages of
// platform/window (the loaded control's events among them) on the GUI thread
// from Qt's loop.
#pragma once

class QWidget;

namespace platform {

// Runs the Qt events and the posted window messages that are waiting, once.
// Handlers may be re-entered from here, as they could be in the original loop.
void DoEvents();
// Whether a DoEvents is running on this (the GUI) thread: the program is then
// in the middle of some work of its own.
[[nodiscard]] bool InsideDoEvents();

// Shows the form modal to the whole program and runs a nested loop until the
// form is hidden (or destroyed): timers, posted window messages and other
// forms' events run meanwhile. The form's modality is put back afterwards, so
// that it may later be shown without a wait.
void ShowModal(QWidget& form);

// Makes every posted window message run on the Qt GUI thread: a message posted
// from any thread wakes the Qt loop, which then dispatches the queue. Needs a
// QCoreApplication; SetPostedMessageDispatcher with an empty function undoes it.
void InstallPostedMessagePump();

}  // namespace platform
