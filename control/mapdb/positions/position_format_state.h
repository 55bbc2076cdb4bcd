// The context of every position text and projection: the position format, its
// national grid row, the datum whose ellipsoid the projections use, the Map Fix
// chart, the Loran chain and the language of the direction letters.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"

namespace qp {

// The 17 position formats.
enum PositionFormat : int32_t {
    kFormatDegrees = 0,
    kFormatDegreesMinutes = 1,
    kFormatDegMinSec = 2,
    kFormatUTM = 3,
    kFormatMGRS = 4,
    kFormatMGRS10 = 5,
    kFormatMapFix = 6,
    kFormatLoranTD = 7,
    kFormatBritishGrid = 8,
    kFormatIrishGrid = 9,
    kFormatFinnishGrid = 10,
    kFormatGermanGrid = 11,
    kFormatNewZealandGrid = 12,
    kFormatSwedishGrid = 13,
    kFormatSwissGrid = 14,
    kFormatTaiwanGrid = 15,
    kFormatGreekGrid = 16,
};
inline constexpr int32_t kPositionFormatCount = 17;

// Map Fix units.
inline constexpr int32_t kMapFixInches = 0;
inline constexpr int32_t kMapFixCentimetres = 1;

// A Map Fix reference at or beyond these counts as not set (the plotter passes
// them when it has none).
inline constexpr int32_t kMapFixUnsetLat = 1073741824;
inline constexpr int32_t kMapFixUnsetLon = 39940651;

struct PositionFormatState {
    int32_t Format = kFormatDegreesMinutes;
    // 0 to 8; callers set it from the format with NationalGridFromPositionFormat.
    int32_t GridRow = 0;
    // A row of the datum table; a row outside the table counts as WGS-84.
    int32_t DatumRow = 0;
    MPosition MapFixReference;
    // The chart scale's denominator (50000 for 1:50000).
    int32_t MapFixScale = 0;
    int32_t MapFixUnits = kMapFixInches;
    uint16_t LoranGRI = 9610;
    uint8_t LoranSecondary1 = 'X';
    uint8_t LoranSecondary2 = 'Y';
    // 0 to 10. Language 7's letters are in a character set of the firmware's own
    // that the control does not draw; it and values outside the range use the
    // letters of language 0.
    int32_t Language = 0;
};

}  // namespace qp
