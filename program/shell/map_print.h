// The scale line of a printed master map: how much distance one inch of the
// printed picture covers, in the distance unit of the map view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ktv {

// `zoom_range` is the width of the view as the zoom box shows it, in
// `distance_units` (0 statute miles, 1 nautical miles, 2 kilometres, 3 map
// units); `picture_width_twips` the width of the printed picture (1440 to the
// inch). None when the zoom range is not a number or not above 0, or the
// picture has no width: the map then prints without a scale line.
[[nodiscard]] std::optional<std::string> MapScaleLine(const std::string& zoom_range, double picture_width_twips,
                                                      int32_t distance_units);

}  // namespace ktv
