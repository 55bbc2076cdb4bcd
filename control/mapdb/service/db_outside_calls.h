// What the map database says to the modules around it, each in one place: the
// plotter's layer registrations and the layer messages it takes from the
// plotter, the notices to the general manager and the event generator, the
// data search's reset at a category scan, and the marked-feature drawer of the
// drawing side.
#pragma once

#include <cstdint>

#include "control/graphics/gr_point.h"
#include "control/mapdb/positions/map_view.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// The plotter's layer registrations (its messages 2 and 3), through its client
// so that a plotter on this host takes them directly; lost when no plotter is
// there.
void DBRegisterLayer(uint16_t layer_code, const MessageAddress& owner);
void DBUnregisterLayer(uint16_t layer_code, const MessageAddress& owner);

// The general manager's notices 23 (map libraries changed) and 13 (categories
// scanned) and the event generator's 42 with the rescan code, through their
// clients; lost when no unit serves those modules.
void DBNotifyMapLibrariesChanged();
void DBNotifyCategoriesScanned();

// The data search empties its map text cache and stops its running searches
// when the categories are scanned again. Null: nothing to reset.
using MapSearchReset = void (*)();
void SetMapSearchReset(MapSearchReset reset);
void MapSearchResetForScan();

// The drawing side draws one marked feature into a canvas.
using MarkedFeatureDrawer = void (*)(const MessageAddress& options_host, uint16_t map_instance,
                                     const ResourceHandle& canvas, GRPoint upper_left, const MapView& view,
                                     const ResourceHandle& feature, uint8_t flag);
void SetMarkedFeatureDrawer(MarkedFeatureDrawer drawer);
[[nodiscard]] MarkedFeatureDrawer TheMarkedFeatureDrawer();

}  // namespace qp
