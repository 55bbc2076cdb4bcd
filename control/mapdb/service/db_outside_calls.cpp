// The map database's messages to the plotter, the general manager and the event
// generator, and the hooks of the data search and the drawing side.
#include "control/mapdb/service/db_outside_calls.h"

#include <atomic>

#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/plotter/pl_client.h"

namespace qp {
namespace {

// Both hooks are null until set. The release store and the acquire load pair up, so a thread that
// sees a hook also sees what was written before it was set.
std::atomic<MapSearchReset> g_search_reset{nullptr};
std::atomic<MarkedFeatureDrawer> g_marked_feature_drawer{nullptr};

}  // namespace

void DBRegisterLayer(uint16_t layer_code, const MessageAddress& owner) {
    PLClient plotter(MessageAddress{});
    plotter.PLRegisterLayer(layer_code, owner);
}

void DBUnregisterLayer(uint16_t layer_code, const MessageAddress& owner) {
    PLClient plotter(MessageAddress{});
    plotter.PLUnregisterLayer(layer_code, owner);
}

void DBNotifyMapLibrariesChanged() {
    GMClient general_manager;
    general_manager.NotifyMapLibrariesChanged();
    EGClient event_generator;
    event_generator.NotifyMapLibrariesChanged(kEGMapLibrariesRescanned);
}

void DBNotifyCategoriesScanned() {
    GMClient general_manager;
    general_manager.NotifyCategoriesScanned();
}

void SetMapSearchReset(MapSearchReset reset) {
    g_search_reset.store(reset, std::memory_order_release);
}

void MapSearchResetForScan() {
    // The hook is loaded once into a local, so the pointer tested is the one called, even if
    // another thread sets a new one in between.
    if (MapSearchReset reset = g_search_reset.load(std::memory_order_acquire)) {
        reset();
    }
}

void SetMarkedFeatureDrawer(MarkedFeatureDrawer drawer) {
    g_marked_feature_drawer.store(drawer, std::memory_order_release);
}

// The answer is null until a drawer is set, so the caller must test it, as
// DBService::DrawMapFeature does.
MarkedFeatureDrawer TheMarkedFeatureDrawer() {
    return g_marked_feature_drawer.load(std::memory_order_acquire);
}

}  // namespace qp
