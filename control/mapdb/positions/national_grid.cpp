// National grids and their projections.
#include "control/mapdb/positions/national_grid.h"

#include <cmath>
#include <complex>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// Grid formats are numbered in the order of the rows of kNationalGrids, so inserting or moving a
// row there also changes which format selects it.
constexpr int32_t kFirstGridFormat = 8;

// The Finnish grid's affine adjustment after transverse Mercator.
constexpr double kFinnishScale = 1.0000021251;
// A small rotation in radians: a northing of 7000000 moves the easting by about 31 m.
constexpr double kFinnishRotation = 4.4173e-06;
constexpr double kFinnishEastShift = 132.49;
constexpr double kFinnishNorthShift = 132.858;

// German zones.
constexpr double kGermanZoneWidth = Radians(3.0);
// A position belongs to the zone whose central meridian is less than 1.5° east or west of it;
// exactly 1.5° east already counts for the next zone.
constexpr double kGermanZoneHalfWidth = Radians(1.5);
constexpr double kGermanZoneOffset = 1000000.0;
constexpr double kGermanLastZoneOffset = 9000000.0;
constexpr int32_t kGermanZoneCount = 10;
// Half a zone's span of a million metres, compared with an x from which the false easting has
// already been taken.
constexpr double kGermanZoneEasting = 500000.0;

// The New Zealand Map Grid's published coefficients.
constexpr double kNZLatitudeUnits = 2.0626480624709638;  // radians to 10⁵ arc-seconds
// The reciprocal of kNZLatitudeUnits, for the way back from units of 10⁵ arc-seconds to radians.
constexpr double kNZRadiansPerUnit = 0.484813681109536;
constexpr double kNZGridLatLimit = Radians(-10.0);
// Low enough to stay below the grid's limits after the false origin is added: 2510000 - 2147483648
// is still far under MinEasting.
constexpr double kNZOutside = -2147483648.0;
constexpr int32_t kNZNewtonSteps = 20;
constexpr double kNZNewtonTolerance = 1e-10;
constexpr double kNZA[10] = {0.6399175073, -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                             -0.0055161,   0.0026906,     -0.001333,   0.00067,     -0.00034};
const std::complex<double> kNZB[6] = {{0.7557853228, 0.0},         {0.249204646, 0.003371507},
                                      {-0.001541739, 0.041058560}, {-0.10162907, 0.01727609},
                                      {-0.26623489, -0.36249218},  {-0.6870983, -1.1651967}};
constexpr double kNZC[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                            0.007317,     0.01220,      0.00394,     -0.0013};

// The Swiss inverse's latitude iteration.
constexpr int32_t kSwissSteps = 6;
constexpr double kSwissTolerance = 1e-10;
constexpr double kQuarterPi = kPi / 4.0;

// Σ c_k x^k for k = 1 to n, by Horner's rule.
double PowerSeries(const double* c, int n, double x) {
    // c[0] belongs to x to the first power, hence the extra factor x at the end. With c = {2, 3}
    // and x = 10 the sum goes 3, 32 and the result is 320 = 2·10 + 3·100.
    double sum = 0.0;
    for (int k = n - 1; k >= 0; --k) {
        sum = sum * x + c[k];
    }
    return sum * x;
}

// Σ B_n ζ^n and its derivative Σ n B_n ζ^(n−1).
std::complex<double> NZPolynomial(std::complex<double> zeta) {
    // kNZB[0] is the coefficient of the first power, as in PowerSeries. Real parts run north and
    // imaginary parts run east.
    std::complex<double> sum = 0.0;
    for (int n = 5; n >= 0; --n) {
        sum = sum * zeta + kNZB[n];
    }
    return sum * zeta;
}

// Each coefficient is multiplied by its power, n + 1 for index n. There is no final factor zeta,
// because differentiating lowers the powers by one.
std::complex<double> NZDerivative(std::complex<double> zeta) {
    std::complex<double> sum = 0.0;
    for (int n = 5; n >= 0; --n) {
        sum = sum * zeta + kNZB[n] * static_cast<double>(n + 1);
    }
    return sum;
}

// The constants of the Swiss projection on the state's ellipsoid.
struct SwissSphere {
    double e;
    double e2;
    double alpha;
    double b0;
    double k;
    double radius;
};

