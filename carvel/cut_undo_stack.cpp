// The undo stack of the borders.
#include "carvel/cut_undo_stack.h"

namespace carvel {

void CCutUndoStack::DiscardUndone() {
    snapshots_.resize(static_cast<size_t>(top_ + 1));
}

void CCutUndoStack::Push(int32_t mode, int32_t current_polyline, const std::vector<CCutPolyline>& polylines) {
    if (after_undo_ != 0) {
        // Only the undone steps go; the history before them stays undoable.
        DiscardUndone();
    }
    CCutSnapshot snapshot;
    snapshot.current_polyline = current_polyline;
    snapshot.mode = mode;
    snapshot.polylines.reserve(polylines.size());
    for (const CCutPolyline& polyline : polylines) {
        CCutPolylineSnapshot& copy = snapshot.polylines.emplace_back();
        for (int i = 0; i < polyline.GetSize(); ++i) {
            const CCutLine& segment = polyline.GetAt(i);
            copy.x1.push_back(segment.x1());
            copy.y1.push_back(segment.y1());
            copy.x2.push_back(segment.x2());
            copy.y2.push_back(segment.y2());
        }
        copy.selected_end = polyline.selected_end;
        copy.selected_start = polyline.selected_start;
        copy.closed = static_cast<uint8_t>(polyline.closed);
    }
    snapshots_.push_back(std::move(snapshot));
    top_ = Count() - 1;
    after_undo_ = 0;
}

const CCutSnapshot* CCutUndoStack::Undo() {
    after_undo_ = 1;
    if (top_ < 0) {
        return nullptr;
    }
    // The snapshot stays in the array until the next step discards it.
    return &snapshots_[static_cast<size_t>(top_--)];
}

void CCutUndoStack::DropNewest() {
    if (after_undo_ != 0) {
        // After an undo the newest snapshots are undone ones; the live history
        // below them keeps every step.
        DiscardUndone();
        return;
    }
    if (!snapshots_.empty()) {
        snapshots_.pop_back();
        top_ = Count() - 1;
    }
}

}  // namespace carvel
