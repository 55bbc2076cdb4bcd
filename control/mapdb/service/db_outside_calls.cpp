// The map database's messages to the plotter, the general manager and the event
// generator, and the hooks of the data search and the drawing side.
#include "control/mapdb/service/db_outside_calls.h"

#include <atomic>

#include "control/runtime/directory/module_proxy.h"

namespace qp {
namespace {

void PostToModule(uint32_t module, CountedPtr<Message> message) {
    ModuleProxy proxy(module, MessageAddress{});
    (void)proxy.Post(std::move(message));
}

void PostRegistration(uint16_t id, uint16_t layer_code, const MessageAddress& owner) {
    CountedPtr<DBLayerRegistration> message = CountedNew<DBLayerRegistration>(id);
    message->LayerCode = layer_code;
    message->owner = owner;
    PostToModule(kPLModule, message);
}

std::atomic<MapSearchReset> g_search_reset{nullptr};
std::atomic<MarkedFeatureDrawer> g_marked_feature_drawer{nullptr};

}  // namespace

void DBRegisterLayer(uint16_t layer_code, const MessageAddress& owner) {
    PostRegistration(kPLRegisterLayerId, layer_code, owner);
}

void DBUnregisterLayer(uint16_t layer_code, const MessageAddress& owner) {
    PostRegistration(kPLUnregisterLayerId, layer_code, owner);
}

void DBNotifyMapLibrariesChanged() {
    PostToModule(kGMModule, CountedNew<DBNotice>(kGMModule, kGMMapLibrariesChangedId));
    PostToModule(kEGModule,
                 CountedNew<DBValueNotice>(kEGModule, kEGMapLibrariesChangedId, kEGMapLibrariesChangedValue));
}

void DBNotifyCategoriesScanned() {
    PostToModule(kGMModule, CountedNew<DBNotice>(kGMModule, kGMCategoriesScannedId));
}

void SetMapSearchReset(MapSearchReset reset) {
    g_search_reset.store(reset, std::memory_order_release);
}

void MapSearchResetForScan() {
    if (MapSearchReset reset = g_search_reset.load(std::memory_order_acquire)) {
        reset();
    }
}

void SetMarkedFeatureDrawer(MarkedFeatureDrawer drawer) {
    g_marked_feature_drawer.store(drawer, std::memory_order_release);
}

MarkedFeatureDrawer TheMarkedFeatureDrawer() {
    return g_marked_feature_drawer.load(std::memory_order_acquire);
}

}  // namespace qp
