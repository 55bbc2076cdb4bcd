// Any bytes as the atlas binder's input files: a build list (up to the first
// zero byte) and a map library (the rest). Every line of the list chooses a
// major category, the library is cut to a block over the whole world, and a
// custom map that took features must open again in the map database with
// exactly those features.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "fuzz/check.h"
#include "outside/atlasbinder/bind_request.h"
#include "outside/atlasbinder/custom_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const size_t split = std::find(text, text + size, '\0') - text;
    std::vector<std::string> lines;
    if (!atlasbinder::ParseBuildList(std::string_view(text, split), lines)) {
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> layers;
    for (const std::string& line : lines) {
        layers.emplace_back("*", line);
    }
    const std::vector<uint8_t> library(data + std::min(size, split + 1), data + size);
    const tBlockRecord world{kBlockLevelFine, {}, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    atlasbinder::CustomMapStats stats;
    const std::vector<uint8_t> map = atlasbinder::MakeCustomMap({library}, {world}, layers, &stats);
    if (stats.features > 0) {
        qpfuzz::Check(!map.empty());
        qp::MapLoaderBeginScan();
        qp::MapBytes bytes;
        qpfuzz::Check(qp::MapBytesFromData(bytes, map.data(), static_cast<uint32_t>(map.size())));
        qp::CountedPtr<qp::MapLibraryFile> custom =
            qp::MapLoaderOpenLibraryBytes(bytes, 3, 1, qp::CellStringFromText("C.qm7", -1));
        qpfuzz::Check(custom.Get() != nullptr);
        uint32_t features = 0;
        (void)qp::MapLibraryWalkFeatures(*custom, [&](const qp::MapFeatureVisit&) {
            ++features;
            return true;
        });
        qpfuzz::Check(features == stats.features);
        qp::MapLoaderBeginScan();
    }
    return 0;
}
