// Plain descriptions of map libraries, master libraries and preset lists as
// JSON: objects whose keys are the field names of the writer's structures,
// every key optional. A position is {"lat": …, "lon": …} in Mercator units or
// {"deg": [latitude, longitude]}.
#pragma once

#include <string>

#include "tools/maplib/map_library_writer.h"

namespace maplib {

[[nodiscard]] Library LibraryFromJson(const std::string& text);
[[nodiscard]] MasterLibrary MasterFromJson(const std::string& text);
[[nodiscard]] PresetList PresetsFromJson(const std::string& text);

}  // namespace maplib
