// The units file: per product id, the route-waypoint and trail-point
// capacities of the unit and the version and updater suffix of the unit
// software on the map-data medium.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ktv {

struct GPSUnit {
    int16_t Id = -1;
    int16_t NumRouteWpts = 2000;
    int16_t NumDeltas = 3000;
    float CurrentVersion = 0.0F;
    std::string UpdatePostfix;
};

// Units by id; always holds the default entry -1.
class GPSUnitTable {
public:
    GPSUnitTable();
    // False when the id is already in the table.
    bool AddGPSUnit(const GPSUnit& unit);
    // The unit of an id, or the default entry.
    [[nodiscard]] const GPSUnit& GetGPSUnit(int16_t id) const;
    [[nodiscard]] bool Has(int16_t id) const { return units_.count(id) != 0; }
    [[nodiscard]] size_t Count() const { return units_.size(); }

private:
    std::map<int16_t, GPSUnit> units_;
};

// Reads the units file's text into a new table; true when the whole text was
// read. A bad entry stops the reading there and keeps the entries before it.
bool ReadGPSIniText(const std::string& text, GPSUnitTable& table);
// The same from a file; a missing file gives the default entry only and false.
bool ReadGPSIni(const std::string& path, GPSUnitTable& table);

}  // namespace ktv
