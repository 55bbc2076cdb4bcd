// Any bytes as a waypoint list or a route to import (the first byte picks
// which): the import ends with at most one message, adds waypoints only
// within the unit's limits and at positions the unit can hold, and no route
// grows past its limit.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/check.h"
#include "fuzz/offscreen_app.h"
#include "fuzz/scratch_file.h"
#include "program/data/gps_data.h"
#include "program/shell/text_import.h"
#include "testsupport/scripted_dialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    (void)qpfuzz::OffscreenApp();
    const std::string& path = qpfuzz::ScratchPath();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const bool route = (data[0] & 1) != 0;
    testsupport::ScriptedDialogs dialogs;
    ktv::GPSData document;
    document.SetMaxNumGPSWaypoints(12);
    document.SetMaxNumGPSRoutes(3);
    document.SetMaxNumGPSWptsPerRoute(5);
    dialogs.ChooseFile(path);
    ktv::ImportTextFile(route, document, [](bool) {});
    qpfuzz::Check(dialogs.asked.size() <= 1);
    qpfuzz::Check(document.CountWaypoints() <= 12);
    qpfuzz::Check(document.CountRoutes() <= 3);
    for (const auto& entry : document.Waypoints().Entries()) {
        qpfuzz::Check(entry.first >= 0 && entry.first < 12);
        qpfuzz::Check(entry.second->Latitude() > -90 && entry.second->Latitude() < 90);
        qpfuzz::Check(entry.second->Longitude() >= -180 && entry.second->Longitude() <= 180);
    }
    for (const auto& entry : document.Routes().Entries()) {
        qpfuzz::Check(entry.second->NumWaypoints() <= 5);
    }
    return 0;
}
