// The forms runtime's event loop services on Qt: letting pending messages run
// once, and running the posted window messages of platform/window (the loaded
// control's events among them) on the GUI thread from Qt's loop.
#pragma once

namespace platform {

// Runs the Qt events and the posted window messages that are waiting, once.
// Handlers may be re-entered from here, as they could be in the original loop.
void DoEvents();

// Makes every posted window message run on the Qt GUI thread: a message posted
// from any thread wakes the Qt loop, which then dispatches the queue. Needs a
// QCoreApplication; RemovePostedMessagePump undoes it.
void InstallPostedMessagePump();
void RemovePostedMessagePump();

}  // namespace platform
