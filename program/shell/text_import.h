// Import of a waypoint list or a route from a plain text file of lines of a
// latitude, a blank, a longitude and optionally a blank and a name, in decimal
// degrees (also the lines the text export writes).
#pragma once

#include <functional>
#include <string>

#include "program/data/gps_data.h"

namespace ktv {

// One import line read: the numbers at the start of the line and after its
// first blank, the name after its second blank. False when the line has no
// blank or a number lies out of range. Latitudes of ±90 are refused too: the
// poles have no Mercator position.
struct ImportLine {
    double latitude = 0;
    double longitude = 0;
    std::string name;
};
[[nodiscard]] bool ParseImportLine(const std::string& line, ImportLine& out);

// Asks for the file with the file dialog ("Import Route" or "Import Waypoint
// List") and reads it into the document; a cancelled dialog ends the import.
// `busy` is called with true before the file is read and false at the end.
void ImportTextFile(bool IsRoute, GPSData& document, const std::function<void(bool)>& busy);

}  // namespace ktv
