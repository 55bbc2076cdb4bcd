// Ellipsoids and datums: the 26 reference ellipsoids, the 192 datums with their
// shifts to WGS-84, and the three-parameter Molodensky shift between a datum
// and WGS-84.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/position_format_state.h"

namespace qp {

struct Ellipsoid {
    double SemiMajorAxis;  // metres
    double InverseFlattening;
};

inline constexpr int32_t kEllipsoidCount = 26;
inline constexpr int32_t kEllipsoidWGS84 = 20;
extern const Ellipsoid kEllipsoids[kEllipsoidCount];

// Derived quantities of an ellipsoid.
struct EllipsoidShape {
    double a;          // semi-major axis
    double f;          // flattening
    double e2;         // first eccentricity squared
    double e;          // first eccentricity
    double second_e2;  // second eccentricity squared, e² / (1 − e²)
};
[[nodiscard]] EllipsoidShape EllipsoidShapeOf(const Ellipsoid& ellipsoid);

// The shift of a datum to WGS-84, in metres.
struct DatumRecord {
    uint32_t EllipsoidRow;
    int16_t dX;
    int16_t dY;
    int16_t dZ;
    const char* Name;  // 8-bit text
};

inline constexpr int32_t kDatumCount = 192;
inline constexpr int32_t kDatumWGS84 = 0;
extern const DatumRecord kDatums[kDatumCount];

// The ellipsoid of a datum row; rows outside the table count as WGS-84.
[[nodiscard]] const Ellipsoid& DatumEllipsoid(int32_t datum_row);
// The shape of the ellipsoid of the state's datum, which every projection uses.
[[nodiscard]] EllipsoidShape StateEllipsoid(const PositionFormatState& state);

// Shift a position between WGS-84 and a datum, in place. Row 0 (WGS-84 itself)
// and rows outside the table leave the position as it is, not even normalised;
// any other row ends with RPositionNormalize.
void DatumFromWGS84(int32_t datum_row, RPosition& position);
void DatumToWGS84(int32_t datum_row, RPosition& position);

}  // namespace qp
