// Any bytes dropped on a list window or a route editor (another program may
// offer data of our formats): items are added only within the unit's limits,
// every added waypoint has a number the unit has, and no route grows past its
// limit. The first byte picks the target, the rest is the data.
#include <QMimeData>
#include <cstdint>
#include <cstdlib>

#include "fuzz/check.h"
#include "fuzz/offscreen_app.h"
#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "program/editors/list_windows.h"
#include "program/editors/record_text.h"
#include "program/editors/route_editor.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/scripted_dialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    (void)qpfuzz::OffscreenApp();
    testsupport::ScriptedDialogs dialogs;
    ktv::testing::FakeHost host;
    ktv::GPSData& document = host.document;
    document.SetMaxNumGPSWaypoints(12);
    document.SetMaxNumGPSRoutes(4);
    document.SetMaxNumGPSIcons(6);
    document.SetMaxNumGPSWptsPerRoute(5);
    document.SetMaxNumGPSTrailDeltas(40);
    document.AddWaypoint(3, 100, 200, 0, "Here", 1, {}, 0);
    document.AddRoute(0, "Trip", 1, {3});
    const std::vector<uint8_t> bytes(data + 1, data + size);
    platform::DataObject offered;
    int32_t effect = 0;
    switch (data[0] % 4) {
        case 0: {
            ktv::FrmEditList list(host, ktv::ListKind::Waypoints);
            offered.SetData(ktv::kWaypointDragFormat, bytes);
            list.OLEDragDrop(platform::DropData(&offered), effect);
            break;
        }
        case 1: {
            ktv::FrmEditList list(host, ktv::ListKind::Icons);
            offered.SetData(ktv::kIconDragFormat, bytes);
            list.OLEDragDrop(platform::DropData(&offered), effect);
            break;
        }
        case 2: {
            ktv::FrmEditList list(host, ktv::ListKind::Trails);
            offered.SetData(ktv::kTrailDragFormat, bytes);
            list.OLEDragDrop(platform::DropData(&offered), effect);
            break;
        }
        default: {
            auto* editor = new ktv::FrmEditRoute(host);
            if (editor->EditRoute(0)) {
                offered.SetData(ktv::kWaypointDragFormat, bytes);
                editor->OLEDragDrop(platform::DropData(&offered), effect, editor->lvwWaypoints().topLevelItem(0));
            }
            delete editor;
            break;
        }
    }
    qpfuzz::Check(document.CountWaypoints() <= 12);
    qpfuzz::Check(document.CountIcons() <= 6);
    for (const auto& entry : document.Waypoints().Entries()) {
        qpfuzz::Check(entry.first >= 0 && entry.first < 12);
    }
    for (const auto& entry : document.Routes().Entries()) {
        qpfuzz::Check(entry.second->NumWaypoints() <= 5);
    }
    // A window shown and closed leaves its exposures queued for the window
    // system's events until the event loop runs: run it, then the deferred
    // deletions, so that an input frees what it made. An input that leaves
    // more allocations than it found makes libFuzzer run it again and scan
    // the whole heap for leaks.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
