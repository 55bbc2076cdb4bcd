/*
 * Holds the plotter's one state and hooks its wake group and two tasks into the runtime. Loading
 * unloads first, then makes the state before anything refers to it. Unloading takes the hooks away
 * before destroying the state, and ThePlotterState gives null from then on.
 */
#include "control/plotter/plotter_module.h"

#include <optional>

#include "control/plotter/plotter_drawing.h"
#include "control/plotter/plotter_task.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp {
namespace {

// Never destroyed: tasks of a firmware that is still stopping may reach it.
std::optional<PlotterState>& Module() {
    static std::optional<PlotterState>* const state = new std::optional<PlotterState>;
    return *state;
}

}  // namespace

PlotterState* ThePlotterState() {
    std::optional<PlotterState>& state = Module();
    return state ? &*state : nullptr;
}

void PLModuleLoad() {
    PLModuleUnload();
    Module().emplace();
    // The group lives inside the state, so emplace must come first.
    SetWakeGroup(WakeGroup::Plotter, &Module()->DrawingGroup());
    SetTaskEntry(kPlotterTask, &PlotterTask);
    SetTaskEntry(kPlotterDrawingTask, &PLDrawingTaskMain);
}

void PLModuleUnload() {
    if (!Module()) {
        return;
    }
    SetTaskEntry(kPlotterTask, nullptr);
    SetTaskEntry(kPlotterDrawingTask, nullptr);
    SetWakeGroup(WakeGroup::Plotter, nullptr);
    Module().reset();
}

}  // namespace qp
