// The overlays of user data: icons, waypoints, the marked waypoints and plot
// trails, read from the data store of the frame requester's host.
#pragma once

#include <cstdint>

#include "control/datastore/ds_records.h"
#include "control/graphics/gr_point.h"
#include "control/mapdb/positions/map_view.h"

namespace qp {

struct OverlayJob;
class GraphicsHandle;

// Trail points are read in sections of at most this many.
inline constexpr int16_t kTrailSectionPoints = 1000;
// The trail of event-generator option 33 when none is highlighted.
inline constexpr uint16_t kNoHighlightedTrail = 65535;

void DrawIconOverlay(OverlayJob& job);
void DrawWaypointOverlay(OverlayJob& job);
// The kept marked waypoints (PlotterState::CollectMarkedWaypoints), drawn
// whatever the waypoint settings.
void DrawMarkedWaypoints(OverlayJob& job);
void DrawTrailOverlay(OverlayJob& job);
// One waypoint: its symbol and name as the plot options say.
void DrawUserDataLabel(OverlayJob& job, const DSWaypoint& waypoint);

// Reads the trail's count points in sections of at most 1000 and hands each
// to the visitor, until all are read or a section comes back empty.
class DSClient;
void ReadTrailSections(DSClient& store, uint16_t trail, uint16_t count,
                       void (*visit)(void* context, const DSTrailSection& section), void* context);

// Follows one trail's points section by section: a dot where a line starts
// and ends, a line between each continuous pair. The pair across two sections
// is joined only when its ends fall on different pixels.
class TrailPen {
public:
    TrailPen(const MapView& view, bool highlighted) : view_(view), highlighted_(highlighted) {}
    virtual ~TrailPen() = default;
    TrailPen(const TrailPen&) = delete;
    TrailPen& operator=(const TrailPen&) = delete;

    void AddSection(const DSTrailSection& section);
    // After the last section: the last point's dot, unless highlighted.
    void Finish();

protected:
    // A filled circle of radius 3 at the pixel; a line three pixels wide.
    virtual void Dot(GRPoint pixel) = 0;
    virtual void Line(GRPoint from, GRPoint to) = 0;

private:
    void DotAt(const MPosition& position);

    const MapView& view_;
    bool highlighted_;
    bool any_ = false;
    MPosition last_;
};

// The pen that draws with a graphics handle.
class TrailPenOnCanvas final : public TrailPen {
public:
    TrailPenOnCanvas(GraphicsHandle& graphics, const MapView& view, bool highlighted)
        : TrailPen(view, highlighted), graphics_(graphics) {}

private:
    void Dot(GRPoint pixel) override;
    void Line(GRPoint from, GRPoint to) override;

    GraphicsHandle& graphics_;
};

}  // namespace qp
