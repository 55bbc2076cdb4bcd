#include "control/plotter/plotter_module.h"

#include <optional>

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
    SetTaskEntry(kPlotterTask, &PlotterTask);
}

void PLModuleUnload() {
    if (!Module()) {
        return;
    }
    SetTaskEntry(kPlotterTask, nullptr);
    Module().reset();
}

}  // namespace qp
