// What the border tests read of the engine and of a segment that nothing else
// reads: the engine's blocks, paths, polylines, mode, last action, settled
// flag and undo stack with its top, and a segment's derived values (slope, bearing, box,
// reaches, corridor corners), which show on screen only as pixels.
#pragma once

#include <string>
#include <vector>

#include "carvel/cut_engine.h"
#include "carvel/cut_line.h"

namespace carvel {

struct CutEngineProbe {
    [[nodiscard]] static const std::vector<tBlockRecord>& Blocks(const CCutEngine& e) { return e.blocks_; }
    [[nodiscard]] static const std::string& OutputPath(const CCutEngine& e) { return e.output_path_; }
    [[nodiscard]] static const std::string& LayerList(const CCutEngine& e) { return e.layer_list_; }
    // -1 when there is no current polyline.
    [[nodiscard]] static int32_t CurrentPolyline(const CCutEngine& e) { return e.current_polyline_; }
    [[nodiscard]] static const std::vector<CCutPolyline>& Polylines(const CCutEngine& e) { return e.polylines_; }
    [[nodiscard]] static int32_t Mode(const CCutEngine& e) { return e.mode_; }
    [[nodiscard]] static int32_t LastAction(const CCutEngine& e) { return e.last_action_; }
    [[nodiscard]] static int32_t Settled(const CCutEngine& e) { return e.settled_; }
    [[nodiscard]] static const CCutUndoStack& UndoStack(const CCutEngine& e) { return e.undo_; }
    // The index of the snapshot an undo restores next; -1 when there is none.
    [[nodiscard]] static int32_t UndoTop(const CCutEngine& e) { return e.undo_.top_; }
};

struct CutLineProbe {
    [[nodiscard]] static double Slope(const CCutLine& l) { return l.slope_; }
    [[nodiscard]] static bool Vertical(const CCutLine& l) { return l.vertical_ != 0; }
    [[nodiscard]] static double Bearing(const CCutLine& l) { return l.bearing_; }
    [[nodiscard]] static double Intercept(const CCutLine& l) { return l.intercept_; }
    [[nodiscard]] static double Length(const CCutLine& l) { return l.length_; }
    [[nodiscard]] static double MinX(const CCutLine& l) { return l.box_[0]; }
    [[nodiscard]] static double MaxX(const CCutLine& l) { return l.box_[1]; }
    [[nodiscard]] static double MinY(const CCutLine& l) { return l.box_[2]; }
    [[nodiscard]] static double MaxY(const CCutLine& l) { return l.box_[3]; }
    [[nodiscard]] static int32_t NodeReach(const CCutLine& l) { return l.node_reach_; }
    [[nodiscard]] static int32_t SelectReach(const CCutLine& l) { return l.select_reach_; }
    // c0..c4, c4 = c0.
    [[nodiscard]] static const CutPoint* Corridor(const CCutLine& l) { return l.corridor_; }
};

}  // namespace carvel
