// Loran-C chains, propagation times and position solutions.
#include "control/mapdb/positions/loran.h"

#include <algorithm>
#include <cmath>

#include "control/mapdb/positions/transverse_mercator.h"

namespace qp {
namespace {

// Converts between positions and pairs of Loran time differences. A lookup finds the chain and the
// two secondaries chosen in the state and moves the stations to the state's datum. An inverse
// solution on the ellipsoid gives distance and azimuth, and a phase correction turns the distance
// into a travel time. One direction combines such times into two time differences; the other
// starts from a guess near the master and corrects it step by step until its predicted differences
// match the measured ones. Both use the same travel-time function, so they agree with each other.
constexpr int32_t kSolveSteps = 25;
// Limits the north and east parts of the last step separately, and also serves as the radius
// within which a fix counts as being at a station.
constexpr double kSolveToleranceMetres = 2.0;
// A baseline that subtends less than 1° at the fix: |u_s − u_m| of the unit
// vectors toward the secondary and the master is 2 sin(0.5°).
constexpr double kBaselineExtensionGap = 0.017452406437283512;
// Stands in for a zero azimuth tangent.
constexpr double kZeroTangent = 5e-08;

// The secondary phase correction's two bands.
constexpr double kLongPathTime = 537.0;
constexpr double kShortPathTime = 11.0;

// Scans just the first SecondaryCount entries, so unfilled slots of a chain cannot match. Chain
// 5543 has W and X; asking it for Y gives null. The pointer leads into the static table and needs
// no release.
const LoranSecondary* FindSecondary(const LoranChain& chain, uint8_t letter) {
    for (int32_t i = 0; i < chain.SecondaryCount; ++i) {
        if (chain.Secondaries[i].Letter == letter) {
            return &chain.Secondaries[i];
        }
    }
    return nullptr;
}

// Catches a solver step that overflowed or became NaN before it replaces the last good estimate.
bool IsFinite(const RPosition& p) {
    return std::isfinite(p.RLat) && std::isfinite(p.RLon);
}

}  // namespace

// {GRI, name, master latitude, longitude, secondaries {letter, latitude, longitude, delay}}
const LoranChain kLoranChains[kLoranChainCount] = {
    {5543,
     "Calcutta",
     Radians(21.485556),
     Radians(86.921667),
     2,
     {{'W', Radians(22.171667), Radians(88.206944), 18000}, {'X', Radians(20.446667), Radians(85.829722), 36000}}},
    {5930,
     "Canadian East Coast",
     Radians(46.807585),
     Radians(-67.926989),
     3,
     {{'X', Radians(41.253346), Radians(-69.977371), 11000},
      {'Y', Radians(46.775635), Radians(-53.174335), 25000},
      {'Z', Radians(52.376459), Radians(-55.707739), 38000}}},
    {5980,
     "Russian - American",
     Radians(53.129884),
     Radians(157.695250),
     2,
     {{'W', Radians(52.828926), Radians(173.180424), 11000}, {'X', Radians(51.078556), Radians(142.701375), 28000}}},
    {5990,
     "Canadian West Coast",
     Radians(51.966354),
     Radians(-122.367135),
     3,
     {{'X', Radians(55.439150), Radians(-131.255304), 11000},
      {'Y', Radians(47.063360), Radians(-119.744160), 27000},
      {'Z', Radians(50.608286), Radians(-127.357914), 41000}}},
    {6042,
     "Bombay",
     Radians(23.003889),
     Radians(71.527500),
     2,
     {{'W', Radians(20.951944), Radians(70.336944), 13000}, {'X', Radians(20.761111), Radians(73.038056), 40000}}},
    {6731,
     "Lessay",
     Radians(49.148673),
     Radians(-1.504730),
     3,
     {{'X', Radians(43.739750), Radians(-1.380440), 1992.52},
      {'Y', Radians(52.584167), Radians(-9.818333), 24968.68},
      {'Z', Radians(54.808326), Radians(8.293571), 39027.55}}},
    {6780,
     "China South Sea",
     Radians(23.967735),
     Radians(111.719527),
     2,
     {{'X', Radians(23.723872), Radians(116.895785), 12700}, {'Y', Radians(22.543181), Radians(107.222685), 25300}}},
    {7001,
     "B\xF8",
     Radians(68.635060),
     Radians(14.463153),
     2,
     {{'X', Radians(70.914299), Radians(-8.732368), 11014.39},
      {'Y', Radians(70.845282), Radians(29.204439), 27032.64}}},
    {7030,
     "Saudi Arabia South",
     Radians(20.467229),
     Radians(44.581359),
     4,
     {{'W', Radians(24.833786), Radians(50.570159), 11000},
      {'X', Radians(23.810264), Radians(42.855051), 26000},
      {'Y', Radians(28.154444), Radians(34.761262), 40000},
      {'Z', Radians(16.432230), Radians(42.801357), 56000}}},
    {7270,
     "Newfoundland East Coast",
     Radians(49.331547),
     Radians(-54.861825),
     2,
     {{'W', Radians(46.775635), Radians(-53.174335), 11000}, {'X', Radians(52.376459), Radians(-55.707739), 25000}}},
    {7430,
     "China North Sea",
     Radians(37.064379),
     Radians(122.323876),
     2,
     {{'X', Radians(31.068871), Radians(118.886007), 11000}, {'Y', Radians(42.719878), Radians(129.107559), 28000}}},
    {7499,
     "Sylt",
     Radians(54.808326),
     Radians(8.293571),
     2,
     {{'X', Radians(49.148673), Radians(-1.504730), 11027.55}, {'Y', Radians(61.297065), Radians(4.696283), 26985.9}}},
    {7950,
     "Eastern Russia",
     Radians(51.078557),
     Radians(142.701376),
     4,
     {{'W', Radians(53.129884), Radians(157.695250), 11000},
      {'X', Radians(44.533251), Radians(131.639834), 30000},
      {'Y', Radians(42.743671), Radians(143.719377), 46000},
      {'Z', Radians(59.417236), Radians(143.089699), 61000}}},
    {7960,
     "Gulf of Alaska",
     Radians(63.328579),
     Radians(-142.808707),
     3,
     {{'X', Radians(57.438972), Radians(-152.369641), 11000},
      {'Y', Radians(55.439150), Radians(-131.255304), 26000},
      {'Z', Radians(65.244548), Radians(-166.886666), 44000}}},
    {7980,
     "Southeast U.S.",
     Radians(30.994131),
     Radians(-85.169098),
     4,
     {{'W', Radians(30.725875), Radians(-90.828624), 11000},
      {'X', Radians(26.531984), Radians(-97.833205), 23000},
      {'Y', Radians(27.032924), Radians(-80.114687), 43000},
      {'Z', Radians(34.062836), Radians(-77.912806), 59000}}},
    {7990,
     "Mediterranean Sea",
     Radians(38.872419),
     Radians(16.718531),
     3,
     {{'X', Radians(35.522476), Radians(12.525222), 11000},
      {'Y', Radians(40.972518), Radians(27.867243), 29000},
      {'Z', Radians(42.060175), Radians(3.204463), 47000}}},
    {8000,
     "Western Russia",
     Radians(53.130722),
     Radians(34.912444),
     4,
     {{'W', Radians(61.759000), Radians(33.694556), 10000},
      {'X', Radians(53.132000), Radians(25.396111), 25000},
      {'Y', Radians(44.889056), Radians(33.875583), 50000},
      {'Z', Radians(53.288222), Radians(48.114833), 65000}}},
    {8290,
     "North Central U.S.",
     Radians(48.744053),
     Radians(-109.981559),
     3,
     {{'W', Radians(48.613874), Radians(-94.554976), 11000},
      {'X', Radians(44.003140), Radians(-105.623304), 27000},
      {'Y', Radians(51.966354), Radians(-122.367135), 42000}}},
    {8390,
     "China East Sea",
     Radians(31.068871),
     Radians(118.886007),
     2,
     {{'X', Radians(23.723872), Radians(116.895785), 11000}, {'Y', Radians(37.064379), Radians(122.323876), 29000}}},
    {8830,
     "Saudi Arabia North",
     Radians(23.810264),
     Radians(42.855051),
     4,
     {{'W', Radians(24.833786), Radians(50.570159), 11000},
      {'X', Radians(20.467229), Radians(44.581359), 25000},
      {'Y', Radians(28.154444), Radians(34.761262), 40000},
      {'Z', Radians(16.432230), Radians(42.801357), 56000}}},
    {8930,
     "North West Pacific",
     Radians(34.403317),
     Radians(139.272076),
     4,
     {{'W', Radians(26.606955), Radians(128.149144), 11000},
      {'X', Radians(24.285558), Radians(153.981605), 30000},
      {'Y', Radians(42.743671), Radians(143.719377), 50000},
      {'Z', Radians(36.184847), Radians(129.340956), 70000}}},
    {8970,
     "Great Lakes",
     Radians(39.852127),
     Radians(-87.486552),
     4,
     {{'W', Radians(30.994131), Radians(-85.169098), 11000},
      {'X', Radians(42.714088), Radians(-76.825919), 28000},
      {'Y', Radians(48.613874), Radians(-94.554976), 44000},
      {'Z', Radians(36.505773), Radians(-102.899858), 59000}}},
    {9007,
     "Ei\xF0i",
     Radians(62.299955),
     Radians(-7.073911),
     4,
     {{'W', Radians(70.914299), Radians(-8.732368), 10983.71},
      {'X', Radians(68.635060), Radians(14.463153), 23951.94},
      {'Y', Radians(61.297065), Radians(4.696283), 38997.24},
      {'Z', Radians(52.584167), Radians(-9.818333), 52046.81}}},
    {9610,
     "South Central U.S",
     Radians(36.505773),
     Radians(-102.899858),
     5,
     {{'V', Radians(44.003140), Radians(-105.623304), 11000},
      {'W', Radians(35.321751), Radians(-114.804689), 25000},
      {'X', Radians(32.071703), Radians(-106.867886), 40000},
      {'Y', Radians(26.531984), Radians(-97.833205), 52000},
      {'Z', Radians(30.725875), Radians(-90.828624), 65000}}},
    {9930,
     "East Asia",
     Radians(36.184847),
     Radians(129.340956),
     4,
     {{'W', Radians(35.039999), Radians(126.540915), 11000},
      {'X', Radians(26.606955), Radians(128.149144), 22000},
      {'Y', Radians(34.403317), Radians(139.272076), 37000},
      {'Z', Radians(44.533251), Radians(131.639834), 51000}}},
    {9940,
     "U.S. West Coast",
     Radians(39.551872),
     Radians(-118.832171),
     3,
     {{'W', Radians(47.063360), Radians(-119.744160), 11000},
      {'X', Radians(38.782531), Radians(-122.495549), 27000},
      {'Y', Radians(35.321751), Radians(-114.804689), 40000}}},
    {9960,
     "Northeast U.S.",
     Radians(42.714088),
     Radians(-76.825919),
     4,
     {{'W', Radians(46.807585), Radians(-67.926989), 11000},
      {'X', Radians(41.253346), Radians(-69.977371), 25000},
      {'Y', Radians(34.062836), Radians(-77.912806), 39000},
      {'Z', Radians(39.852127), Radians(-87.486552), 54000}}},
    {9990,
     "North Pacific",
     Radians(57.153431),
     Radians(-170.251735),
     3,
     {{'X', Radians(52.828926), Radians(173.180424), 11000},
      {'Y', Radians(65.244548), Radians(-166.886666), 29000},
      {'Z', Radians(57.438972), Radians(-152.369641), 43000}}},
};

bool LoranChainLookup(const PositionFormatState& state, RPosition& master, RPosition& secondary1, RPosition& secondary2,
                      double& delay1, double& delay2) {
    for (const LoranChain& chain : kLoranChains) {
        if (chain.GRI != state.LoranGRI) {
            continue;
        }
        // Each GRI occurs once in the table, so a missing letter here ends the search with a
        // failure instead of trying further chains.
        const LoranSecondary* s1 = FindSecondary(chain, state.LoranSecondary1);
        const LoranSecondary* s2 = FindSecondary(chain, state.LoranSecondary2);
        // Both secondaries are checked before anything is written, so a failed lookup leaves the
        // outputs untouched.
        if (s1 == nullptr || s2 == nullptr) {
            return false;
        }
        master = {chain.MasterLat, chain.MasterLon};
        secondary1 = {s1->Lat, s1->Lon};
        secondary2 = {s2->Lat, s2->Lon};
        // The table holds WGS84 coordinates, while distances are measured on the ellipsoid of the
        // state. Without this shift, stations and user positions would be on different datums.
        DatumFromWGS84(state.DatumRow, master);
        DatumFromWGS84(state.DatumRow, secondary1);
        DatumFromWGS84(state.DatumRow, secondary2);
        delay1 = s1->Delay;
        delay2 = s2->Delay;
        return true;
    }
    return false;
}

// Series solution to second order in the flattening. The azimuth is the direction at the first
// point toward the second, clockwise from north in [0, 2π), so swapping the points keeps the
// distance but changes the azimuth.
void SodanoInverse(const EllipsoidShape& ellipsoid, const RPosition& from, const RPosition& to, double& distance,
                   double& azimuth) {
    const double f = ellipsoid.f;
    const double f2 = f * f;
    const double b = (1.0 - f) * ellipsoid.a;
    // Reduced latitude, tan β = (1 − f) tan φ, places the point on an auxiliary sphere, where the
    // spherical formulas below apply before the flattening terms correct them.
    const double beta1 = std::atan((1.0 - f) * std::sin(from.RLat) / std::cos(from.RLat));
    const double beta2 = std::atan((1.0 - f) * std::sin(to.RLat) / std::cos(to.RLat));
    const double sin_b1 = std::sin(beta1);
    const double cos_b1 = std::cos(beta1);
    const double sin_b2 = std::sin(beta2);
    const double cos_b2 = std::cos(beta2);
    double dlon = std::abs(from.RLon - to.RLon);
    // Takes the shorter way round: 350° apart becomes 10°. The direction lost here, east or west,
    // is recovered from the signed difference near the end.
    if (dlon >= kPi) {
        dlon = kTwoPi - dlon;
    }
    const double sin_dlon = std::sin(dlon);
    const double cos_dlon = std::cos(dlon);
    const double cos_sigma = sin_b1 * sin_b2 + cos_b1 * cos_b2 * cos_dlon;
    const double cross = cos_b1 * sin_b2 - sin_b1 * cos_b2 * cos_dlon;
    // Built from two perpendicular components, so it keeps its precision for short distances,
    // where the cosine is almost 1.
    const double sin_sigma = std::sqrt(sin_dlon * cos_b2 * sin_dlon * cos_b2 + cross * cross);
    if (sin_sigma == 0.0 && cos_sigma > 0.0) {
        // The series divides by sin σ; one point has no distance and no direction.
        distance = 0.0;
        azimuth = 0.0;
        return;
    }
    double sigma = std::asin(sin_sigma);
    // The arc sine covers angles up to 90° only. A negative cosine marks the far half: a sine of
    // 0.5 then means 150°, not 30°.
    if (cos_sigma < 0.0) {
        sigma = kPi - sigma;
    }
    const double sigma2 = sigma * sigma;
    const double cot_sigma = cos_sigma / sin_sigma;
    // Describes how the path lies: along the equator c is 1 and m is 0, along a meridian c is 0
    // and m is 1. The m terms below therefore vanish on the equator.
    const double c = cos_b1 * cos_b2 * sin_dlon / sin_sigma;
    const double m = 1.0 - c * c;
    const double a_term = sin_b1 * sin_b2;
    const double sc = sin_sigma * cos_sigma;
    // On the equator a_term and m are both 0, leaving b(1 + f + f2)σ. As b is (1 − f)a, that
    // equals aσ to within a factor of 1 − f³, the arc of the equatorial circle.
    distance =
        b *
        ((1.0 + f + f2) * sigma + a_term * ((f + f2) * sin_sigma - (f2 / 2.0) * sigma2 / sin_sigma) +
         m * ((f2 / 2.0) * sigma2 * cot_sigma - ((f + f2) / 2.0) * (sigma + sc)) - a_term * a_term * (f2 / 2.0) * sc +
         m * m *
             ((f2 / 16.0) * (sigma + sc) - (f2 / 2.0) * sigma2 * cot_sigma - (f2 / 8.0) * sc * cos_sigma * cos_sigma) +
         a_term * m * (f2 / 2.0) * (sc * cos_sigma + sigma2 / sin_sigma));
    // Longitude difference on the auxiliary sphere, slightly larger than the geographic one. On a
    // meridian c is 0 and the two are equal.
    const double lambda = dlon + c * ((f + f2) * sigma - a_term * ((f2 / 2.0) * sin_sigma + f2 * sigma2 / sin_sigma) +
                                      m * ((f2 / 4.0) * sc + f2 * sigma2 * cot_sigma - (5.0 * f2 / 4.0) * sigma));
    // This is the cotangent of the azimuth. On a meridian the denominator is 0 and v is infinite;
    // its reciprocal below is then 0, and the sign of v still tells north from south.
    double v = (cos_b1 * sin_b2 - sin_b1 * cos_b2 * std::cos(lambda)) / (cos_b2 * std::sin(lambda));
    if (v == 0.0) {
        v = kZeroTangent;
    }
    double alpha = std::atan(1.0 / v);
    const double d = from.RLon - to.RLon;
    // True when the second point lies to the west, including across the 180° meridian: from −179°
    // to 179° the difference is −358°. A negative v means the path heads south. For a south-west
    // path with atan giving −30°, the result is 180° + 30° = 210°.
    if (d < -kPi || (d >= 0.0 && d < kPi)) {
        alpha = v >= 0.0 ? -alpha : kPi - alpha;
    } else if (v < 0.0) {
        alpha -= kPi;
    }
    if (alpha < 0.0) {
        alpha += kTwoPi;
    }
    azimuth = alpha;
}

// Times are in microseconds. 1000 falls in the long band and becomes about 1000.367; 100 falls in
// the short band and becomes about 100.049. Values up to and including 11 pass unchanged, and so
// does NaN, which fails both comparisons and is left for the callers to detect.
double LoranPhaseCorrectedTime(double time) {
    if (time > kLongPathTime) {
        return 1.00064576438 * time + 129.04398 / time - 0.40758;
    }
    if (time > kShortPathTime) {
        return 1.00032774624 * time + 2.7412979 / time - 0.011402;
    }
    return time;
}

// The azimuth is taken at the first point. The solver depends on this and passes its estimate
// first, to get the directions from the fix toward the stations.
void LoranPropagationTime(const PositionFormatState& state, const RPosition& from, const RPosition& to, double& time,
                          double& azimuth) {
    double distance = 0.0;
    SodanoInverse(StateEllipsoid(state), from, to, distance, azimuth);
    time = LoranPhaseCorrectedTime(distance * kLoranMicrosecondsPerMetre);
}

bool LoranTDFromPosition(const PositionFormatState& state, const RPosition& position, LoranTD& out) {
    RPosition master, secondary1, secondary2;
    double delay1 = 0.0, delay2 = 0.0;
    if (!LoranChainLookup(state, master, secondary1, secondary2, delay1, delay2)) {
        return false;
    }
    double b1 = 0.0, b2 = 0.0, tm = 0.0, t1 = 0.0, t2 = 0.0, azimuth = 0.0;
    // Five travel times are needed: the two baselines, and the paths from the three stations to
    // the position. The azimuth is overwritten by each call and not used here.
    LoranPropagationTime(state, master, secondary1, b1, azimuth);
    LoranPropagationTime(state, master, secondary2, b2, azimuth);
    LoranPropagationTime(state, master, position, tm, azimuth);
    LoranPropagationTime(state, secondary1, position, t1, azimuth);
    LoranPropagationTime(state, secondary2, position, t2, azimuth);
    // A secondary transmits once the master's signal has crossed the baseline and its own delay
    // has passed. With a baseline of 2000, a delay of 11000, 1800 from the secondary and 1500 from
    // the master, the difference is 1800 + 13000 − 1500 = 13300.
    const double td1 = t1 + (b1 + delay1) - tm;
    const double td2 = t2 + (b2 + delay2) - tm;
    // Non-finite input or a breakdown of the series shows up here; the output is written only when
    // both values are finite.
    if (!std::isfinite(td1) || !std::isfinite(td2)) {
        return false;
    }
    out.TD1 = td1;
    out.TD2 = td2;
    return true;
}

// A failed lookup leaves the output as it was, but once the solver runs it writes its last
// estimate even when it returns false.
bool LoranPositionFromTD(const PositionFormatState& state, RPosition& out, double td1, double td2) {
    RPosition master, secondary1, secondary2;
    double delay1 = 0.0, delay2 = 0.0;
    if (!LoranChainLookup(state, master, secondary1, secondary2, delay1, delay2)) {
        return false;
    }
    return LoranSolvePosition(state, master, secondary1, secondary2, delay1, delay2, td1, td2, out);
}

// Newton iteration on the two time-difference equations. The stations must already be on the
// state's datum, because the state supplies just the ellipsoid here.
bool LoranSolvePosition(const PositionFormatState& state, const RPosition& master, const RPosition& secondary1,
                        const RPosition& secondary2, double delay1, double delay2, double td1, double td2,
                        RPosition& out) {
    double b1 = 0.0, b2 = 0.0, alpha1 = 0.0, alpha2 = 0.0;
    LoranPropagationTime(state, master, secondary1, b1, alpha1);
    LoranPropagationTime(state, master, secondary2, b2, alpha2);
    // Baseline plus delay does not depend on the fix, so it is computed once; it must match the
    // sum used in LoranTDFromPosition.
    const double c1 = b1 + delay1;
    const double c2 = b2 + delay2;
    double bearing = (alpha1 - alpha2) / 2.0 + alpha2;
    // The plain mean of two azimuths more than 180° apart points the opposite way: 350° and 10°
    // average to 180°, and the added half turn gives 360°, which is north.
    if (std::abs(alpha1 - alpha2) > kPi) {
        bearing += kPi;
    }
    RPosition p = master;
    // Starts between the directions of the two secondaries, as far out as the shorter baseline.
    // Two hyperbolas can meet twice, so the starting side influences which solution the steps
    // reach.
    RPositionProject(p, (b1 < b2 ? b1 : b2) * kLoranNauticalMilesPerMicrosecond, bearing);
    const EllipsoidShape el = StateEllipsoid(state);
    int32_t steps = 1;
    bool met = false;
    for (; steps <= kSolveSteps; ++steps) {
        double tm = 0.0, t1 = 0.0, t2 = 0.0, gm = 0.0, g1 = 0.0, g2 = 0.0;
        LoranPropagationTime(state, p, master, tm, gm);
        LoranPropagationTime(state, p, secondary1, t1, g1);
        LoranPropagationTime(state, p, secondary2, t2, g2);
        // Predicted minus measured time difference, in metres. A positive r1 means the estimate is
        // too far from the first secondary compared with the master.
        const double r1 = (t1 - tm - td1 + c1) * kLoranMetresPerMicrosecond;
        const double r2 = (t2 - tm - td2 + c2) * kLoranMetresPerMicrosecond;
        // Differences of the unit vectors toward secondary and master, east part in s and north
        // part in k. A step reduces the residual by k·dn + s·de, which gives two linear equations.
        const double s1 = std::sin(g1) - std::sin(gm);
        const double k1 = std::cos(g1) - std::cos(gm);
        const double s2 = std::sin(g2) - std::sin(gm);
        const double k2 = std::cos(g2) - std::cos(gm);
        // Cramer's rule. With the master north, the first secondary east and the second south, the
        // determinant is 2; r1 = 100 and r2 = 0 give dn = 0 and de = 100, a move toward the first
        // secondary.
        const double determinant = s2 * k1 - k2 * s1;
        const double dn = -(r2 * s1 - s2 * r1) / determinant;
        const double de = -(r2 * k1 - k2 * r1) / -determinant;
        // Parallel equations have no single solution. Choosing the same secondary twice leads here
        // too, because both rows are then equal; the estimate stays as it was.
        if (determinant == 0.0 || !std::isfinite(dn) || !std::isfinite(de)) {
            break;
        }
        const double sin_lat = std::sin(p.RLat);
        // Metres become radians through the ellipsoid's two radii of curvature, a/√w2 east-west
        // and a(1 − e2)/w2^1.5 north-south. Both use the latitude before the step, so the order of
        // the two updates does not matter.
        const double w2 = 1.0 - el.e2 * sin_lat * sin_lat;
        RPosition next = p;
        next.RLon += std::sqrt(w2) * de / (std::cos(p.RLat) * el.a);
        next.RLat += std::sqrt(w2 * w2 * w2) * dn / ((1.0 - el.e2) * el.a);
        RPositionWrapLon(next);
        // A step over a pole leaves the surface that the times are measured on.
        if (!IsFinite(next) || std::abs(next.RLat) > kHalfPi) {
            break;
        }
        // Accepted before the convergence test, so the result includes the final small correction.
        p = next;
        if (std::abs(de) <= kSolveToleranceMetres && std::abs(dn) <= kSolveToleranceMetres) {
            // At a station or on the line through two stations beyond them the
            // two solutions of the hyperbolas meet and the fix has no meaning.
            const bool at_station = std::min({tm, t1, t2}) * kLoranMetresPerMicrosecond <= kSolveToleranceMetres;
            // Azimuths to both stations nearly coincide beyond the end of a baseline, which brings
            // the vector difference close to 0; between the stations they are opposite and it is
            // near 2.
            const bool on_extension =
                std::hypot(s1, k1) < kBaselineExtensionGap || std::hypot(s2, k2) < kBaselineExtensionGap;
            met = !at_station && !on_extension;
            break;
        }
    }
    out = p;
    // Convergence must come before step 25; meeting the tolerance on that very step still returns
    // false.
    return met && steps < kSolveSteps;
}

}  // namespace qp
