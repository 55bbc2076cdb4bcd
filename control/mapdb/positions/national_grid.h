// The nine national grids (British, Irish, Finnish, German, New Zealand,
// Swedish, Swiss, Taiwan, Greek): their table, the grid positions of a
// latitude and longitude and back, and the projections beside transverse
// Mercator that some of them use.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/position_format_state.h"
#include "control/mapdb/positions/transverse_mercator.h"

namespace qp {

// Every projection of the grid table has the signature of the transverse
// Mercator pair.
using GridForwardProjection = void (*)(const PositionFormatState& state, const RPosition& origin,
                                       const RPosition& position, ProjectedPoint& out);
using GridInverseProjection = void (*)(const PositionFormatState& state, const RPosition& origin, RPosition& out,
                                       double x, double y);

struct NationalGridRecord {
    double OriginLat;        // radians
    double CentralMeridian;  // radians
    int32_t FalseEasting;
    int32_t FalseNorthing;
    double Scale;
    // Inclusive limits.
    int32_t MinEasting;
    int32_t MinNorthing;
    int32_t MaxEasting;
    int32_t MaxNorthing;
    // The datum that belongs to the grid, offered to the user; the projections
    // use the state's datum.
    uint32_t DatumRow;
    GridForwardProjection Forward;
    GridInverseProjection Inverse;
};

// One row per grid position format: row = format − 8.
inline constexpr int32_t kNationalGridCount = 9;
inline constexpr int32_t kNationalGridFinnish = 2;
extern const NationalGridRecord kNationalGrids[kNationalGridCount];

struct GridPosition {
    int32_t Easting = 0;
    int32_t Northing = 0;
};

// True and rows 0 to 8 for formats 8 to 16; false and row 0 otherwise.
[[nodiscard]] bool NationalGridFromPositionFormat(int32_t format, int32_t& row);
// True when the grid position lies inside the row's ranges; the rounded
// easting and northing are written either way. A row outside the table gives
// false with nothing written.
[[nodiscard]] bool NationalGridFromPosition(const PositionFormatState& state, int32_t row, double lat, double lon,
                                            GridPosition& out);
// False, with nothing written, outside the row's ranges.
[[nodiscard]] bool NationalGridToPosition(const PositionFormatState& state, int32_t row, int32_t easting,
                                          int32_t northing, RPosition& out);

// German zones of 3°: the zone's offset of a million metres per zone is carried
// in the easting.
void GermanGridForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                       ProjectedPoint& out);
void GermanGridInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x, double y);
// The New Zealand Map Grid's complex polynomial.
void NZGridForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                   ProjectedPoint& out);
void NZGridInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x, double y);
// The Swiss oblique conformal projection by way of the sphere of the origin.
void SwissGridForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                      ProjectedPoint& out);
void SwissGridInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x, double y);

}  // namespace qp
