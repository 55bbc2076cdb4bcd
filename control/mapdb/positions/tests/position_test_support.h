// What the position tests share: a unit for tolerances and the position-format
// state of a format or a datum.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/position_format_state.h"

namespace qp {

// Radians to metres on the ground, near enough for tolerances.
inline constexpr double kMetresPerRadian = 6371000.0;

inline PositionFormatState StateWithDatum(int32_t datum_row) {
    PositionFormatState state;
    state.DatumRow = datum_row;
    return state;
}

inline PositionFormatState StateFor(int32_t format, int32_t datum_row = 0) {
    PositionFormatState state;
    state.Format = format;
    (void)NationalGridFromPositionFormat(format, state.GridRow);
    state.DatumRow = datum_row;
    return state;
}

}  // namespace qp