// ln tan(π/4 + φ/2) − (e/2) ln((1 + e sin φ)/(1 − e sin φ)): the isometric latitude.
double IsometricLatitude(double lat, double e) {
    // Used by both Swiss directions and by the constant k, so that the three agree on the same
    // latitude function.
    const double e_sin = e * MemoSin(lat);
    return std::log(MemoTan(kQuarterPi + lat / 2.0)) - e / 2.0 * std::log((1.0 + e_sin) / (1.0 - e_sin));
}

// Derives the sphere from the state's ellipsoid on each call, so a change of datum takes effect
// without anything to refresh.
SwissSphere SwissSphereOf(const PositionFormatState& state, double origin_lat) {
    const EllipsoidShape el = StateEllipsoid(state);
    SwissSphere s;
    s.e = el.e;
    s.e2 = el.e2;
    const double cos_lat0 = MemoCos(origin_lat);
    const double sin_lat0 = MemoSin(origin_lat);
    // The ratio of longitudes on the sphere to those on the ellipsoid. It is at least 1, which
    // keeps the arc sine of the next line within its domain.
    s.alpha = std::sqrt(1.0 + el.e2 * cos_lat0 * cos_lat0 * cos_lat0 * cos_lat0 / (1.0 - el.e2));
    s.b0 = MemoAsin(sin_lat0 / s.alpha);
    // Chosen so that the origin's latitude maps exactly to b0; the forward projection then gives
    // 0, 0 at the origin.
    s.k = std::log(MemoTan(kQuarterPi + s.b0 / 2.0)) - s.alpha * IsometricLatitude(origin_lat, el.e);
    // The geometric mean of the two radii of curvature at the origin.
    s.radius = el.a * std::sqrt(1.0 - el.e2) / (1.0 - el.e2 * sin_lat0 * sin_lat0);
    return s;
}

// E and N as the grid's integers: clamped to 32 bits (NaN to the lowest value,
// outside every grid) and rounded half away from zero.
int32_t GridInteger(double value) {
    if (!(value >= -2147483648.0)) {
        return INT32_MIN;
    }
    if (value > 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(RoundDoubleToInt(value));
}

// A NaN turned into INT32_MIN by GridInteger fails here, since no row has a negative minimum.
bool InGridRanges(const NationalGridRecord& grid, int32_t easting, int32_t northing) {
    return easting >= grid.MinEasting && easting <= grid.MaxEasting && northing >= grid.MinNorthing &&
           northing <= grid.MaxNorthing;
}

}  // namespace

// The initialisers are positional: after the scale come both minima, then both maxima, each as
// easting before northing. The row order is fixed by the format numbers and by
// kNationalGridFinnish.
const NationalGridRecord kNationalGrids[kNationalGridCount] = {
    {Radians(49.0), Radians(-2.0), 400000, -100000, 0.9996012717, 0, 0, 700000, 1200000, 132, TransverseMercatorForward,
     TransverseMercatorInverse},  // British
    {Radians(53.5), Radians(-8.0), 200000, 250000, 1.000035, 0, 0, 500000, 500000, 81, TransverseMercatorForward,
     TransverseMercatorInverse},  // Irish
    {Radians(0.0), Radians(27.0), 3500000, 0, 1.0, 2000000, 5000000, 5000000, 9000000, 0, TransverseMercatorForward,
     TransverseMercatorInverse},  // Finnish, adjusted after the projection
    {Radians(0.0), Radians(0.0), 500000, 0, 1.0, 0, 4000000, 9999999, 8000000, 142, GermanGridForward,
     GermanGridInverse},  // German
    {Radians(-41.0), Radians(173.0), 2510000, 6023150, 1.0, 1000000, 4000000, 3999999, 7999999, 68, NZGridForward,
     NZGridInverse},  // New Zealand
    {Radians(0.0), Radians(15.80827778), 1500000, 0, 1.0, 0, 5000000, 3000000, 9000000, 158, TransverseMercatorForward,
     TransverseMercatorInverse},  // Swedish
    {Radians(46.95240556), Radians(7.439583333), 600000, 200000, 1.0, 0, 0, 999999, 999999, 44, SwissGridForward,
     SwissGridInverse},  // Swiss
    {Radians(0.0), Radians(121.0), 250000, 0, 0.9999, 0, 0, 500000, 9000000, 76, TransverseMercatorForward,
     TransverseMercatorInverse},  // Taiwan
    {Radians(0.0), Radians(24.0), 500000, 0, 0.9996, 0, 3000000, 1000000, 5000000, 2, TransverseMercatorForward,
     TransverseMercatorInverse},  // Greek
};

