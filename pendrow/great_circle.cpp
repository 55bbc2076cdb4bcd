/*
 * Does the spherical trigonometry behind a great circle drawn on a Mercator map. GreatCirclePieces
 * turns both ends into radians, measures the distance, takes a course from each end, steps along
 * it with PointAlongCourse and converts the steps back to map units. No state is kept between
 * calls.
 */
#include "pendrow/great_circle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pendrow {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInverseRadius = 1.5731303511168036e-7;
constexpr double kRadiansPerNauticalMile = 0.0002908882086657216;
constexpr double kOnePieceBelowNm = 25;
constexpr double kMaxPieceNm = 100;
constexpr int32_t kPoleY = 0x3FFFFFFF;

// Rounding errors can carry a cosine or sine a hair past ±1.
double Unit(double v) {
    return std::clamp(v, -1.0, 1.0);
}

// An angle already in [-π, π] comes back untouched; others lose whole turns, so 3.5 becomes about
// -2.783.
double IntoHalfTurn(double angle) {
    return angle > kPi || angle < -kPi ? std::remainder(angle, 2 * kPi) : angle;
}

int32_t RoundToMap(double v) {
    return static_cast<int32_t>(std::lround(v));
}

}  // namespace

GeoPoint MapToGeo(const MapPoint& point) {
    return {2 * std::atan(std::exp(point.y * kInverseRadius)) - kPi / 2, point.x * kInverseRadius};
}

MapPoint GeoToMap(const GeoPoint& point) {
    MapPoint map;
    map.x = RoundToMap(point.lon * kEarthRadius);
    // The poles are settled before the logarithm: at -π/2 the tangent is 0 and its logarithm minus
    // infinity, which has no integer value.
    if (point.lat >= kPi / 2) {
        map.y = kPoleY;
    } else if (point.lat <= -kPi / 2) {
        map.y = -kPoleY;
    } else {
        map.y = RoundToMap(kEarthRadius * std::log(std::tan((point.lat + kPi / 2) / 2)));
    }
    return map;
}

double DistanceNm(const GeoPoint& from, const GeoPoint& to) {
    const double dlon = to.lon - from.lon;
    const double cosine =
        std::cos(dlon) * std::cos(from.lat) * std::cos(to.lat) + std::sin(from.lat) * std::sin(to.lat);
    const double distance = std::acos(Unit(cosine)) * kNauticalMilesPerRadian;
    if (distance >= 0.1) {
        return distance;
    }
    // Near points: the arc cosine has too few digits left, so measure flat.
    return std::hypot(IntoHalfTurn(dlon) * std::cos(to.lat), to.lat - from.lat) * kNauticalMilesPerRadian;
}

double InitialCourse(const GeoPoint& from, const GeoPoint& to) {
    const double dlon = to.lon - from.lon;
    const double course =
        std::atan2(std::cos(to.lat) * std::sin(dlon),
                   std::cos(from.lat) * std::sin(to.lat) - std::sin(from.lat) * std::cos(to.lat) * std::cos(dlon));
    // atan2 answers in [-π, π], clockwise from north, so due west comes as -π/2 and leaves as
    // 3π/2.
    return course < 0 ? course + 2 * kPi : course;
}

GeoPoint PointAlongCourse(const GeoPoint& from, double course, double distance_nm) {
    const double delta = distance_nm * kRadiansPerNauticalMile;
    const double lat =
        std::asin(Unit(std::sin(delta) * std::cos(course) * std::cos(from.lat) + std::cos(delta) * std::sin(from.lat)));
    const double cos_from = std::cos(from.lat);
    const double cos_to = std::cos(lat);
    double turn = 0;
    // The division needs both cosines nonzero; otherwise the longitude stays that of the start.
    if (cos_from != 0 && cos_to != 0) {
        turn = std::acos(Unit((std::cos(delta) - std::sin(from.lat) * std::sin(lat)) / (cos_from * cos_to)));
    }
    // The arc cosine gives the size of the turn but not its side: a course above π heads west, so
    // the turn is subtracted.
    return {lat, IntoHalfTurn(course > kPi ? from.lon - turn : from.lon + turn)};
}

std::vector<MapPiece> GreatCirclePieces(const MapPoint& start, const MapPoint& end) {
    const GeoPoint from = MapToGeo(start);
    const GeoPoint to = MapToGeo(end);
    const double distance = DistanceNm(from, to);
    if (distance < kOnePieceBelowNm) {
        return {{start, end}};
    }
    // 250 miles give n = 2 and five pieces of 50 miles. From 25 up to 100 miles n is 0, both walks
    // return their origin at once and the joining piece is the whole line.
    const int n = static_cast<int>(std::floor(distance / kMaxPieceNm));
    const double piece_length = distance / (2 * n + 1);

    std::vector<MapPiece> pieces;
    const auto walk = [&](const MapPoint& origin, const GeoPoint& geo, double course) {
        MapPoint previous = origin;
        for (int i = 1; i <= n; ++i) {
            // Measured from the walk's origin and not from the previous point, so rounding to map
            // units does not add up.
            const MapPoint next = GeoToMap(PointAlongCourse(geo, course, i * piece_length));
            pieces.emplace_back(previous, next);
            previous = next;
        }
        return previous;
    };
    const MapPoint last_from_start = walk(start, from, InitialCourse(from, to));
    const MapPoint last_from_end = walk(end, to, InitialCourse(to, from));
    pieces.emplace_back(last_from_start, last_from_end);
    return pieces;
}

}  // namespace pendrow
