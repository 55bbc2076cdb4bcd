// The one engine of the library: the borders, the attribute tables and view,
// the interaction mode and the undo stack that every export works on.
#pragma once

#include <cstdint>
#include <vector>

#include "carvel/cut_attributes.h"
#include "carvel/cut_polyline.h"
#include "carvel/cut_undo_stack.h"

namespace carvel {

// Interaction modes (what a point sent with SendPoint does).
inline constexpr int32_t TAVO_MODE_START_POLYLINE = 1;
inline constexpr int32_t TAVO_MODE_SAVE_POLYLINE_POINT = 2;
inline constexpr int32_t kModeDrag = 3;
inline constexpr int32_t TAVO_MODE_LAST_POINT = 5;
inline constexpr int32_t TAVO_MODE_START_BORDER = 11;
inline constexpr int32_t kModeAddBorderPoint = 12;
inline constexpr int32_t kModeWaiting = 13;
inline constexpr int32_t kModeFinishBorder = 15;

// Last action: what the last mode step did.
inline constexpr int32_t kActionAdded = 1;  // a polyline started or a point added
inline constexpr int32_t kActionHit = 2;    // something hit, or a rectangle made
inline constexpr int32_t kActionBorderPoint = 11;

// Results of DeletePoint.
inline constexpr int kDeleteNothing = 0;
inline constexpr int kDeleteNode = 2;
inline constexpr int kDeletePolygon = 3;

class CCutEngine {
public:
    CCutEngine() = default;
    // Segments point at the engine's attributes, so the engine stays put.
    CCutEngine(const CCutEngine&) = delete;
    CCutEngine& operator=(const CCutEngine&) = delete;

    // Model primitives.
    void NewPolyline();
    void AddPoint(int32_t x, int32_t y);
    void MoveSelected(int32_t x, int32_t y);
    [[nodiscard]] int HitTestAll(int32_t x, int32_t y);
    void Renumber();
    void ClearAll();

    // Interaction.
    int SetMode(int32_t mode);
    int SendPoint(int32_t x, int32_t y);
    int DeletePoint(int32_t x, int32_t y);
    int Undo();
    int AddPolyline(int32_t closed);
    int AddPolyPoint(int32_t x, int32_t y);

    // The current polyline, or null when there is none.
    CCutPolyline* Current();
    int32_t current_polyline() const { return current_polyline_; }
    int PolylineCount() const { return static_cast<int>(polylines_.size()); }
    const CCutPolyline& Polyline(int i) const { return polylines_[static_cast<size_t>(i)]; }
    const std::vector<CCutPolyline>& polylines() const { return polylines_; }

    int32_t mode() const { return mode_; }
    int32_t last_action() const { return last_action_; }
    int32_t settled() const { return settled_; }
    const CCutUndoStack& undo_stack() const { return undo_; }

    CutAttributes attributes;

private:
    void RemovePolyline(int i);
    // Mode 5's and 15's step: the rubber-band segment goes, with the snapshot of
    // the click that made it.
    void RemoveLastSegment();
    void Restore(const CCutSnapshot& snapshot);

    int32_t current_polyline_ = -1;
    int32_t mode_ = 0;
    int32_t last_action_ = 0;
    int32_t settled_ = 0;
    CCutUndoStack undo_;
    std::vector<CCutPolyline> polylines_;
};

}  // namespace carvel
