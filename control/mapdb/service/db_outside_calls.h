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
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/module_ids.h"

namespace qp {

// Plotter (module 17) messages 2 and 3: a layer code and its drawing owner.
inline constexpr uint16_t kPLRegisterLayerId = 2;
inline constexpr uint16_t kPLUnregisterLayerId = 3;
struct DBLayerRegistration : Message {
    explicit DBLayerRegistration(uint16_t id) : Message(kPLModule, id) {}
    uint16_t LayerCode = 0;
    MessageAddress owner;
};

// Plotter message 9: draw one map layer of a frame.
inline constexpr uint16_t kPLDrawLayerId = 9;
struct DBDrawLayer : Message {
    DBDrawLayer() : Message(kPLModule, kPLDrawLayerId) {}
    uint16_t frame_sequence = 0;
    uint16_t LayerCode = 0;
    MessageAddress requester;
    uint16_t MapInstance = 0;
    ResourceHandle canvas;
    ResourceHandle second_canvas;
    MapView view;
    MessageAddress reply;
    uint8_t SendUpdates = 0;
    uint32_t background = 0;
};

// Plotter message 10: abort the layer of a frame.
inline constexpr uint16_t kPLAbortLayerId = 10;
struct DBAbortLayer : Message {
    DBAbortLayer() : Message(kPLModule, kPLAbortLayerId) {}
    uint16_t frame_sequence = 0;
    uint16_t LayerCode = 0;
    ResourceHandle canvas;
};

// Posted to the plotter of this host; a plotter that is not there loses them.
void DBRegisterLayer(uint16_t layer_code, const MessageAddress& owner);
void DBUnregisterLayer(uint16_t layer_code, const MessageAddress& owner);

// General manager (module 11) messages 23 and 13, event generator (module 25)
// message 42 with its value; posted to whichever host serves those modules
// and lost when none does.
inline constexpr uint16_t kGMMapLibrariesChangedId = 23;
inline constexpr uint16_t kGMCategoriesScannedId = 13;
inline constexpr uint16_t kEGMapLibrariesChangedId = 42;
inline constexpr uint32_t kEGMapLibrariesChangedValue = 33;
struct DBNotice : Message {
    DBNotice(uint32_t module, uint16_t id) : Message(module, id) {}
};
struct DBValueNotice : Message {
    DBValueNotice(uint32_t module, uint16_t id, uint32_t v) : Message(module, id), value(v) {}
    uint32_t value;
};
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
