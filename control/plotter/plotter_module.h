// The plotter module: its one PlotterState and the Plotter task in the task
// table.
#pragma once

#include "control/plotter/plotter_state.h"

namespace qp {

// Null while the module is not loaded.
[[nodiscard]] PlotterState* ThePlotterState();
// Makes the state and puts the Plotter task in its row; a second load starts
// from a new state.
void PLModuleLoad();
void PLModuleUnload();

}  // namespace qp
