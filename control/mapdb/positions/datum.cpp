// Ellipsoids, datums and the Molodensky shift.
#include "control/mapdb/positions/datum.h"

#include <cmath>

#include "control/mapdb/positions/memo_math.h"

namespace qp {
namespace {

// The WGS-84 side of every shift, with this rounded flattening.
constexpr double kShiftWGS84A = 6378137.0;
// Row 20 of the ellipsoid table gives 1 / 298.257223563, about 3.5e-11 less than this value. The
// difference is kept out of plain WGS-84 positions by the early return for row 0 in both shift
// functions. The two values are not interchangeable: swapping one for the other changes the last
// digits of shifted positions.
constexpr double kShiftWGS84F = 0.0033528107;

// Rows are signed, so a negative one has to be refused as well as one past the end; 0 to 191 pass.
// The functions below that index kDatums with a caller's row ask this first.
bool DatumRowInTable(int32_t row) {
    return row >= 0 && row < kDatumCount;
}

// One Molodensky step on the source ellipsoid (a, f) with the differences to
// the target ellipsoid and the geocentric shift to apply.
void MolodenskyShift(RPosition& position, double a, double f, double da, double df, double dx, double dy, double dz) {
    // Latitude and longitude, in radians, are copied before anything is written back. Both
    // corrections are thus worked out at the starting point, although the latitude is updated
    // before the longitude step is computed.
    const double lat = position.RLat;
    const double lon = position.RLon;
    const double sin_lat = MemoSin(lat);
    const double cos_lat = MemoCos(lat);
    const double sin_lon = MemoSin(lon);
    const double cos_lon = MemoCos(lon);
    // First eccentricity squared. With the WGS-84 flattening used here, 2 × 0.0033528107 less its
    // square gives about 0.00669438.
    const double e2 = 2.0 * f - f * f;
    // Common term of both radii: 1 at the equator, falling to 1 - e2 at the poles, about 0.9933.
    // It stays positive for an ellipsoid this close to a sphere, so the roots and divisions below
    // are well defined.
    const double w2 = 1.0 - e2 * sin_lat * sin_lat;
    // Radius of curvature across the meridian, which turns an east-west distance into a longitude
    // angle. It equals a at the equator and grows towards the poles, to about 6,399,594 m for
    // WGS-84.
    const double n = a / std::sqrt(w2);
    // Radius of curvature along the meridian, which turns a north-south distance into a latitude
    // angle. Multiplying w2 three times under the root gives the power 3/2 without calling pow.
    // For WGS-84 it is about 6,335,439 m at the equator and meets n at the poles.
    const double m = a * (1.0 - e2) / std::sqrt(w2 * w2 * w2);
    // The bracket adds up metres of northward movement from the change of flattening, the shift of
    // the centre and the change of semi-major axis; dividing by m makes it radians. The usual
    // height term is absent, so the point is taken to lie on the ellipsoid. At the equator sin_lat
    // is 0 and dz alone remains: 176 m on Clarke 1866 gives 176 / 6,335,034, about 2.78e-5 radians
    // or 5.7 seconds of arc.
    const double dlat =
        ((m / (1.0 - f) + n * (1.0 - f)) * df * cos_lat * sin_lat - (cos_lon * sin_lat * dx + sin_lon * sin_lat * dy) +
         n * e2 * da * cos_lat * sin_lat / a + cos_lat * dz) /
        m;
    position.RLat += dlat;
    // At a pole every longitude names the same point and the divisor below would be zero, so the
    // longitude is left alone there. The latitude correction has been applied by then.
    if (n != 0.0 && cos_lat != 0.0) {
        // Eastward part of the centre shift over the radius of the parallel. At latitude 0 and
        // longitude 0 it is dy / n: 160 m over 6,378,206 m is about 2.5e-5 radians, and at
        // latitude 60 it is about twice that. The ellipsoid differences da and df do not enter,
        // since they act along the meridian.
        const double dlon = (cos_lon * dy - sin_lon * dx) / (n * cos_lat);
        // Rounding can leave a cosine that is tiny but not zero, which gets past the test above.
        // With 6e-17, a shift of 160 m would give a step of about 4e11 radians, so a step of a
        // full turn or more is dropped. A NaN fails both comparisons and is dropped as well.
        if (dlon > -kTwoPi && dlon < kTwoPi) {
            position.RLon += dlon;
        }
    }
    // Adding the corrections can carry a latitude past a pole or a longitude past the 180 degree
    // line. The call stands outside the test, so it also runs when the longitude step was dropped.
    RPositionNormalize(position);
}

}  // namespace

// Rows are {semi-major axis in metres, inverse flattening} and are addressed by position: the
// first number of a kDatums row is an index into this table, and kEllipsoidWGS84 is row 20.
// Inserting or reordering rows would silently give datums another ellipsoid. A table with too few
// rows would still compile, with zeros at the end, and a zero inverse flattening cannot be divided
// into 1.
const Ellipsoid kEllipsoids[kEllipsoidCount] = {
    {6377563.396, 299.3249646},  // Airy 1830
    {6377340.189, 299.3249646},  // Modified Airy
    {6378160.0, 298.25},         // Australian National
    {6377397.155, 299.1528128},  // Bessel 1841
    {6378206.4, 294.9786982},    // Clarke 1866
    {6378249.145, 293.465},      // Clarke 1880
    {6377276.345, 300.8017},     // Everest 1830
    {6377304.063, 300.8017},     // Everest 1948
    {6378166.0, 298.3},          // Fischer 1960 (Mercury)
    {6378155.0, 298.3},          // Modified Fischer 1960
    {6378150.0, 298.3},          // Fischer 1968
    {6378137.0, 298.257222101},  // GRS 80
    {6378200.0, 298.3},          // Helmert 1906
    {6378270.0, 297.0},          // Hough
    {6378388.0, 297.0},          // International 1924
    {6378245.0, 298.3},          // Krassovsky 1940
    {6378160.0, 298.25},         // South American 1969
    {6378165.0, 298.3},          // WGS 60
    {6378145.0, 298.25},         // WGS 66
    {6378135.0, 298.26},         // WGS 72
    {6378137.0, 298.257223563},  // WGS 84
    {6377483.865, 299.1528128},  // Bessel 1841 (Namibia)
    {6377301.243, 300.8017},     // Everest 1956
    {6377295.664, 300.8017},     // Everest 1969
    {6377298.556, 300.8017},     // Everest (Sabah and Sarawak)
    {6378136.0, 298.257},        // SGS 85
};

// {ellipsoid row, dX, dY, dZ, name}
const DatumRecord kDatums[kDatumCount] = {
    {20, 0, 0, 0, "WGS 84 - Default"},
    {4, -8, 160, 176, "North American 1927 - Mean for Continental US"},
    {11, 0, 0, 0, "North American 1983 - Alaska, Canada, Continental US"},
    {5, -166, -15, 204, "Adindan - Mean for Ethiopia, Sudan"},
    {5, -118, -14, 218, "Adindan - Burkina Faso"},
    {5, -134, -2, 210, "Adindan - Cameroon"},
    {5, -165, -11, 206, "Adindan - Ethiopia"},
    {5, -123, -20, 220, "Adindan - Mali"},
    {5, -128, -18, 224, "Adindan - Senegal"},
    {5, -161, -14, 205, "Adindan - Sudan"},
    {15, -43, -163, 45, "Afgooye - Somalia"},
    {14, -150, -251, -2, "Ain el Abd 1970 - Bahrain"},
    {14, -143, -236, 7, "Ain el Abd 1970 - Saudi Arabia"},
    {2, -491, -22, 435, "Anna 1 Astro 1965 - Cocos Islands"},
    {5, -270, 13, 62, "Antigua Island Astro 1943 - Antigua (Leeward Islands)"},
    {5, -143, -90, -294, "Arc 1950 - Mean for Botswana, Lesotho, Malawi, Swaziland, Zaire, Zambia, Zimbabwe"},
    {5, -138, -105, -289, "Arc 1950 - Botswana"},
    {5, -153, -5, -292, "Arc 1950 - Burundi"},
    {5, -125, -108, -295, "Arc 1950 - Lesotho"},
    {5, -161, -73, -317, "Arc 1950 - Malawi"},
    {5, -134, -105, -295, "Arc 1950 - Swaziland"},
    {5, -169, -19, -278, "Arc 1950 - Zaire"},
    {5, -147, -74, -283, "Arc 1950 - Zambia"},
    {5, -142, -96, -293, "Arc 1950 - Zimbabwe"},
    {5, -160, -6, -302, "Arc 1960 - Mean for Kenya, Tanzania"},
    {14, -191, 103, 51, "Ascension Island 1958 - Ascension Island"},
    {14, 145, 75, -272, "Astro Beacon E 1945 - Iwo Jima"},
    {14, -320, 550, -494, "Astro DOS 71/4 - St Helena Island"},
    {14, 114, -116, -333, "Astro Tern Island (FRIG) 1961 - Tern Island"},
    {14, 124, -234, -25, "Astronomical Station 1952 - Marcus Island"},
    {2, -133, -48, 148, "Australian Geodetic 1966 - Australia & Tasmania"},
    {2, -134, -48, 149, "Australian Geodetic 1984 - Australia & Tasmania"},
    {5, -79, -129, 145, "Ayabelle Lighthouse - Djibouti"},
    {14, -127, -769, 472, "Bellevue (IGN) - Efate & Erromango Islands"},
    {4, -73, 213, 296, "Bermuda 1957 - Bermuda"},
    {14, -173, 253, 27, "Bissau - Guinea - Bissau"},
    {14, 307, 304, -318, "Bogota Observatory - Colombia"},
    {3, -384, 664, -48, "Bukit Rimpah - Indonesia (Bangka & Belitung Islands)"},
    {14, -104, -129, 239, "Camp Area Astro - Antarctica (McMurdo Camp Area)"},
    {14, -148, 136, 90, "Campo Inchauspe - Argentina"},
    {14, 298, -304, -375, "Canton Astro 1966 - Phoenix Islands"},
    {5, -136, -108, -292, "Cape - South Africa"},
    {4, -2, 151, 181, "Cape Canaveral - Bahamas, Florida"},
    {5, -263, 6, 431, "Carthage - Tunisia"},
    {3, 674, 15, 405, "CH - 1903 - Switzerland"},
    {14, 175, -38, 113, "Chatham Island Astro 1971 - New Zealand (Chatham Island)"},
    {14, -134, 229, -29, "Chua Astro - Paraguay"},
    {14, -206, 172, -6, "Corrego Alegre - Brazil"},
    {5, -83, 37, 124, "Dabola - Guinea"},
    {3, -377, 681, -50, "Djakarta (Batavia) - Indonesia (Sumatra)"},
    {14, 230, -199, -752, "DOS 1968 - New Georgia Islands (Gizo Island)"},
    {14, 211, 147, 111, "Easter Island 1967 - Easter Island"},
    {14, -87, -98, -121,
     "European 1950 - Mean for Austria, Belgium, Denmark, Finland, France, W Germany, Gibralter, Greece, Italy, "
     "Luxembourg, Netherlands, Norway, Portugal, Spain, Sweden, Switzerland"},
    {14, -87, -96, -120, "European 1950 - Mean for Austria, Denmark, France, W Germany, Netherlands, Switzerland"},
    {14, -103, -106, -141, "European 1950 - Mean for Iraq, Israel, Jordan, Lebanon, Kuwait, Saudi Arabia, Syria"},
    {14, -104, -101, -140, "European 1950 - Cyprus"},
    {14, -130, -117, -151, "European 1950 - Egypt"},
    {14, -86, -96, -120, "European 1950 - England, Channel Islands, Ireland, Scotland, Shetland Islands"},
    {14, -87, -95, -120, "European 1950 - Finland, Norway"},
    {14, -84, -95, -130, "European 1950 - Greece"},
    {14, -117, -132, -164, "European 1950 - Iran"},
    {14, -97, -103, -120, "European 1950 - Italy (Sardinia)"},
    {14, -97, -88, -135, "European 1950 - Italy (Sicily)"},
    {14, -107, -88, -149, "European 1950 - Malta"},
    {14, -84, -107, -120, "European 1950 - Portugal, Spain"},
    {14, -86, -98, -119, "European 1979 - Mean for Austria, Finland, Netherlands, Norway, Spain, Sweden, Switzerland"},
    {5, -7, 215, 225, "Fort Thomas 1955 - Nevis, St. Kitts (Leeward Islands)"},
    {14, -133, -321, 50, "Gan 1970 - Republic of Maldives"},
    {14, 84, -22, 209, "Geodetic Datum 1949 - New Zealand"},
    {14, -104, 167, -38, "Graciosa Base SW 1948 - Azores (Faial, Graciosa, Pico, Sao Jorge, Terceira)"},
    {4, -100, -248, 259, "Guam 1963 - Guam"},
    {3, -403, 684, 41, "Gunung Segara - Indonesia (Kalimantan)"},
    {14, 252, -209, -751, "GUX 1 Astro - Guadalcanal Island"},
    {14, -333, -222, 114, "Herat North - Afghanistan"},
    {14, -73, 46, -86, "Hjorsey 1955 - Iceland"},
    {14, -156, -271, -189, "Hong Kong 1963 - Hong Kong"},
    {14, -637, -549, -203, "Hu - Tzu - Shan - Taiwan"},
    {6, 282, 726, 254, "Indian - Bangladesh"},
    {22, 295, 736, 257, "Indian - India, Nepal"},
    {6, 218, 816, 297, "Indian 1954 - Thailand, Vietnam"},
    {6, 209, 818, 290, "Indian 1975 - Thailand"},
    {1, 506, -122, 611, "Ireland 1965 - Ireland"},
    {14, -794, 119, -298, "ISTS 061 Astro 1968 - South Georgia Islands"},
    {14, 208, -435, -229, "ISTS 073 Astro 1969 - Diego Garcia"},
    {14, 189, -79, -202, "Johnston Island 1961 - JohnstonIsland"},
    {6, -97, 787, 86, "Kandawala - Sri Lanka"},
    {14, 145, -187, 103, "Kerguelen Island 1949 - Kerguelen Island"},
    {7, -11, 851, 5, "Kertau 1948 - West Malaysia & Singapore"},
    {14, 647, 1777, -1124, "Kusaie Astro 1951 - Caroline Islands"},
    {4, 42, 124, 147, "L. C. 5 Astro 1961 - Cayman Brac Island"},
    {5, -130, 29, 364, "Leigon - Ghana"},
    {5, -90, 40, 88, "Liberia 1964 - Liberia"},
    {4, -133, -77, -51, "Luzon - Philippines (Excluding Mindanao)"},
    {4, -133, -79, -72, "Luzon - Philippines (Mindanao)"},
    {5, 41, -220, -134, "Mahe 1971 - Mahe Island"},
    {3, 639, 405, 60, "Massawa - Ethiopia (Eritrea)"},
    {5, 31, 146, 47, "Merchich - Morocco"},
    {14, 912, -58, 1227, "Midway Astro 1961 - Midway Islands"},
    {5, -81, -84, 115, "Minna - Cameroon"},
    {5, -92, -93, 122, "Minna - Nigeria"},
    {5, 174, 359, 365, "Montserrat Island Astro 1958 Montserrat (Leeward Islands)"},
    {5, -74, -130, 42, "M'Poraloko - Gabon"},
    {5, -247, -148, 369, "Nahrwan - Oman (Masirah Island)"},
    {5, -243, -192, 477, "Nahrwan - Saudi Arabia"},
    {5, -249, -156, 381, "Nahrwan - United Arab Emirates"},
    {14, -10, 375, 165, "Naparima BWI - Trinidad & Tobago"},
    {4, -3, 142, 183,
     "North American 1927 - Mean for Antigua, Barbados, Barbuda, Caicos Islands, Cuba, Dominican Republic, Grand "
     "Cayman, Jamaica, Turks Islands"},
    {4, 0, 125, 194, "North American 1927 - Mean for Belize, Costa Rica, El Salvador, Guatemala, Honduras, Nicaragua"},
    {4, -10, 158, 187, "North American 1927 - Mean for Canada"},
    {4, -9, 161, 179,
     "North American 1927 - Mean for Continental US (East of Mississippi River) Including Louisiana, Missouri, "
     "Minnesota"},
    {4, -8, 159, 175, "North American 1927 - Mean for Continental US (West of Mississippi River)"},
    {4, -5, 135, 172, "North American 1927 - Alaska"},
    {4, -4, 154, 178, "North American 1927 - Bahamas (Except San Salvador Island)"},
    {4, 1, 140, 165, "North American 1927 - Bahamas (San Salvador Island)"},
    {4, -7, 162, 188, "North American 1927 - Canada (Alberta, British Columbia)"},
    {4, -9, 157, 184, "North American 1927 - Canada (Manitoba, Ontario)"},
    {4, -22, 160, 190, "North American 1927 - Canada (New Brunswick, Newfoundland, Nova Scotia, Quebec)"},
    {4, 4, 159, 188, "North American 1927 - Canada (Northwest Territories, Saskatchewan)"},
    {4, -7, 139, 181, "North American 1927 - Canada (Yukon)"},
    {4, 0, 125, 201, "North American 1927 - Canal Zone"},
    {4, -9, 152, 178, "North American 1927 - Cuba"},
    {4, 11, 114, 195, "North American 1927 - Greenland (Hayes Peninsula)"},
    {4, -12, 130, 190, "North American 1927 - Mexico"},
    {11, 0, 0, 0, "North American 1983 - Central America, Mexico"},
    {14, -425, -169, 81, "Observatorio Metereo. 1939 - Azores (Corvo & Flores Islands)"},
    {12, -130, 110, -13, "Old Egyptian 1907 - Egypt"},
    {4, 61, -285, -181, "Old Hawaiian - Mean for Hawaii, Kauai, Maui, Oahu"},
    {4, 89, -279, -183, "Old Hawaiian - Hawaii"},
    {4, 45, -290, -172, "Old Hawaiian - Kauai"},
    {4, 65, -290, -190, "Old Hawaiian - Maui"},
    {4, 58, -283, -182, "Old Hawaiian - Oahu"},
    {5, -346, -1, 224, "Oman - Oman"},
    {0, 375, -111, 431,
     "Ord. Survey G. Britain 1936 - Mean for England, Isle of Man, Scotland, Shetland Islands, Wales"},
    {0, 371, -112, 434, "Ord. Survey G. Britain 1936 - England"},
    {0, 371, -111, 434, "Ord. Survey G. Britain 1936 - England, Isle of Man, Wales"},
    {0, 384, -111, 425, "Ord. Survey G. Britain 1936 - Scotland, Shetland Islands"},
    {0, 370, -108, 434, "Ord. Survey G. Britain 1936 - Wales"},
    {14, -307, -92, 127, "Pico de las Nieves - Canary Islands"},
    {14, 185, 165, 42, "Pitcairn Astro 1967 - Pitcairn Island"},
    {5, -106, -129, 165, "Point 58 - Mean for Burkina Faso & Niger"},
    {5, -148, 51, -291, "Pointe Noire 1948 - Congo"},
    {14, -499, -249, 314, "Porto Santo 1936 - Porto Santo, Madeira Islands"},
    {3, 587, 16, 393, "Potsdam - Germany"},
    {14, -288, 175, -376,
     "Provisional S. American 1956 - Mean for Bolivia, Chile, Colombia, Ecuador, Guyana, Peru, Venezuela"},
    {14, -270, 188, -388, "Provisional S. American 1956 - Bolivia"},
    {14, -270, 183, -390, "Provisional S. American 1956 - Chile (Northern, Near 19 degrees S)"},
    {14, -305, 243, -442, "Provisional S. American 1956 - Chile (Southern, Near 43 degrees S)"},
    {14, -282, 169, -371, "Provisional S. American 1956 - Colombia"},
    {14, -278, 171, -367, "Provisional S. American 1956 - Ecuador"},
    {14, -298, 159, -369, "Provisional S. American 1956 - Guyana"},
    {14, -279, 175, -379, "Provisional S. American 1956 - Peru"},
    {14, -295, 173, -371, "Provisional S. American 1956 - Venezuela"},
    {14, 16, 196, 93, "Provisional S. Chilean 1963 - Chile (South, Near 53 degrees S) (Hito XVIII)"},
    {4, 11, 72, -101, "Puerto Rico - Puerto Rico, Virgin Islands"},
    {14, -128, -283, 22, "Qatar National - Qatar"},
    {14, 164, 138, -189, "Qornoq - Greenland (South)"},
    {14, 94, -948, -1262, "Reunion - Mascarene Islands"},
    {14, -225, -65, 9, "Rome 1940 - Italy (Sardinia)"},
    {3, 498, -36, 568, "RR 92 (RT 90) - Sweden"},
    {14, 170, 42, 84, "Santo (DOS) 1965 - Espirito Santo Island"},
    {14, -203, 141, 53, "Sao Braz - Azores (Sao Miguel, Santa Maria Islands)"},
    {14, -355, 21, 72, "Sapper Hill 1943 - East Falkland Island"},
    {21, 616, 97, -251, "Schwarzeck - Namibia"},
    {14, -289, -124, 60, "Selvagem Grande - Salvage Islands"},
    {25, 3, 9, -9, "SGS 85 - Soviet Geodetic System 1985"},
    {16, -57, 1, -41,
     "South American 1969 - Mean for Argentina, Bolivia, Brazil, Chile, Colombia, Ecuador, Guyana, Paraguay, Peru, "
     "Trinidad & Tobago, Venezuela"},
    {16, -62, -1, -37, "South American 1969 - Argentina"},
    {16, -61, 2, -48, "South American 1969 - Bolivia"},
    {16, -60, -2, -41, "South American 1969 - Brazil"},
    {16, -75, -1, -44, "South American 1969 - Chile"},
    {16, -44, 6, -36, "South American 1969 - Colombia"},
    {16, -48, 3, -44, "South American 1969 - Ecuador"},
    {16, -47, 27, -42, "South American 1969 - Ecuador (Baltra, Galapagos)"},
    {16, -53, 3, -47, "South American 1969 - Guyana"},
    {16, -61, 2, -33, "South American 1969 - Paraguay"},
    {16, -58, 0, -44, "South American 1969 - Peru"},
    {16, -45, 12, -33, "South American 1969 - Trinidad & Tobago"},
    {16, -45, 8, -33, "South American 1969 - Venezuela"},
    {9, 7, -10, -26, "South Asia - Singapore"},
    {14, -189, -242, -91, "Tananarive Observatory 1925 - Madagascar"},
    {24, -679, 669, -48, "Timbalai 1948 - Brunei, East Malaysia (Sabah, Sarawak)"},
    {3, -148, 507, 685, "Tokyo - Mean for Japan, Korea, Okinawa"},
    {3, -148, 507, 685, "Tokyo - Japan"},
    {3, -146, 507, 687, "Tokyo - Korea"},
    {3, -158, 507, 676, "Tokyo - Okinawa"},
    {14, -632, 438, -609, "Tristan Astro 1968 - Tristan da Cunha"},
    {5, 51, 391, -36, "Viti Levu 1916 - Fiji (Viti Levu Island)"},
    {13, 102, 52, -38, "Wake - Eniwetok 1960 - Marshall Islands"},
    {14, 276, -57, 149, "Wake Island Astro 1952 - Wake Atoll"},
    {19, 0, 0, 0, "WGS 1972 - Global Definition"},
    {14, -155, 171, 37, "Yacare - Uruguay"},
    {14, -265, 120, -358, "Zanderij - Suriname"},
};

// The shape is computed from the two stored numbers on each call and returned by value. For WGS 84
// that gives f about 0.00335281, e2 about 0.00669438, e about 0.0818192 and second_e2 about
// 0.00673950.
EllipsoidShape EllipsoidShapeOf(const Ellipsoid& ellipsoid) {
    EllipsoidShape shape;
    shape.a = ellipsoid.SemiMajorAxis;
    // The inverse must not be zero; the table's values lie between 293.465 and 300.8017. This is
    // the table's own precision, not the rounded constant the shifts use for WGS-84.
    shape.f = 1.0 / ellipsoid.InverseFlattening;
    shape.e2 = 2.0 * shape.f - shape.f * shape.f;
    shape.e = std::sqrt(shape.e2);
    // Depends on e2 being below 1, which holds for any flattening between 0 and 1. The result is
    // slightly larger than e2, as it is measured against the shorter axis.
    shape.second_e2 = shape.e2 / (1.0 - shape.e2);
    return shape;
}

// The reference points into the static table, so the caller owns nothing and may keep it. The
// fallback agrees with the shift functions, which leave a position unchanged for a row outside the
// table: such a row acts as WGS-84 in both places.
const Ellipsoid& DatumEllipsoid(int32_t datum_row) {
    if (!DatumRowInTable(datum_row)) {
        return kEllipsoids[kEllipsoidWGS84];
    }
    // Two lookups: datum row 1 holds ellipsoid 4, which is Clarke 1866. The inner index is not
    // checked, so a new datum row has to name an ellipsoid from 0 to 25. Many datums share one;
    // International 1924, row 14, is the most frequent.
    return kEllipsoids[kDatums[datum_row].EllipsoidRow];
}

// Nothing is cached, so a change of DatumRow takes effect with the next call. A caller that needs
// the shape several times for one position can hold on to the returned copy.
EllipsoidShape StateEllipsoid(const PositionFormatState& state) {
    return EllipsoidShapeOf(DatumEllipsoid(state.DatumRow));
}

// Here WGS-84 is the source and the datum the target, the reverse of DatumToWGS84. Each direction
// is a single step evaluated at its own starting point, so going there and back comes close to the
// first position but need not reproduce it exactly.
void DatumFromWGS84(int32_t datum_row, RPosition& position) {
    // Row 0 has to leave here: its ellipsoid's flattening differs slightly from the rounded
    // constant, so with zero shifts the step would still move a point at latitude 45 by about 0.2
    // mm. A row outside the table has to leave before the lookup below reads past the array.
    if (datum_row == kDatumWGS84 || !DatumRowInTable(datum_row)) {
        return;
    }
    const DatumRecord& datum = kDatums[datum_row];
    const Ellipsoid& target = kEllipsoids[datum.EllipsoidRow];
    const double target_f = 1.0 / target.InverseFlattening;
    // The radii come from the source ellipsoid, so WGS-84 goes first, and the differences are
    // target minus source. For row 1 (Clarke 1866) da is 6378206.4 - 6378137 = 69.4 m and df is
    // about 3.73e-5. The table stores shifts towards WGS-84, so they change sign here: -8, 160,
    // 176 become 8, -160, -176. The negation is done in int, so no int16_t value overflows.
    MolodenskyShift(position, kShiftWGS84A, kShiftWGS84F, target.SemiMajorAxis - kShiftWGS84A, target_f - kShiftWGS84F,
                    -datum.dX, -datum.dY, -datum.dZ);
}

// The datum is the source here, so its own ellipsoid supplies the radii. The position must already
// be on that datum; nothing in an RPosition records which datum it belongs to, so a second call
// would shift it again.
void DatumToWGS84(int32_t datum_row, RPosition& position) {
    // Of the table's rows, only row 0 is let through untouched. Rows with zero shifts, such as row
    // 2 on GRS 80, still take the step: the flattenings differ by about 1.9e-11, which moves a
    // point at latitude 45 by about 0.1 mm, and the position is normalised.
    if (datum_row == kDatumWGS84 || !DatumRowInTable(datum_row)) {
        return;
    }
    const DatumRecord& datum = kDatums[datum_row];
    const Ellipsoid& source = kEllipsoids[datum.EllipsoidRow];
    const double source_f = 1.0 / source.InverseFlattening;
    // Differences are again target minus source, so their signs are opposite to those in
    // DatumFromWGS84: for row 1 da is -69.4 m. The shifts go in as stored, -8, 160, 176. A change
    // to the sign convention in one function has to be made in the other, or the two no longer
    // undo each other.
    MolodenskyShift(position, source.SemiMajorAxis, source_f, kShiftWGS84A - source.SemiMajorAxis,
                    kShiftWGS84F - source_f, datum.dX, datum.dY, datum.dZ);
}

}  // namespace qp
