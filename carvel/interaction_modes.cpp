// What a point does in each interaction mode, node and border deletion, the
// rebuilding of saved borders, and undo.
#include "carvel/cut_engine.h"

namespace carvel {
namespace {

// Removes the node between segments k - 1 and k of an open polyline (node 0
// is its first point, node n its last) and keeps the chain unbroken: an
// inner node's two segments become one. The caller then selects node k, the
// one after the deleted node: a selection left as it was would name a
// segment's end and the next segment's start at different points once the
// segments moved up or were renumbered, and the next drag would pull them
// apart.
void DeleteNode(CCutPolyline& polyline, int k) {
    const int n = polyline.GetSize();
    if (k <= 0) {
        polyline.RemoveAt(0);
    } else if (k >= n) {
        polyline.RemoveAt(n - 1);
    } else {
        CCutLine& before = polyline.GetAt(k - 1);
        const CCutLine& after = polyline.GetAt(k);
        // Forced: a line that went out and came back keeps a point here
        // rather than a gap.
        (void)before.SetEnds(before.x1(), before.y1(), after.x2(), after.y2(), 1);
        polyline.RemoveAt(k);
    }
}

}  // namespace

int CCutEngine::SetMode(int32_t mode) {
    mode_ = mode;
    return 1;
}

void CCutEngine::RemoveLastSegment() {
    if (Current() == nullptr) {
        NewPolyline();
    }
    Current()->RemoveLast();
    Renumber();
    undo_.DropNewest();
    Current()->selected_end = kNoSegment;
    Current()->selected_start = kNoSegment;
}

int CCutEngine::SendPoint(int32_t x, int32_t y) {
    switch (mode_) {
        case TAVO_MODE_START_POLYLINE: {
            undo_.Push(mode_, current_polyline_, polylines_);
            int result;
            if (HitTestAll(x, y) != kHitNone) {
                last_action_ = kActionHit;
                result = 2;
            } else {
                NewPolyline();
                AddPoint(x, y);
                AddPoint(x, AddClamped(y, 1));  // the rubber-band end that the drag moves
                last_action_ = kActionAdded;
                result = 1;
            }
            mode_ = kModeDrag;
            settled_ = 1;
            return result;
        }
        case TAVO_MODE_SAVE_POLYLINE_POINT:
            undo_.Push(mode_, current_polyline_, polylines_);
            AddPoint(x, y);
            last_action_ = kActionAdded;
            mode_ = kModeDrag;
            settled_ = 1;
            return 3;
        case kModeDrag:
            MoveSelected(x, y);
            settled_ = 0;
            return 4;
        case TAVO_MODE_LAST_POINT:
            if (last_action_ != kActionHit) {
                RemoveLastSegment();
                CCutPolyline& polyline = *Current();
                // What is left of a line finished before its second point.
                if (polyline.GetSize() == 1 && polyline.GetAt(0).IsPoint()) {
                    RemovePolyline(current_polyline_);
                }
            }
            settled_ = 1;
            return 5;
        case TAVO_MODE_START_BORDER: {
            undo_.Push(mode_, current_polyline_, polylines_);
            const int hit = HitTestAll(x, y);
            last_action_ = kActionHit;
            mode_ = kModeDrag;
            if (hit != kHitNone) {
                return hit;
            }
            NewPolyline();
            Current()->closed = 1;
            const int32_t x20 = AddClamped(x, 20);
            const int32_t y20 = AddClamped(y, 20);
            AddPoint(x, y);
            AddPoint(x20, y);
            AddPoint(x20, y20);
            AddPoint(x, y20);
            AddPoint(x, y);
            Renumber();
            // The far corner, which the drag that follows sizes.
            Current()->selected_end = 1;
            Current()->selected_start = 2;
            return 1;
        }
        case kModeAddBorderPoint:
            undo_.Push(mode_, current_polyline_, polylines_);
            AddPoint(x, y);
            last_action_ = kActionBorderPoint;
            mode_ = kModeWaiting;
            return 13;
        case kModeWaiting:
            return 14;
        case kModeFinishBorder:
            RemoveLastSegment();
            return 15;
        default:
            return 0;
    }
}

int CCutEngine::DeletePoint(int32_t x, int32_t y) {
    if (current_polyline_ == -1) {
        return kDeleteNothing;
    }
    const int code = HitTestAll(x, y);
    if (code == kHitNone) {
        return kDeleteNothing;
    }
    CCutPolyline& polyline = *Current();
    if (polyline.closed != 0) {
        undo_.Push(mode_, current_polyline_, polylines_);
        RemovePolyline(current_polyline_);
        return kDeletePolygon;
    }
    const int32_t end = polyline.selected_end;
    const int32_t start = polyline.selected_start;
    if (code == kHitEnd && end != kNoSegment && start != kNoSegment) {
        undo_.Push(mode_, current_polyline_, polylines_);
        // The node at the end of the selected segment; normally the next
        // segment's start is that same node.
        DeleteNode(polyline, end + 1);
        polyline.SelectNode(end + 1);
        return kDeleteNode;
    }
    // A line of one segment, or of two points behind its seed, keeps no line
    // without either of its nodes.
    if (polyline.GetSize() == 1 || (polyline.GetSize() == 2 && polyline.GetAt(0).index() == kSeedIndex)) {
        undo_.Push(mode_, current_polyline_, polylines_);
        RemovePolyline(current_polyline_);
        return kDeleteNode;
    }
    if (code == kHitEnd && (end != kNoSegment || start != kNoSegment)) {
        undo_.Push(mode_, current_polyline_, polylines_);
        const int node = CCutPolyline::SelectedNode(end, start);
        DeleteNode(polyline, node);
        if (end == kNoSegment) {
            polyline.Renumber();
        }
        polyline.SelectNode(node);
        return kDeleteNode;
    }
    // A point inside a band with no node selected: nothing to delete.
    return kDeleteNode;
}

void CCutEngine::Restore(const CCutSnapshot& snapshot) {
    polylines_.clear();
    for (const CCutPolylineSnapshot& saved : snapshot.polylines) {
        CCutPolyline& polyline = polylines_.emplace_back(&attributes);
        // Set before the points, so that the segments get the polygon's row.
        polyline.closed = saved.closed;
        const size_t n = saved.x1.size();
        for (size_t i = 0; i < n; ++i) {
            polyline.AddPoint(saved.x1[i], saved.y1[i]);
        }
        if (n > 0) {
            polyline.AddPoint(saved.x2[n - 1], saved.y2[n - 1]);
        }
        // The selected node, not the segment numbers, comes back: a polyline
        // saved with one segment returns behind a seed, one segment longer.
        const int node = CCutPolyline::SelectedNode(saved.selected_end, saved.selected_start);
        polyline.SelectNode(node < 0 ? -1 : node + polyline.GetSize() - static_cast<int>(n));
    }
    mode_ = snapshot.mode;
    current_polyline_ = snapshot.current_polyline;
    if (current_polyline_ < -1 || current_polyline_ >= PolylineCount()) {
        current_polyline_ = PolylineCount() - 1;
    }
}

int CCutEngine::Undo() {
    if (const CCutSnapshot* snapshot = undo_.Undo()) {
        Restore(*snapshot);
    }
    return 1;
}

int CCutEngine::AddPolyline(int32_t closed) {
    NewPolyline();
    Current()->closed = closed != 0 ? 1 : 0;
    return 1;
}

int CCutEngine::AddPolyPoint(int32_t x, int32_t y) {
    AddPoint(x, y);
    return 1;
}

}  // namespace carvel
