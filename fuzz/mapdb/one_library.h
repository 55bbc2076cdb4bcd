// Fuzz bytes opened as the only map library of a map database service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/mapdb/service/db_service.h"

namespace qp::fuzzing {

// Opens `data` as library 0 of a fresh service and, if it opens, hands both
// to `use`. The loader's state is reset before and after.
template <typename Use>
int WithOneLibrary(const uint8_t* data, size_t size, Use use) {
    MapLoaderBeginScan();
    MapBytes bytes;
    if (!MapBytesFromData(bytes, data, static_cast<uint32_t>(size))) {
        return 0;
    }
    {
        DBService service;
        CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(bytes, 3, 1, CellStringFromText("A.qm7", -1));
        if (library) {
            library->library_index = 0;
            service.libraries = {library};
            service.library_count = 1;
            use(service, *library);
        }
    }
    MapLoaderBeginScan();
    return 0;
}

}  // namespace qp::fuzzing
