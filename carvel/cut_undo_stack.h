// Full copies of all borders taken before each editing step, and the undo that
// brings them back. There is no redo: the first step after an undo discards
// the undone snapshots.
#pragma once

#include <cstdint>
#include <vector>

#include "carvel/cut_polyline.h"

namespace carvel {

struct CCutPolylineSnapshot {
    // One entry per segment, in order.
    std::vector<int32_t> x1, y1, x2, y2;
    int32_t selected_end = kNoSegment;
    int32_t selected_start = kNoSegment;
    uint8_t closed = 0;
};

struct CCutSnapshot {
    int32_t current_polyline = -1;
    int32_t mode = 0;
    std::vector<CCutPolylineSnapshot> polylines;
};

class CCutUndoStack {
public:
    // Records the borders before an editing step made in `mode`.
    void Push(int32_t mode, int32_t current_polyline, const std::vector<CCutPolyline>& polylines);
    // The snapshot to restore, or null when there is none; either way the
    // stack now counts as undone.
    [[nodiscard]] const CCutSnapshot* Undo();
    // Forgets the newest snapshot (a finished line needs no step back to its
    // rubber band).
    void DropNewest();

    int32_t after_undo() const { return after_undo_; }
    int Count() const { return static_cast<int>(snapshots_.size()); }
    const CCutSnapshot& At(int i) const { return snapshots_[static_cast<size_t>(i)]; }

private:
    // Tests read the top through the engine's probe (tests/cut_probe.h).
    friend struct CutEngineProbe;

    // Drops the snapshots above top: the steps that were undone.
    void DiscardUndone();

    int32_t after_undo_ = 1;
    int32_t top_ = -1;
    std::vector<CCutSnapshot> snapshots_;
};

}  // namespace carvel
