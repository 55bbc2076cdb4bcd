// A border: an open polyline of chained segments with a corridor each, or a
// closed polygon (an axis-aligned rectangle of four segments), with the node
// selection that drags and deletions work on.
#pragma once

#include <cstdint>
#include <vector>

#include "carvel/cut_attributes.h"
#include "carvel/cut_line.h"

namespace carvel {

inline constexpr int32_t kNoSegment = -1;

class CCutPolyline {
public:
    explicit CCutPolyline(const CutAttributes* engine) : engine_(engine) {}

    // Appends the point: the first becomes the seed, each further one a
    // segment from the last end; the seed goes once there are three segments.
    void AddPoint(int32_t x, int32_t y);
    // Splits segment i at (x, y) and selects the new node.
    void SplitSegment(int i, int32_t x, int32_t y);
    // Moves the selected node (a dragged corner keeps a closed polygon a
    // rectangle). Returns 1.
    int MoveSelected(int32_t x, int32_t y);
    // Selects the nodes at (x, y); kHitEnd when a node was hit (a click inside
    // an open segment first inserts one there), kHitInside for the inside of a
    // closed polygon's segment, else kHitNone.
    int HitTest(int32_t x, int32_t y);

    // Selects node k: the end of segment k - 1 and the start of segment k (in
    // a closed polygon the first corner is also the end of the last segment).
    void SelectNode(int k);
    // The node that a selection names, or -1 for none.
    static int SelectedNode(int32_t end, int32_t start);

    int GetSize() const { return static_cast<int>(segments_.size()); }
    bool IsEmpty() const { return segments_.empty(); }
    const CCutLine& GetAt(int i) const { return segments_[static_cast<size_t>(i)]; }
    CCutLine& GetAt(int i) { return segments_[static_cast<size_t>(i)]; }
    // Segment i, or null when i is not a segment of this polyline.
    CCutLine* Find(int i);
    void RemoveAt(int i);
    void RemoveLast();
    void Renumber();

    int32_t selected_end = kNoSegment;
    int32_t selected_start = kNoSegment;
    int32_t closed = 0;

private:
    const CutAttributes* engine_;
    std::vector<CCutLine> segments_;
};

}  // namespace carvel
