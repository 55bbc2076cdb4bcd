// The demo map libraries with places (world and United States detail) opened
// into a map database, and every place that their maps hold, read from the
// maps themselves: what the map searches over real place names are checked
// and measured against.
#pragma once

#include <string>
#include <vector>

#include "control/mapdb/service/db_service.h"
#include "control/runtime/text/cell_string.h"

namespace qp::testing {

struct DemoPlace {
    // Carriage returns and line feeds as blanks.
    CellString name;
    MPosition position;
    // The index of its library in the service's list.
    uint16_t library = 0;
};

// Opens the libraries of `dir` as the service's next libraries and appends
// their places; false when a library is missing or does not load.
[[nodiscard]] bool OpenDemoPlaces(DBService& service, const std::string& dir, std::vector<DemoPlace>& places);

}  // namespace qp::testing