// Format 10 gives row 2, the Finnish grid. The row is set to 0 on failure too, so it can still
// index the table.
bool NationalGridFromPositionFormat(int32_t format, int32_t& row) {
    if (format < kFirstGridFormat || format >= kFirstGridFormat + kNationalGridCount) {
        row = 0;
        return false;
    }
    row = format - kFirstGridFormat;
    return true;
}

// The projection works relative to the row's origin; scale and false origin are applied here, then
// the Finnish adjustment, and rounding comes last so that the limits are tested on the integers
// the caller sees.
bool NationalGridFromPosition(const PositionFormatState& state, int32_t row, double lat, double lon,
                              GridPosition& out) {
    if (row < 0 || row >= kNationalGridCount) {
        return false;
    }
    const NationalGridRecord& grid = kNationalGrids[row];
    ProjectedPoint p;
    grid.Forward(state, {grid.OriginLat, grid.CentralMeridian}, {lat, lon}, p);
    double e = p.x * grid.Scale + grid.FalseEasting;
    double n = p.y * grid.Scale + grid.FalseNorthing;
    if (row == kNationalGridFinnish) {
        e = kFinnishScale * e + kFinnishRotation * n + kFinnishEastShift;
        // Reads the easting already adjusted on the line above; the inverse relies on the same
        // order.
        n = kFinnishScale * n - kFinnishRotation * e + kFinnishNorthShift;
    }
    out.Easting = GridInteger(e);
    out.Northing = GridInteger(n);
    return InGridRanges(grid, out.Easting, out.Northing);
}

// Undoes the forward steps in reverse: Finnish adjustment, false origin, scale, projection. The
// row is tested before it indexes the table.
bool NationalGridToPosition(const PositionFormatState& state, int32_t row, int32_t easting, int32_t northing,
                            RPosition& out) {
    if (row < 0 || row >= kNationalGridCount || !InGridRanges(kNationalGrids[row], easting, northing)) {
        return false;
    }
    const NationalGridRecord& grid = kNationalGrids[row];
    double e = easting;
    double n = northing;
    if (row == kNationalGridFinnish) {
        const double shifted_e = e - kFinnishEastShift;
        const double shifted_n = n - kFinnishNorthShift;
        // A first-order inverse of the rotation, without solving the two equations exactly; the
        // error stays under a millimetre at the size of this grid's coordinates.
        e = shifted_e / kFinnishScale - kFinnishRotation * shifted_n;
        n = shifted_n / kFinnishScale + kFinnishRotation * e;
    }
    grid.Inverse(state, {grid.OriginLat, grid.CentralMeridian}, out, (e - grid.FalseEasting) / grid.Scale,
                 (n - grid.FalseNorthing) / grid.Scale);
    return true;
}

void GermanGridForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                       ProjectedPoint& out) {
    RPosition zone_origin = origin;
    double zone_offset = 0.0;
    // Steps the central meridian east until the position is less than 1.5° beyond it. Longitude 9°
    // takes three steps, giving an offset of 3000000 and, with the false easting, 3500000 on the
    // meridian. The offset test stops the loop after ten steps; longitudes west of the first zone
    // take none.
    while (position.RLon - zone_origin.RLon >= kGermanZoneHalfWidth && zone_offset <= kGermanLastZoneOffset) {
        zone_origin.RLon += kGermanZoneWidth;
        zone_offset += kGermanZoneOffset;
    }
    TransverseMercatorForward(state, zone_origin, position, out);
    out.x += zone_offset;
}

void GermanGridInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x, double y) {
    RPosition zone_origin = origin;
    // Mirrors the forward loop: easting 3500000 arrives as x = 3000000, and three steps leave x =
    // 0 on the 9° meridian. The largest easting of the grid, 9999999, needs nine steps.
    for (int32_t zone = 0; zone < kGermanZoneCount && x >= kGermanZoneEasting; ++zone) {
        x -= kGermanZoneOffset;
        zone_origin.RLon += kGermanZoneWidth;
    }
    TransverseMercatorInverse(state, zone_origin, out, x, y);
}

void NZGridForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                   ProjectedPoint& out) {
    // The negated test also sends a NaN latitude to the outside values.
    if (!(position.RLat < kNZGridLatLimit)) {
        out.x = kNZOutside;
        out.y = kNZOutside;
        return;
    }
    const double a = StateEllipsoid(state).a;
    const double dlat = (position.RLat - origin.RLat) * kNZLatitudeUnits;
    RPosition delta{0.0, position.RLon - origin.RLon};
    // The grid reaches across the 180° meridian: from 173° to -179° the raw difference is -352°,
    // which wraps to 8°.
    RPositionWrapLon(delta);
    // The first series turns the latitude difference into an isometric one; the longitude
    // difference, in radians, becomes the imaginary part.
    const std::complex<double> zeta(PowerSeries(kNZA, 10, dlat), delta.RLon);
    const std::complex<double> z = NZPolynomial(zeta);
    out.x = a * z.imag();
    out.y = a * z.real();
}

void NZGridInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x, double y) {
    const double a = StateEllipsoid(state).a;
    const std::complex<double> z(y / a, x / a);
    // Newton's method on NZPolynomial(zeta) = z. Its leading coefficient is near 0.76, so z itself
    // is a usable first guess.
    std::complex<double> zeta = z;
    for (int32_t step = 0; step < kNZNewtonSteps; ++step) {
        const std::complex<double> delta = (NZPolynomial(zeta) - z) / NZDerivative(zeta);
        zeta -= delta;
        if (std::abs(delta.real()) + std::abs(delta.imag()) <= kNZNewtonTolerance) {
            break;
        }
    }
    // The third series turns the isometric difference back into a latitude difference.
    out.RLat = origin.RLat + PowerSeries(kNZC, 9, zeta.real()) * kNZRadiansPerUnit;
    out.RLon = origin.RLon + zeta.imag();
    RPositionWrapLon(out);
}

void SwissGridForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                      ProjectedPoint& out) {
    const SwissSphere s = SwissSphereOf(state, origin.RLat);
    // Carries the latitude from the ellipsoid to the sphere, where b equals b0 at the origin.
    const double b = 2.0 * MemoAtan(std::exp(s.alpha * IsometricLatitude(position.RLat, s.e) + s.k)) - kHalfPi;
    RPosition delta{0.0, position.RLon - origin.RLon};
    RPositionWrapLon(delta);
    const double l = s.alpha * delta.RLon;
    const double cos_b = MemoCos(b);
    // Rotates the sphere so that the origin falls on the equator, where the Mercator step below
    // has its least distortion.
    const double b_bar = MemoAsin(MemoCos(s.b0) * MemoSin(b) - MemoSin(s.b0) * cos_b * MemoCos(l));
    const double l_bar = MemoAsin(MemoSin(l) * cos_b / MemoCos(b_bar));
    out.x = s.radius * l_bar;
    out.y = s.radius * std::log(MemoTan(kQuarterPi + b_bar / 2.0));
}

void SwissGridInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x, double y) {
    const SwissSphere s = SwissSphereOf(state, origin.RLat);
    const double b_bar = 2.0 * (MemoAtan(std::exp(y / s.radius)) - kQuarterPi);
    const double l_bar = x / s.radius;
    const double cos_b_bar = MemoCos(b_bar);
    const double b = MemoAsin(MemoCos(s.b0) * MemoSin(b_bar) + MemoSin(s.b0) * cos_b_bar * MemoCos(l_bar));
    const double l = MemoAsin(MemoSin(l_bar) * cos_b_bar / MemoCos(b));
    // The part of the latitude equation that stays fixed through the iteration: the wanted
    // latitude has isometric latitude -c.
    const double c = (s.k - std::log(MemoTan(kQuarterPi + b / 2.0))) / s.alpha;
    double lat = b;
    for (int32_t step = 0; step < kSwissSteps; ++step) {
        const double sin_lat = MemoSin(lat);
        const double g = IsometricLatitude(lat, s.e) + c;
        // A Newton step: g divided by the derivative of the isometric latitude, (1 - e²) / ((1 -
        // e² sin² φ) cos φ). The sphere's latitude b is a close start.
        const double delta = g * MemoCos(lat) * (1.0 - s.e2 * sin_lat * sin_lat) / (1.0 - s.e2);
        lat -= delta;
        if (std::abs(delta) < kSwissTolerance) {
            break;
        }
    }
    out.RLat = lat;
    out.RLon = l / s.alpha + origin.RLon;
    RPositionWrapLon(out);
}

}  // namespace qp
