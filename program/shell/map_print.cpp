#include "program/shell/map_print.h"

#include <cmath>
#include <cstdlib>

#include "program/shell/print_form.h"

namespace ktv {
namespace {

constexpr double kTwipsPerInch = 1440.0;

struct UnitNames {
    const char* one;
    const char* many;
};
constexpr UnitNames kUnits[] = {
    {"mile", "miles"}, {"nautical mile", "nautical miles"}, {"kilometer", "kilometers"}, {"map unit", "map units"}};

}  // namespace

std::optional<std::string> MapScaleLine(const std::string& zoom_range, double picture_width_twips,
                                        int32_t distance_units) {
    double zoom = 0;
    try {
        zoom = StrictNumber(zoom_range);
    } catch (const SettingsValueError&) {
        return std::nullopt;
    }
    if (!std::isfinite(zoom) || zoom <= 0 || !std::isfinite(picture_width_twips) || picture_width_twips <= 0) {
        return std::nullopt;
    }
    const UnitNames& unit = kUnits[distance_units >= 0 && distance_units <= 3 ? distance_units : 0];
    // Distance per inch of paper, to one decimal (halves to even).
    const double per_inch = std::nearbyint(zoom / (picture_width_twips / kTwipsPerInch) * 10.0) / 10.0;
    if (per_inch < 1) {
        return std::string("Map Scale = 1 inch is less than a ") + unit.one + ".";
    }
    return "Map Scale = " + DecimalText(per_inch, 15) + " " + unit.many + " per inch.";
}

}  // namespace ktv
