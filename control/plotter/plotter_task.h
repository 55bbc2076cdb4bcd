// The Plotter task: the plotter's mailbox, serving module 17.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/plotter/plotter_state.h"
#include "control/runtime/messaging/message.h"

namespace qp {

// Serves one message as the task does: module 17's messages on the module's
// state, and this host's network server's notice that a host left. Others are
// dropped.
void PlotterDispatch(PlotterState& state, CountedPtr<Message>& message);

// The task's entry: the own address, the overlay layers, the subscriptions and
// the registration, then the mailbox until the firmware stops.
int32_t PlotterTask(int32_t parameter);

}  // namespace qp
