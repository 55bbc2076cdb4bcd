// Any bytes as a map library on a card, twice in one scan (the second sharing
// the first one's categories), and as a master library, preset list and bound
// library in one input. Loading refuses what does not fit and never reads
// outside the bytes; a library that loads has every feature of its maps read,
// every template fetched and every entry of its text sections looked up. The
// work of all that, counted where the bytes are read and the heap is held,
// stays within a fixed multiple of the input's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/map_work_count.h"

namespace {

using namespace qp;

CellString Name(const char* text) {
    return CellStringFromText(text, -1);
}

void ReadEverything(MapLibraryFile& library) {
    (void)MapLibraryWalkFeatures(library, [&](const MapFeatureVisit& visit) {
        qpfuzz::Check(visit.feature != nullptr && visit.category_template != nullptr);
        if (visit.category_template->klass == kCategoryPoint) {
            (void)PointFeatureNameText(*static_cast<PointFeature*>(visit.feature), *visit.meter);
        } else if (visit.category_template->klass == kCategoryLine) {
            (void)LineFeatureNameText(*static_cast<LineFeature*>(visit.feature), *visit.meter);
        }
        return true;
    });
    for (int32_t c = 0; c < library.category_count; ++c) {
        (void)MapLibraryGetCategoryTemplate(library, c);
        (void)MapLibrarySymbolIdOfCategory(library, c, c);
        (void)MapLibrarySymbolIdOfCategory(library, c, c | 0x8000);
    }
    CellString text;
    RoadNameRecord road;
    FourTextRecord four;
    uint32_t a = 0;
    uint32_t b = 0;
    // One piece of work looks them all up, as a search would.
    MapReadBudget meter = library.SearchBudget();
    for (uint32_t i = 0; i < 64; ++i) {
        (void)MapLibraryReadText(library, i, text, meter);
        (void)MapLibraryReadRoadName(library, i, road, meter);
        (void)MapLibraryReadFourTextRecord(library, i, four, meter);
        (void)MapLibraryReadLabelIndex(library, i, a, b, meter);
        (void)MapLibraryReadLabelText(library, i, text, meter);
    }
}

// A u32 length and that many bytes, taken from the front of the input.
bool TakePart(const uint8_t*& data, size_t& size, MapBytes& part) {
    if (size < 4) {
        return false;
    }
    uint32_t length = 0;
    std::memcpy(&length, data, 4);
    data += 4;
    size -= 4;
    if (length > size) {
        return false;
    }
    const bool made = MapBytesFromData(part, data, length);
    data += length;
    size -= length;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp::fuzzing::StartCountingMapWork();
    const size_t input_size = size;
    MapLoaderBeginScan();
    MapBytes whole;
    if (MapBytesFromData(whole, data, static_cast<uint32_t>(size))) {
        // As a library of its own, as a second library of the same scan, and
        // as the background map device's.
        for (int32_t device_type : {3, 3, kBackgroundMapDevice}) {
            if (CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(whole, device_type, 1, Name("A.qm7"))) {
                qpfuzz::Check(library->category_count > 0);
                ReadEverything(*library);
            }
        }
    }
    MapLoaderBeginScan();
    MapBytes master;
    MapBytes presets;
    if (TakePart(data, size, master) && TakePart(data, size, presets)) {
        (void)MapLoaderLoadMasterBytes(master, 2, Name("M.mlb"));
        (void)MapLoaderLoadPresetBytes(presets);
        MapBytes rest;
        if (MapBytesFromData(rest, data, static_cast<uint32_t>(size))) {
            if (CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(rest, 3, 1, Name("MAPS\\TEST.qm7"))) {
                ReadEverything(*library);
            }
        }
    }
    MapLoaderBeginScan();
    // Four loads, four walks over every feature, and each template and text.
    qp::fuzzing::CheckMapWork(input_size, 4);
    return 0;
}
