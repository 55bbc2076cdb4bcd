/*
 * Loads two demo map files into the service's library list, then walks the features of those
 * libraries to collect a name and position for each point of the demo category. Loading finishes
 * before any walk starts, so places gains nothing unless both files open. Entries follow library
 * order, then walk order.
 */
#include "control/search/tests/demo_places.h"

#include <cstdio>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "tools/maplib/demo_data.h"

namespace qp::testing {
namespace {

// Takes the size from the end offset, then rewinds; a file that cannot be opened or a short read
// gives false.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return read == bytes.size();
}

}  // namespace

bool OpenDemoPlaces(DBService& service, const std::string& dir, std::vector<DemoPlace>& places) {
    // Libraries the service already held lie below this index and are not walked.
    const size_t first = service.libraries.size();
    for (const char* name : {"world_detail.qm7", "us_detail.qm7"}) {
        std::vector<uint8_t> bytes;
        MapBytes data;
        if (!ReadWhole(dir + "/" + name, bytes) ||
            !MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            return false;
        }
        CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(
            data, 4, static_cast<uint32_t>(service.libraries.size() + 1), CellStringFromText(name, -1));
        if (!library) {
            return false;
        }
        // The index counts from 0, the number passed above from 1: with two libraries already
        // open, the next gets 3 and index 2.
        library->library_index = static_cast<uint16_t>(service.libraries.size());
        service.libraries.push_back(library);
    }
    service.library_count = static_cast<int16_t>(service.libraries.size());
    const CellString category = CellStringFromText(maplib::kDemoPlaceCategory, -1);
    for (size_t l = first; l < service.libraries.size(); ++l) {
        (void)MapLibraryWalkFeatures(*service.libraries[l], [&](const MapFeatureVisit& visit) {
            if (visit.category_template->klass != kCategoryPoint ||
                !CellStringEqual(visit.category_template->major_name, category)) {
                return true;
            }
            // The klass check above is what makes this downcast valid.
            auto& point = static_cast<PointFeature&>(*visit.feature);
            if (point.parts.vertex_count > 0 && point.parts.positions) {
                const MPosition stored = point.parts.positions[0];
                // Stored coordinates are in units of the part's scale: 1000 at scale 4 becomes
                // 4000. The product is formed in 64 bits, then narrowed.
                MPosition at{static_cast<int32_t>(int64_t{stored.MLat} * point.parts.scale),
                             static_cast<int32_t>(int64_t{stored.MLon} * point.parts.scale)};
                MPositionWrapLon(at);
                places.push_back({SearchName(PointFeatureNameText(point, *visit.meter)), at, static_cast<uint16_t>(l)});
            }
            return true;
        });
    }
    return true;
}

}  // namespace qp::testing
