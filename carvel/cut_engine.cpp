// The engine's border list and the primitives that the modes build on.
#include "carvel/cut_engine.h"

namespace carvel {

// The pointer leads into polylines_, so adding or removing a border can leave it dangling; ask
// again after such a change.
CCutPolyline* CCutEngine::Current() {
    if (current_polyline_ < 0 || current_polyline_ >= PolylineCount()) {
        return nullptr;
    }
    return &polylines_[static_cast<size_t>(current_polyline_)];
}

void CCutEngine::NewPolyline() {
    polylines_.emplace_back(&attributes);
    current_polyline_ = PolylineCount() - 1;
}

void CCutEngine::AddPoint(int32_t x, int32_t y) {
    if (Current() == nullptr) {
        NewPolyline();
    }
    // Fetched only after NewPolyline has run, since that call can move the stored borders.
    CCutPolyline& polyline = *Current();
    polyline.AddPoint(x, y);
    // The new last node: the end of the last segment, with no segment after it.
    polyline.selected_end = polyline.GetSize() - 1;
    polyline.selected_start = kNoSegment;
}

void CCutEngine::MoveSelected(int32_t x, int32_t y) {
    if (Current() == nullptr) {
        NewPolyline();
    }
    (void)Current()->MoveSelected(x, y);
}

// Borders are asked in list order and the first to answer becomes current. HitTest clears the
// selection of the borders it passes, while those after the hit keep theirs. A hit inside an open
// border may also split a segment.
int CCutEngine::HitTestAll(int32_t x, int32_t y) {
    if (current_polyline_ == -1) {
        return kHitNone;
    }
    for (int i = 0; i < PolylineCount(); ++i) {
        const int code = polylines_[static_cast<size_t>(i)].HitTest(x, y);
        if (code != kHitNone) {
            current_polyline_ = i;
            return code;
        }
    }
    return kHitNone;
}

// A seed gets index 0 here too, and so no longer compares equal to kSeedIndex.
void CCutEngine::Renumber() {
    for (CCutPolyline& polyline : polylines_) {
        polyline.Renumber();
    }
}

void CCutEngine::ClearAll() {
    polylines_.clear();
    current_polyline_ = -1;
}

void CCutEngine::RemovePolyline(int i) {
    if (i >= 0 && i < PolylineCount()) {
        polylines_.erase(polylines_.begin() + i);
    }
    // The last remaining border becomes current; an empty list gives -1, which Current() turns
    // into null.
    current_polyline_ = PolylineCount() - 1;
}

}  // namespace carvel
