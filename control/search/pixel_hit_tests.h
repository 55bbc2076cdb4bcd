// What lies under a pixel of a drawn map: the map feature (kind 0, answered
// with kind 1), and the stored waypoint or icon nearest within a pixel
// distance (kinds 2 and 4, answered with kinds 3 and 5), in the view that drew
// the map.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/graphics/gr_point.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/plotter/marked_waypoints.h"
#include "control/plotter/plot_settings.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// Map instances 0 to 2 exist; a search that names another finds nothing.
inline constexpr uint16_t kDRMapInstanceCount = 3;

// dx² + dy², which for two 16-bit points needs more than 32 bits.
[[nodiscard]] int64_t PixelDistanceSquared(GRPoint a, GRPoint b);

// The candidate nearest a pixel within a pixel distance. A candidate as near
// as the best so far replaces it: the last of equally near ones wins, and one
// exactly at the distance counts.
class PixelNearest {
public:
    PixelNearest(const MapView& view, const MPosition& position, uint16_t PixelDistance);
    void Offer(const MPosition& candidate, uint16_t id);
    [[nodiscard]] uint8_t Found() const { return found_; }
    // 0 when none was found.
    [[nodiscard]] uint16_t Id() const { return id_; }

private:
    const MapView& view_;
    GRPoint reference_;
    int64_t best_;
    uint8_t found_ = 0;
    uint16_t id_ = 0;
};

// The scans behind kinds 2 and 4, with the plot options and the marked list
// given. The stored waypoints of type 0 are tried when the waypoint layer is
// drawn, then the marked waypoints whatever their type; icons only when the
// icon layer is drawn. Each stops after the candidate at which FindAbortFlag
// is found set (the marked scan still tries its first).
void DRNearestWaypointAt(DSDatabase& store, const PlotOptions& options, const MarkedWaypointList& marked,
                         const MPosition& position, const MapView& view, uint16_t PixelDistance, uint8_t& found,
                         uint16_t& number);
void DRNearestIconAt(DSDatabase& store, const PlotOptions& options, const MPosition& position, const MapView& view,
                     uint16_t PixelDistance, uint8_t& found, uint16_t& index);

// Clear FindAbortFlag and post the one answer: the marked map feature or the
// feature of MapInstance's map under the position's pixel, within the point
// and line distances, registered as a shared resource, with its text. A map
// instance outside 0 to 2, or a firmware without a map database, finds
// nothing; distances beyond 32767 pixels count as 32767.
void DRFindFeatureAtPosition(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                             const MPosition& position, const MapView& view, uint16_t PointPixelDistance,
                             uint16_t LinePixelDistance, const MessageAddress& reply);

// Clear FindAbortFlag, load the plot options of MapInstance from the options
// host (and, for waypoints, the local plotter's marked list), scan and post
// the one answer.
void DRFindNearestWaypoint(DSDatabase* store, uint16_t RequestID, const MessageAddress& options_host,
                           uint16_t MapInstance, const MPosition& position, const MapView& view, uint16_t PixelDistance,
                           const MessageAddress& reply);
void DRFindNearestIcon(DSDatabase* store, uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                       const MPosition& position, const MapView& view, uint16_t PixelDistance,
                       const MessageAddress& reply);

}  // namespace qp
