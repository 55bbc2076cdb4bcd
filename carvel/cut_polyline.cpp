// Editing primitives of one border: adding, splitting and moving nodes, and
// the hit test that selects them.
#include "carvel/cut_polyline.h"

namespace carvel {

void CCutPolyline::AddPoint(int32_t x, int32_t y) {
    const int32_t row = closed != 0 ? kClosedRow : kOpenRow;
    CCutLine segment(engine_, row);
    if (segments_.empty()) {
        (void)segment.SetEnds(x, y, x, y, 1);
        segment.set_index(kSeedIndex);
    } else {
        const CCutLine& last = segments_.back();
        (void)segment.SetEnds(last.x2(), last.y2(), x, y, 1);
        // As if the seed were already gone; exact indexes come from Renumber.
        segment.set_index(GetSize() - 1);
    }
    segments_.push_back(segment);
    if (segments_.size() >= 3 && segments_.front().index() == kSeedIndex) {
        segments_.erase(segments_.begin());
    }
}

void CCutPolyline::SplitSegment(int i, int32_t x, int32_t y) {
    CCutLine* segment = Find(i);
    if (segment == nullptr) {
        return;
    }
    CCutLine added(engine_, closed != 0 ? kClosedRow : kOpenRow);
    if (added.SetEnds(x, y, segment->x2(), segment->y2(), 0) == 0) {
        return;  // the split point is the old end: nothing to insert
    }
    // The shortened segment gets its derived values at once, so that its box,
    // bearing and corridor never disagree with its ends.
    (void)segment->SetEnds(segment->x1(), segment->y1(), x, y, 1);
    added.set_index(GetSize() - 1);
    segments_.insert(segments_.begin() + i + 1, added);
    selected_end = i;
    selected_start = i + 1;
}

int CCutPolyline::MoveSelected(int32_t x, int32_t y) {
    // The (at most four) segments are changed on copies, kept only when none
    // of them would lose its length: a node that cannot go there stays where
    // it was, with its neighbours, so the chain (or rectangle) never comes
    // apart. Copies, not the whole polyline: this runs at every mouse move.
    struct Moved {
        int index;
        CCutLine line;
    };
    std::vector<Moved> moved;
    moved.reserve(4);
    const auto at = [&](int i) -> CCutLine& {
        for (Moved& m : moved) {
            if (m.index == i) {
                return m.line;
            }
        }
        return moved.emplace_back(Moved{i, GetAt(i)}).line;
    };
    const int n = GetSize();
    const auto valid = [n](int32_t i) { return i >= 0 && i < n; };
    bool accepted = true;
    const auto set = [&](int i, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        accepted = at(i).SetEnds(x1, y1, x2, y2, 0) != 0 && accepted;
    };
    if (closed == 0) {
        if (valid(selected_end)) {
            set(selected_end, at(selected_end).x1(), at(selected_end).y1(), x, y);
        }
        if (valid(selected_start)) {
            set(selected_start, x, y, at(selected_start).x2(), at(selected_start).y2());
            // The seed stays a point at the line's first node.
            if (selected_start == 1 && GetAt(0).index() == kSeedIndex) {
                at(0).SetEnds(x, y, x, y, 1);
            }
        }
    } else {
        // A rectangle: odd segments are vertical and even ones horizontal, so
        // the dragged corner drags one coordinate of each neighbouring corner.
        if (valid(selected_end)) {
            const int e = selected_end;
            const bool odd = e % 2 != 0;
            set(e, odd ? x : at(e).x1(), odd ? at(e).y1() : y, x, y);
            const int p = (e - 1 + n) % n;
            set(p, at(p).x1(), at(p).y1(), odd ? x : at(p).x2(), odd ? at(p).y2() : y);
        }
        if (valid(selected_start)) {
            const int s = selected_start;
            const bool odd = s % 2 != 0;
            set(s, x, y, odd ? x : at(s).x2(), odd ? at(s).y2() : y);
            const int q = (s + 1) % n;
            set(q, odd ? x : at(q).x1(), odd ? at(q).y1() : y, at(q).x2(), at(q).y2());
        }
    }
    if (accepted) {
        for (Moved& m : moved) {
            GetAt(m.index) = m.line;
        }
    }
    return 1;
}

int CCutPolyline::HitTest(int32_t x, int32_t y) {
    selected_end = kNoSegment;
    selected_start = kNoSegment;
    int result = kHitNone;
    // The selection names one node: node k joins segments k - 1 and k. Nodes
    // closer together than the reach are all hit; the last one hit is taken
    // whole, so that the selected end and start always meet in one point.
    int node = -1;
    // Every segment is asked: a split inserts the segment that the loop asks
    // next.
    for (int i = 0; i < GetSize(); ++i) {
        switch (GetAt(i).HitTest(x, y)) {
            case kHitEnd:
                node = i + 1;
                result = kHitEnd;
                break;
            case kHitStart:
                node = i;
                result = kHitEnd;
                break;
            case kHitInside:
                if (closed == 0) {
                    const int before = GetSize();
                    SplitSegment(i, x, y);
                    if (GetSize() > before) {
                        node = i + 1;
                    }
                }
                result = kHitInside;
                break;
            default:
                break;
        }
    }
    if (node >= 0) {
        SelectNode(node);
    }
    return result;
}

void CCutPolyline::SelectNode(int k) {
    const int n = GetSize();
    if (k < 0 || n == 0) {
        selected_end = selected_start = kNoSegment;
    } else if (closed != 0) {
        selected_end = (k - 1 + n) % n;
        selected_start = k % n;
    } else {
        // The seed holds the first point and is never selected: that node is
        // the start of the first real segment.
        const bool seeded = n > 1 && GetAt(0).index() == kSeedIndex;
        if (seeded && k == 0) {
            k = 1;
        }
        selected_end = k >= 1 && k <= n && !(seeded && k == 1) ? k - 1 : kNoSegment;
        selected_start = k < n ? k : kNoSegment;
    }
}

int CCutPolyline::SelectedNode(int32_t end, int32_t start) {
    if (start != kNoSegment) {
        return start;
    }
    return end != kNoSegment ? end + 1 : -1;
}

CCutLine* CCutPolyline::Find(int i) {
    return i >= 0 && i < GetSize() ? &GetAt(i) : nullptr;
}

void CCutPolyline::RemoveAt(int i) {
    if (i >= 0 && i < GetSize()) {
        segments_.erase(segments_.begin() + i);
    }
}

void CCutPolyline::RemoveLast() {
    if (!segments_.empty()) {
        segments_.pop_back();
    }
}

void CCutPolyline::Renumber() {
    for (int i = 0; i < GetSize(); ++i) {
        GetAt(i).set_index(i);
    }
}

}  // namespace carvel
