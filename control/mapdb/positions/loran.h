// Loran-C time differences: the chain table, the propagation time of a signal
// over the ellipsoid, the two time differences of a position and the position
// of two time differences.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/position_format_state.h"

namespace qp {

struct LoranSecondary {
    uint8_t Letter;
    double Lat;    // radians, WGS-84
    double Lon;    // radians, WGS-84
    double Delay;  // microseconds, added to the master-to-secondary time
};

inline constexpr int32_t kLoranMaxSecondaries = 6;

struct LoranChain {
    uint16_t GRI;
    const char* Name;  // 8-bit text
    double MasterLat;
    double MasterLon;
    uint16_t SecondaryCount;
    LoranSecondary Secondaries[kLoranMaxSecondaries];
};

inline constexpr int32_t kLoranChainCount = 28;
extern const LoranChain kLoranChains[kLoranChainCount];

inline constexpr double kLoranMetresPerMicrosecond = 299.69116238711314;
inline constexpr double kLoranMicrosecondsPerMetre = 0.0033367683986232906;
inline constexpr double kLoranNauticalMilesPerMicrosecond = 0.16182020444869824;

struct LoranTD {
    double TD1 = 0.0;  // microseconds
    double TD2 = 0.0;
};

// The state's chain (by GRI) and its two secondaries (by letter; both may name
// one station), shifted into the state's datum. False when any is missing.
[[nodiscard]] bool LoranChainLookup(const PositionFormatState& state, RPosition& master, RPosition& secondary1,
                                    RPosition& secondary2, double& delay1, double& delay2);

// Sodano's non-iterative inverse geodesic: the distance in metres and the
// azimuth from point 1 to point 2 in [0, 2π). Coincident points give 0 and 0.
void SodanoInverse(const EllipsoidShape& ellipsoid, const RPosition& from, const RPosition& to, double& distance,
                   double& azimuth);
// A travel time in microseconds with the secondary phase correction applied.
[[nodiscard]] double LoranPhaseCorrectedTime(double time);
// The signal's travel time between two points on the state's ellipsoid, in
// microseconds, and the azimuth from point 1 to point 2.
void LoranPropagationTime(const PositionFormatState& state, const RPosition& from, const RPosition& to, double& time,
                          double& azimuth);

// False when the lookup fails or a difference cannot be computed (a position
// antipodal to a station).
[[nodiscard]] bool LoranTDFromPosition(const PositionFormatState& state, const RPosition& position, LoranTD& out);
// False when the lookup fails or the solution does not converge; the position
// reached is written either way.
[[nodiscard]] bool LoranPositionFromTD(const PositionFormatState& state, RPosition& out, double td1, double td2);
// Newton steps from a point between the stations. False when 25 steps do not
// bring both corrections within 2 m; at once when the lines of position do not
// cross or a step would leave the globe over a pole; and when the fix lies at a
// station or on a baseline extension, where the two crossings of the
// hyperbolas meet. The last position on the globe is written.
[[nodiscard]] bool LoranSolvePosition(const PositionFormatState& state, const RPosition& master,
                                      const RPosition& secondary1, const RPosition& secondary2, double delay1,
                                      double delay2, double td1, double td2, RPosition& out);

}  // namespace qp
