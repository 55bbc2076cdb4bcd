// Mercator units, degrees and distances.
#include "program/data/mercator.h"

#include <cmath>

#include "platform/conversions/numbers.h"

namespace ktv {

namespace {

// The quarter turn is the one the arc tangent gives at the equator (2 atan(1)),
// not the truncated pi's, and both directions take the same: with the truncated
// one, y = 0 lay a hundred-millionth of a degree south and wrote as
// 0.00000001, and a position near a pole did not come back to its own units.
const double kQuarterTurn = 2.0 * std::atan(1.0);

}  // namespace

double MercatorYToLatitude(double y) {
    return (2.0 * std::atan(std::exp(y / kEarthRadius)) - kQuarterTurn) / kRadiansPerDegree;
}

double MercatorXToLongitude(double x) {
    return x / kUnitsPerDegreeLongitude;
}

double MercatorYOfLatitude(double latitude) {
    return std::log(std::tan((latitude * kRadiansPerDegree + kQuarterTurn) / 2.0)) * kEarthRadius;
}

double MercatorXOfLongitude(double longitude) {
    return longitude * kEarthRadius * kRadiansPerDegree;
}

int32_t LatitudeToMercatorY(double latitude) {
    return platform::CLng(MercatorYOfLatitude(latitude));
}

int32_t LongitudeToMercatorX(double longitude) {
    return platform::CLng(MercatorXOfLongitude(longitude));
}

bool IsRecordPosition(double x, double y) {
    return std::fabs(MercatorYToLatitude(y)) <= 89.99999999 && std::fabs(MercatorXToLongitude(x)) <= 180.0;
}

int32_t LargestRecordUnits(bool latitude) {
    const auto holds = [latitude](double units) {
        return latitude ? IsRecordPosition(0, units) : IsRecordPosition(units, 0);
    };
    double units = std::floor(latitude ? MercatorYOfLatitude(89.99999999) : MercatorXOfLongitude(180.0));
    while (!holds(units)) {
        units -= 1;
    }
    while (holds(units + 1)) {
        units += 1;
    }
    return static_cast<int32_t>(units);
}

double ArcCos(double value) {
    // Rounding can put the cosine of a tiny angle just above 1 (or of a nearly
    // opposite one just below -1), where the formula has no value.
    if (value >= 1.0) {
        return 0.0;
    }
    if (value <= -1.0) {
        return 4.0 * std::atan(1.0);
    }
    return std::atan(-value / std::sqrt(1.0 - value * value)) + 2.0 * std::atan(1.0);
}

double Distance(double a1, double a2, double b1, double b2) {
    return std::sqrt((b1 - a1) * (b1 - a1) + (b2 - a2) * (b2 - a2));
}

double GreatCircleDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double lon1 = x1 / kEarthRadius;
    const double lat1 = 2.0 * std::atan(std::exp(y1 / kEarthRadius)) - kPi / 2.0;
    const double lon2 = x2 / kEarthRadius;
    const double lat2 = 2.0 * std::atan(std::exp(y2 / kEarthRadius)) - kPi / 2.0;
    double d = ArcCos(std::cos(lat2) * std::cos(lat1) * std::cos(lon2 - lon1) + std::sin(lat2) * std::sin(lat1)) *
               kNauticalMilesPerRadian;
    if (d < 0.1) {
        d = Distance(lat1, lon1, lat2, lon2) * kNauticalMilesPerRadian;
    }
    return d * kStatuteMilesPerNauticalMile;
}

}  // namespace ktv
