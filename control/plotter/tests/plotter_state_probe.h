// What the tests of the plotter and of its layer owners read of the plotter's
// state: its layers and frames, the address its replies come from, and the
// sequence of the next frame, which a test sets to see it wrap. Each under the
// plotter's lock.
#pragma once

#include <cstdint>

#include "control/plotter/plotter_state.h"

namespace qp {

struct PlotterStateProbe {
    [[nodiscard]] static uint16_t LayerCount(PlotterState& state) {
        RecursiveLockGuard guard(state.lock_);
        return state.layers_.Count();
    }
    [[nodiscard]] static uint16_t FrameCount(PlotterState& state) {
        RecursiveLockGuard guard(state.lock_);
        return state.frames_.Count();
    }
    [[nodiscard]] static MessageAddress OwnAddress(PlotterState& state) {
        RecursiveLockGuard guard(state.lock_);
        return state.own_address_;
    }
    [[nodiscard]] static uint16_t NextSequence(PlotterState& state) {
        RecursiveLockGuard guard(state.lock_);
        return state.next_sequence_;
    }
    static void SetNextSequence(PlotterState& state, uint16_t sequence) {
        RecursiveLockGuard guard(state.lock_);
        state.next_sequence_ = sequence;
    }
};

}  // namespace qp
