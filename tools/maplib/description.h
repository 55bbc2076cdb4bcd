// Plain descriptions of map libraries, master libraries and preset lists as
// JSON: objects whose keys are the field names of the writer's structures,
// every key optional. A position is {"lat": …, "lon": …} in Mercator units or
// {"deg": [latitude, longitude]}.
#pragma once

#include <string>

#include "tools/maplib/map_library_writer.h"

namespace maplib {

// `source` names where the text came from (its file) in the WriteError that a
// description which cannot be read throws, beside the place in it.
[[nodiscard]] Library LibraryFromJson(const std::string& text, const std::string& source);
[[nodiscard]] MasterLibrary MasterFromJson(const std::string& text, const std::string& source);
[[nodiscard]] PresetList PresetsFromJson(const std::string& text, const std::string& source);

}  // namespace maplib
